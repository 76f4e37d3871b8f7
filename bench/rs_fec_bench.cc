// The Reed-Solomon erasure code of video frame groups: encoding k 1,200-byte
// data blocks into m parity blocks, and the worst decode (the first m data
// blocks lost, rebuilt from the parity), for k in {4, 10, 20, 50} and m in
// {2, 4}, beside libjerasure on the same Cauchy matrix (w = 8,
// jerasure_matrix_encode and jerasure_matrix_decode). Bytes processed are
// the data bytes, so the MB/s compare directly. Target: RsFec at least 0.8x
// libjerasure in each shape. BM_RegionMulAdd shows the region kernels
// alone (the 64 KiB table, SSSE3, AVX2) on one block.
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <jerasure.h>
#include <jerasure/cauchy.h>

#include "vexa/fec/gf_region.h"
#include "vexa/fec/rs_fec.h"

namespace {

constexpr int kBlock = 1200;

struct Word {
  Word(int k, int m) : data(k, std::vector<uint8_t>(kBlock)),
                       parity(m, std::vector<uint8_t>(kBlock)) {
    std::mt19937 rng(static_cast<uint32_t>(k * 100 + m));
    for (auto& block : data) {
      for (auto& b : block)
        b = static_cast<uint8_t>(rng());
    }
  }
  std::vector<std::vector<uint8_t>> data;
  std::vector<std::vector<uint8_t>> parity;
};

void Shapes(benchmark::internal::Benchmark* b) {
  for (int k : {4, 10, 20, 50}) {
    for (int m : {2, 4})
      b->Args({k, m});
  }
  b->ArgNames({"k", "m"});
}

void BM_RsFecEncode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  vexa::RsFec fec(true);
  fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m), true);
  Word word(k, m);
  std::vector<const uint8_t*> in;
  std::vector<uint8_t*> out;
  for (auto& block : word.data)
    in.push_back(block.data());
  for (auto& block : word.parity)
    out.push_back(block.data());
  for (auto _ : state) {
    if (!fec.Encode(in, out, kBlock))
      state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out[0][0]);
  }
  state.SetBytesProcessed(state.iterations() * k * kBlock);
}

void BM_JerasureEncode(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  int* matrix = cauchy_original_coding_matrix(k, m, 8);
  Word word(k, m);
  std::vector<char*> in, out;
  for (auto& block : word.data)
    in.push_back(reinterpret_cast<char*>(block.data()));
  for (auto& block : word.parity)
    out.push_back(reinterpret_cast<char*>(block.data()));
  for (auto _ : state) {
    jerasure_matrix_encode(k, m, 8, matrix, in.data(), out.data(), kBlock);
    benchmark::DoNotOptimize(out[0][0]);
  }
  free(matrix);
  state.SetBytesProcessed(state.iterations() * k * kBlock);
}

void BM_RsFecDecodeWorst(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  vexa::RsFec fec(false);
  fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m), true);
  Word word(k, m);
  std::vector<const uint8_t*> in;
  std::vector<uint8_t*> out;
  for (auto& block : word.data)
    in.push_back(block.data());
  for (auto& block : word.parity)
    out.push_back(block.data());
  fec.Encode(in, out, kBlock);
  std::vector<uint8_t*> data;
  for (auto& block : word.data)
    data.push_back(block.data());
  std::vector<const uint8_t*> parity(out.begin(), out.end());
  std::vector<uint32_t> data_indices, parity_indices;
  for (int j = m; j < k; ++j)
    data_indices.push_back(static_cast<uint32_t>(j));
  for (int i = 0; i < m; ++i)
    parity_indices.push_back(static_cast<uint32_t>(i));
  for (auto _ : state) {
    if (!fec.Decode(data, data_indices, parity, parity_indices, kBlock))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(data[0][0]);
  }
  state.SetBytesProcessed(state.iterations() * k * kBlock);
}

void BM_JerasureDecodeWorst(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  int* matrix = cauchy_original_coding_matrix(k, m, 8);
  Word word(k, m);
  std::vector<char*> in, out;
  for (auto& block : word.data)
    in.push_back(reinterpret_cast<char*>(block.data()));
  for (auto& block : word.parity)
    out.push_back(reinterpret_cast<char*>(block.data()));
  jerasure_matrix_encode(k, m, 8, matrix, in.data(), out.data(), kBlock);
  std::vector<int> erasures;
  for (int j = 0; j < m; ++j)
    erasures.push_back(j);
  erasures.push_back(-1);
  for (auto _ : state) {
    if (jerasure_matrix_decode(k, m, 8, matrix, 0, erasures.data(), in.data(),
                               out.data(), kBlock) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(in[0][0]);
  }
  free(matrix);
  state.SetBytesProcessed(state.iterations() * k * kBlock);
}

void BM_RegionMulAdd(benchmark::State& state) {
  const auto kernel = static_cast<vexa::GfRegion::Kernel>(state.range(0));
  if (!vexa::GfRegion::Supported(kernel)) {
    state.SkipWithError("kernel not supported on this CPU");
    return;
  }
  const vexa::GfRegion region(kernel);
  std::vector<uint8_t> src(kBlock, 0x37), dst(kBlock, 0);
  for (auto _ : state) {
    region.MulAdd(0x8e, src.data(), dst.data(), kBlock);
    benchmark::DoNotOptimize(dst[0]);
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_RsFecEncode)->Apply(Shapes);
BENCHMARK(BM_JerasureEncode)->Apply(Shapes);
BENCHMARK(BM_RsFecDecodeWorst)->Apply(Shapes);
BENCHMARK(BM_JerasureDecodeWorst)->Apply(Shapes);
BENCHMARK(BM_RegionMulAdd)
    ->Arg(static_cast<int>(vexa::GfRegion::Kernel::kTable))
    ->Arg(static_cast<int>(vexa::GfRegion::Kernel::kSsse3))
    ->Arg(static_cast<int>(vexa::GfRegion::Kernel::kAvx2))
    ->ArgName("kernel");

}  // namespace

BENCHMARK_MAIN();
