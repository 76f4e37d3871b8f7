// Writing and reading one UDT v3 media packet: the packetizer from Start to
// End, then ParsePacket and ParseExtraPacketInfo, for a 1,200-byte and a
// 160-byte audio packet and a video packet with index 0 (frame head). Beside
// it a hand floor: the same header bytes stored at fixed offsets and the
// payload copied into one fresh zero-filled allocation, then the reader's
// header checks by hand. Target: at most 2x the floor. The counters give
// heap blocks per write and per read (from the shared allocation counter).
// BM_PacketBufferOnly makes and frees just the copy-on-write buffer of each
// packet, the part of a write that the buffer type fixes.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/udt/udt_packetizer.h"

namespace {

enum Shape { kAudio1200, kAudio160, kVideoFirst };

size_t PayloadSize(Shape shape) {
  return shape == kAudio160 ? 160 : 1200;
}

// 1,200 bytes of payload; the shorter packets take a prefix.
const uint8_t* Payload() {
  static const std::vector<uint8_t> payload = [] {
    std::vector<uint8_t> p(1200);
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = static_cast<uint8_t>(i * 31);
    return p;
  }();
  return payload.data();
}

// The send-time TLV only, as most packets carry.
constexpr uint32_t kExtLength = 6;
// Room for the tag that encryption adds.
constexpr int kExtraCapacity = 16;

mavel::CopyOnWriteBuffer Write(Shape shape, uint32_t seq) {
  const size_t size = PayloadSize(shape);
  const bool audio = shape != kVideoFirst;
  vexa::UdtPacketizer p(size, kExtraCapacity, kExtLength, audio);
  p.Start()
      .SetUdtHeader(0x1122334455667788, 1234567, 42, 1009, seq, seq)
      .SetUdtHeaderTlvNtpTimestamp(seq * 20)
      .SetControlHeader(seq * 960, audio ? 1 : 2, audio ? 1 : 0);
  if (!audio) {
    p.SetRtpHeader(0, 3, 1, 11, 7, 2)
        .SetRtpExtHeader(0, 1)
        .SetFrameHeader(6, 0, 1, seq, 0);
  }
  p.SetPayload(Payload(), size).End();
  // The sender takes the packet over.
  return std::move(*p.mutable_buffer());
}

bool Read(const mavel::CopyOnWriteBuffer& packet) {
  vexa::PacketInfo info;
  if (!vexa::ParsePacket(packet, &info))
    return false;
  vexa::PacketExtInfo ext;
  vexa::ParseExtraPacketInfo(packet.cdata() + info.ext_offset,
                             info.ext_length, &ext);
  benchmark::DoNotOptimize(info);
  benchmark::DoNotOptimize(ext);
  return ext.send_time_10001.has_value();
}

void StoreBE(uint8_t* p, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i, v >>= 8)
    p[i] = static_cast<uint8_t>(v);
}

uint32_t LoadBE(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v = (v << 8) | p[i];
  return v;
}

// The floor: one zero-filled block, fixed stores, one payload copy; then
// what ParsePacket checks and reads, written out for this one layout.
bool Floor(Shape shape, uint32_t seq) {
  const size_t payload = PayloadSize(shape);
  const bool audio = shape != kVideoFirst;
  const size_t headers = kExtLength + (audio ? 37 : 63);
  const size_t size = headers + payload + 1;
  std::unique_ptr<uint8_t[]> b(new uint8_t[size + kExtraCapacity]());
  uint8_t* p = b.get();
  p[0] = 0x07;
  StoreBE(p + 1, size, 2);
  StoreBE(p + 3, seq, 4);
  StoreBE(p + 7, 1009, 2);
  StoreBE(p + 9, 0x1122334455667788, 8);
  StoreBE(p + 17, 1234567, 4);
  StoreBE(p + 21, 42, 4);
  StoreBE(p + 25, seq, 4);
  StoreBE(p + 29, kExtLength, 2);
  StoreBE(p + 31, 10001, 2);
  StoreBE(p + 33, 2, 2);
  StoreBE(p + 35, seq * 20, 2);
  StoreBE(p + 37, seq * 960, 4);
  p[41] = audio ? 1 : 2;
  p[42] = audio ? 1 : 0;
  if (!audio) {
    const uint8_t video[] = {0, 3, 1, 11, 7, 2, 4, 4, 1, 0,
                             6, 0, 1, 12, 3, 4, 0, 0, 0, 0, 16, 4};
    memcpy(p + 43, video, sizeof(video));
    StoreBE(p + 65, seq, 4);
  }
  memcpy(p + headers, Payload(), payload);
  p[size - 1] = 0x08;
  benchmark::DoNotOptimize(p);
  // Reading back.
  if (p[0] != 0x07 || p[size - 1] != 0x08 || LoadBE(p + 1, 2) != size)
    return false;
  const uint32_t ext = LoadBE(p + 29, 2);
  if (size < ext + 38)
    return false;
  uint32_t fields[6] = {LoadBE(p + 3, 4), LoadBE(p + 7, 2), LoadBE(p + 17, 4),
                        LoadBE(p + 25, 4), LoadBE(p + 31 + ext, 4),
                        LoadBE(p + 31 + 4, 2)};
  benchmark::DoNotOptimize(fields);
  return LoadBE(p + 31, 2) == 10001;
}

void BM_UdtWriteRead(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  uint32_t seq = 1;
  uint64_t write_allocs = 0;
  uint64_t read_allocs = 0;
  for (auto _ : state) {
    const uint64_t a0 = mav_bench::AllocationCount();
    mavel::CopyOnWriteBuffer packet = Write(shape, seq++);
    const uint64_t a1 = mav_bench::AllocationCount();
    if (!Read(packet))
      state.SkipWithError("packet does not read back");
    write_allocs += a1 - a0;
    read_allocs += mav_bench::AllocationCount() - a1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["allocs_per_write"] = static_cast<double>(write_allocs) / n;
  state.counters["allocs_per_read"] = static_cast<double>(read_allocs) / n;
}
BENCHMARK(BM_UdtWriteRead)
    ->Arg(kAudio1200)
    ->Arg(kAudio160)
    ->Arg(kVideoFirst)
    ->ArgName("shape");

void BM_HandFloor(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  uint32_t seq = 1;
  for (auto _ : state) {
    if (!Floor(shape, seq++))
      state.SkipWithError("floor does not read back");
  }
}
BENCHMARK(BM_HandFloor)
    ->Arg(kAudio1200)
    ->Arg(kAudio160)
    ->Arg(kVideoFirst)
    ->ArgName("shape");

void BM_PacketBufferOnly(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const size_t size = PayloadSize(shape) + kExtLength +
                      (shape == kVideoFirst ? 68 : 38);
  for (auto _ : state) {
    mavel::CopyOnWriteBuffer buffer(size, size + kExtraCapacity);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_PacketBufferOnly)
    ->Arg(kAudio1200)
    ->Arg(kAudio160)
    ->Arg(kVideoFirst)
    ->ArgName("shape");

}  // namespace

BENCHMARK_MAIN();
