// The audio group code per group, beside libjerasure on the same data and
// Cauchy matrix (w = 8): encoding k source blocks of L bytes into m parity
// blocks, and decoding with the first m sources lost, for 4:1 and 4:4 at
// 200 bytes and 10:9 at 2,035 bytes. Target: CRSEncoder / CRSDecoder at
// least 0.8x libjerasure in each shape. BM_SonqFormat writes and reads one
// audio packet and reports allocations per packet (target 0).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <jerasure.h>
#include <jerasure/cauchy.h>

#include "bench/common/allocation_counter.h"
#include "vexa/audio/sonq/rs_codec.h"
#include "vexa/audio/sonq/sonq_format.h"

namespace {

using zymavel::kRsBlockSize;

// Measures the group code and libjerasure on identical groups, with the packet format timed
// separately at the end. A Group holds random source blocks and the parity CRSEncoder made from
// them, so the decode benchmarks start from a finished group and the encode ones write the parity
// again. Blocks lie kRsBlockSize apart whatever the length, which therefore must not exceed it;
// the bytes past the length stay zero. All of this is built before the timed loops.
struct Group {
  Group(int k, int m, int length)
      : k(k), m(m), length(length),
        source(static_cast<size_t>(k) * kRsBlockSize),
        parity(static_cast<size_t>(m) * kRsBlockSize),
        output(static_cast<size_t>(k) * kRsBlockSize) {
    // The seed depends on the shape alone (401 for 4:1, 1009 for 10:9), so both codecs see the
    // same bytes in every run.
    std::mt19937 rng(static_cast<uint32_t>(k * 100 + m));
    for (int j = 0; j < k; ++j) {
      for (int n = 0; n < length; ++n)
        source[j * kRsBlockSize + n] = static_cast<uint8_t>(rng());
    }
    zymavel::CRSEncoder encoder;
    encoder.enRSEncodeProcess(source.data(), parity.data(), k, m, length);
  }
  int k, m, length;
  std::vector<uint8_t> source, parity, output;
};

void Shapes(benchmark::internal::Benchmark* b) {
  // MakeGroup reads these by position as k, m and length, so the order must match there and in
  // ArgNames.
  b->Args({4, 1, 200});
  b->Args({4, 4, 200});
  b->Args({10, 9, 2035});
  b->ArgNames({"k", "m", "L"});
}

Group MakeGroup(const benchmark::State& state) {
  return Group(static_cast<int>(state.range(0)),
               static_cast<int>(state.range(1)),
               static_cast<int>(state.range(2)));
}

void BM_AudioFecEncode(benchmark::State& state) {
  Group g = MakeGroup(state);
  zymavel::CRSEncoder encoder;
  for (auto _ : state) {
    if (encoder.enRSEncodeProcess(g.source.data(), g.parity.data(), g.k, g.m,
                                  g.length) != 0) {
      state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(g.parity.data());
  }
  // Counts source bytes only, 20350 per iteration for 10:9, as the libjerasure benchmarks do, so
  // the throughputs compare directly.
  state.SetBytesProcessed(state.iterations() * g.k * g.length);
}

void BM_JerasureEncode(benchmark::State& state) {
  Group g = MakeGroup(state);
  int* matrix = cauchy_original_coding_matrix(g.k, g.m, 8);
  std::vector<char*> d, p;
  // libjerasure takes one pointer per block, so the blocks stay where they are in the group's
  // buffers.
  for (int j = 0; j < g.k; ++j)
    d.push_back(reinterpret_cast<char*>(&g.source[j * kRsBlockSize]));
  for (int i = 0; i < g.m; ++i)
    p.push_back(reinterpret_cast<char*>(&g.parity[i * kRsBlockSize]));
  for (auto _ : state) {
    jerasure_matrix_encode(g.k, g.m, 8, matrix, d.data(), p.data(), g.length);
    benchmark::DoNotOptimize(g.parity.data());
  }
  free(matrix);
  state.SetBytesProcessed(state.iterations() * g.k * g.length);
}

// The first m sources lost: sources m..k-1 and parities 0..m-1 received.
void BM_AudioFecDecodeLost(benchmark::State& state) {
  Group g = MakeGroup(state);
  std::vector<zymavel::FECHeader> headers;
  std::vector<uint8_t> blocks;
  // Exactly k blocks arrive, the fewest that can restore the group. For 4:1 the indexes are 1 to
  // 4: sources 1 to 3 and parity 0. For 4:4 they are 4 to 7, parity alone.
  for (int index = g.m; index < g.k + g.m; ++index) {
    zymavel::FECHeader h;
    h.length = static_cast<uint16_t>(g.length);
    h.block_index = static_cast<uint8_t>(index);
    h.k = static_cast<uint8_t>(g.k);
    h.m = static_cast<uint8_t>(g.m);
    h.frame_type = 1;
    headers.push_back(h);
    const uint8_t* b = index < g.k ? &g.source[index * kRsBlockSize]
                                   : &g.parity[(index - g.k) * kRsBlockSize];
    // Copies whole kRsBlockSize strides, so blocks[n] in stride units belongs to headers[n].
    blocks.insert(blocks.end(), b, b + kRsBlockSize);
  }
  zymavel::FECHeader group = headers.back();
  zymavel::CRSDecoder decoder;
  for (auto _ : state) {
    if (decoder.enRSDecodeProcess(group, headers.data(), blocks.data(),
                                  static_cast<int>(headers.size()),
                                  g.output.data()) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(g.output.data());
  }
  // Source 0 is lost in every shape and output starts as zeros, so a match shows that the block
  // was really rebuilt. The check runs after the loop and costs no measured time.
  if (memcmp(g.output.data(), g.source.data(), g.length) != 0)
    state.SkipWithError("decode wrong");
  state.SetBytesProcessed(state.iterations() * g.k * g.length);
}

void BM_JerasureDecodeLost(benchmark::State& state) {
  Group g = MakeGroup(state);
  int* matrix = cauchy_original_coding_matrix(g.k, g.m, 8);
  // libjerasure restores lost blocks in place, so it works on a copy and leaves the group's source
  // as it was.
  std::vector<uint8_t> work = g.source;
  std::vector<char*> d, p;
  for (int j = 0; j < g.k; ++j)
    d.push_back(reinterpret_cast<char*>(&work[j * kRsBlockSize]));
  for (int i = 0; i < g.m; ++i)
    p.push_back(reinterpret_cast<char*>(&g.parity[i * kRsBlockSize]));
  std::vector<int> erasures;
  for (int j = 0; j < g.m; ++j)
    erasures.push_back(j);
  // The erasure list ends at -1; for 4:1 it is {0, -1}.
  erasures.push_back(-1);
  for (auto _ : state) {
    if (jerasure_matrix_decode(g.k, g.m, 8, matrix, 0, erasures.data(),
                               d.data(), p.data(), g.length) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(work.data());
  }
  free(matrix);
  state.SetBytesProcessed(state.iterations() * g.k * g.length);
}

void BM_SonqFormat(benchmark::State& state) {
  uint8_t payload[200];
  memset(payload, 0x5A, sizeof(payload));
  uint8_t out[2080];
  zymavel::fmt_enc_info_s info;
  info.flags = 0xBF;
  info.rate_index = 7;
  info.codec = 14;
  info.frame_size = 1;
  info.energy_present = true;
  // Read after the setup, so the difference covers just the loop. The packet buffers live on the
  // stack and add nothing to the count.
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    zymavel::fmt_enc_s enc;
    zymavel::fmt_enc_begin_v3(&info, out, sizeof(out), &enc);
    zymavel::fmt_enc_payload_v3(&enc, payload, sizeof(payload));
    size_t size = 0;
    // Only the end call yields the packet's size, which fmt_decode needs, so the begin, payload,
    // end order is fixed.
    zymavel::fmt_enc_end_v3(&enc, &size);
    zymavel::frame_s r;
    zymavel::fmt_decode(out, size, &r);
    const uint8_t* p;
    size_t n;
    zymavel::fmt_payload(&r, &p, &n);
    benchmark::DoNotOptimize(p);
    // Gives each packet its own sequence number, as in a running stream.
    ++info.sequence;
  }
  state.counters["allocs_per_packet"] = benchmark::Counter(
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_AudioFecEncode)->Apply(Shapes);
BENCHMARK(BM_JerasureEncode)->Apply(Shapes);
BENCHMARK(BM_AudioFecDecodeLost)->Apply(Shapes);
BENCHMARK(BM_JerasureDecodeLost)->Apply(Shapes);
BENCHMARK(BM_SonqFormat);

BENCHMARK_MAIN();
