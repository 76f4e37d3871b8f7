// The video packet path on a 100 KB key frame at FEC 30 % (88 raw and 27
// FEC packets of 1,137-byte protected regions): PacketizeFrame, and the
// depacketizer rebuilding the frame with the first 27 raw packets lost.
// Beside them, the same work with libjerasure (w = 8, Cauchy matrix, same
// regions): copying the frame into 115 zeroed buffers plus
// jerasure_matrix_encode, and jerasure_matrix_decode of the 27 lost blocks.
// Targets: packetize at most 1.3x (encode + copy), rebuild at most 1.3x
// decode.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <jerasure.h>
#include <jerasure/cauchy.h>

#include "base/time/time.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/video_depacketizer.h"
#include "vexa/video/video_packetizer.h"

namespace {

constexpr size_t kFrameSize = 100000;
constexpr int kRaw = 88;
constexpr int kFec = 27;
constexpr int kRegion = 1137;

mavel::CopyOnWriteBuffer FrameBytes() {
  std::vector<uint8_t> bytes(kFrameSize);
  std::mt19937 rng(7);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(rng());
  return mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
}

class Sink : public vexa::VideoPacketizer::Client {
 public:
  void OnPacket(std::unique_ptr<vexa::UdtPacketizer> packet,
                vexa::udt::PacketPriority) override {
    if (keep)
      packets.push_back(packet->buffer());
    ++count;
  }
  uint32_t NextRawSequence(vexa::StreamType) override { return raw++; }
  uint32_t NextFecSequence(vexa::StreamType) override { return fec++; }
  uint32_t NextMixedSequence(vexa::StreamType) override { return mixed++; }
  bool keep = false;
  std::vector<mavel::CopyOnWriteBuffer> packets;
  size_t count = 0;
  uint32_t raw = 1, fec = 1, mixed = 1;
};

class NullClient : public vexa::VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>&) override {}
  void OnPacketParsedErrorNotify() override {}
};

std::unique_ptr<mavel::video::VideoFrame> KeyFrame(
    const mavel::CopyOnWriteBuffer& bytes,
    uint64_t index) {
  auto frame = std::make_unique<mavel::video::VideoFrame>();
  frame->data = bytes;
  frame->frame_type = 0;
  frame->frame_index = index;
  frame->gop_index = 1;
  frame->pts = static_cast<int64_t>(1000 + index);
  return frame;
}

void BM_PacketizeFrame(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer bytes = FrameBytes();
  Sink sink;
  vexa::VideoPacketizer packetizer(vexa::kStreamTypeBigVideo, &sink);
  packetizer.SetFecRatio(30, 30);
  uint64_t index = 0;
  for (auto _ : state)
    packetizer.PacketizeFrame(KeyFrame(bytes, ++index & 0xff));
  if (sink.count != static_cast<size_t>(state.iterations()) * (kRaw + kFec))
    state.SkipWithError("unexpected packet count");
}

void BM_JerasureEncodePlusCopy(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer bytes = FrameBytes();
  int* matrix = cauchy_original_coding_matrix(kRaw, kFec, 8);
  std::vector<std::vector<char>> blocks(kRaw + kFec,
                                        std::vector<char>(kRegion));
  std::vector<char*> data, coding;
  for (int i = 0; i < kRaw; ++i)
    data.push_back(blocks[i].data());
  for (int i = 0; i < kFec; ++i)
    coding.push_back(blocks[kRaw + i].data());
  for (auto _ : state) {
    size_t offset = 0;
    for (auto& block : blocks) {
      memset(block.data(), 0, kRegion);
      const size_t take = offset < kFrameSize
                              ? std::min<size_t>(kRegion, kFrameSize - offset)
                              : 0;
      if (take && &block - blocks.data() < kRaw)
        memcpy(block.data(), bytes.cdata() + offset, take);
      offset += take;
    }
    jerasure_matrix_encode(kRaw, kFec, 8, matrix, data.data(), coding.data(),
                           kRegion);
    benchmark::DoNotOptimize(coding[0][0]);
  }
  free(matrix);
}

void BM_RebuildFrame(benchmark::State& state) {
  const mavel::CopyOnWriteBuffer bytes = FrameBytes();
  Sink sink;
  sink.keep = true;
  vexa::VideoPacketizer packetizer(vexa::kStreamTypeBigVideo, &sink);
  packetizer.SetFecRatio(30, 30);
  packetizer.PacketizeFrame(KeyFrame(bytes, 0));
  struct Received {
    mavel::CopyOnWriteBuffer payload;
    vexa::PacketInfo info;
  };
  std::vector<Received> received;
  for (size_t i = kFec; i < sink.packets.size(); ++i) {
    Received r;
    if (!vexa::ParsePacket(sink.packets[i], &r.info)) {
      state.SkipWithError("packet does not parse");
      return;
    }
    r.payload =
        sink.packets[i].Slice(r.info.payload_offset, r.info.payload_length);
    received.push_back(r);
  }
  NullClient client;
  for (auto _ : state) {
    vexa::VideoDepacketizer depacketizer(
        &client, vexa::internal::InnerChannelId(1, 2), nullptr);
    mav_base::Optional<mavel::video::VideoFrame> frame;
    for (const auto& r : received) {
      short gop = -1, index = -1;
      auto out = depacketizer.AssembleFrame(r.payload, mav_base::TimeTicks(),
                                            r.info, &gop, &index);
      if (out)
        frame = std::move(out);
    }
    if (!frame || frame->data.size() != kFrameSize) {
      state.SkipWithError("frame not rebuilt");
      break;
    }
    benchmark::DoNotOptimize(frame->data.cdata());
  }
}

void BM_JerasureDecode(benchmark::State& state) {
  int* matrix = cauchy_original_coding_matrix(kRaw, kFec, 8);
  std::vector<std::vector<char>> blocks(kRaw + kFec,
                                        std::vector<char>(kRegion));
  std::mt19937 rng(3);
  for (int i = 0; i < kRaw; ++i)
    for (auto& b : blocks[i])
      b = static_cast<char>(rng());
  std::vector<char*> data, coding;
  for (int i = 0; i < kRaw; ++i)
    data.push_back(blocks[i].data());
  for (int i = 0; i < kFec; ++i)
    coding.push_back(blocks[kRaw + i].data());
  jerasure_matrix_encode(kRaw, kFec, 8, matrix, data.data(), coding.data(),
                         kRegion);
  std::vector<int> erasures;
  for (int i = 0; i < kFec; ++i)
    erasures.push_back(i);
  erasures.push_back(-1);
  for (auto _ : state) {
    if (jerasure_matrix_decode(kRaw, kFec, 8, matrix, 0, erasures.data(),
                               data.data(), coding.data(), kRegion) != 0) {
      state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(data[0][0]);
  }
  free(matrix);
}

BENCHMARK(BM_PacketizeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JerasureEncodePlusCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JerasureDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
