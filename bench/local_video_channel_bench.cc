// A 100 KiB IDR frame (one slice; 90 raw and 27 FEC packets at FEC 30 %)
// through a started local video channel (encryption on with 16-byte tags,
// no pacing, the send history, a manager without transport), beside the
// bare work it cannot avoid, in the same run: an AES-128-GCM seal of each
// of the same 117 packets with one keyed OpenSSL context, plus libjerasure's
// Cauchy parity for k = 90, m = 27 (w = 8) over 1,146-byte blocks. Target:
// BM_LocalVideoChannel at most 1.4x BM_BareSealPlusParity.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jerasure.h>
#include <jerasure/cauchy.h>
#include <openssl/evp.h>

#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/local_video_channel.h"
#include "vexa/udt/udt_packet.h"

namespace {

constexpr size_t kFrameSize = 102400;
constexpr int kRaw = 90;
constexpr int kFec = 27;
constexpr int kBlock = 1146;
constexpr size_t kPacketSize = 1200;

mavel::CopyOnWriteBuffer FrameBytes() {
  std::vector<uint8_t> bytes(kFrameSize);
  std::mt19937 rng(11);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(rng());
  // An IDR slice NAL unit after a start code.
  const uint8_t head[] = {0, 0, 0, 1, 0x65};
  memcpy(bytes.data(), head, sizeof(head));
  return mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
}

std::string RandomKey() {
  std::random_device random;
  std::string key;
  for (int i = 0; i < 16; ++i)
    key.push_back(static_cast<char>(random() & 0xff));
  return key;
}

// Counts what the channel hands over; no transport.
class CountingManager : public vexa::LocalChannelManager {
 public:
  CountingManager() : LocalChannelManager(nullptr) {}
  void SendPacket(std::unique_ptr<vexa::udt::UdtPacket> packet) override {
    if (packet->kind == vexa::udt::UdtPacket::kFec)
      ++fec;
    else
      ++raw;
  }
  int64_t raw = 0;
  int64_t fec = 0;
};

void BM_LocalVideoChannel(benchmark::State& state) {
  CountingManager manager;
  // Without a task runner every step runs on the calling thread.
  auto channel = mav_base::MakeRefCounted<vexa::LocalVideoChannel>(
      &manager, nullptr, std::weak_ptr<vexa::VideoSourceInterface>(),
      vexa::kStreamTypeBigVideo, nullptr, nullptr);
  vexa::internal::SelfSettings self;
  self.tinyid = 1001;
  self.room_id = 7;
  vexa::internal::CryptoState crypto;
  crypto.enabled = true;
  crypto.tag_length = 16;
  crypto.key = RandomKey();
  channel->UpdateUdtInfo(&self, &crypto);
  channel->OnConnectionServerChanged(vexa::kTransportProtocolUdp);
  channel->Start();
  channel->SetFecRatio(30, 30);

  const mavel::CopyOnWriteBuffer bytes = FrameBytes();
  int64_t pts = 1000;
  for (auto _ : state) {
    auto frame = std::make_unique<mavel::video::VideoFrame>();
    frame->data = bytes;
    frame->frame_type = mavel::video::kVideoFrameTypeIDR;
    frame->pts = pts += 66;
    channel->SendFrame(std::move(frame));
  }
  channel->Stop();
  const double frames = static_cast<double>(state.iterations());
  state.counters["raw"] = static_cast<double>(manager.raw) / frames;
  state.counters["fec"] = static_cast<double>(manager.fec) / frames;
  if (manager.raw != state.iterations() * kRaw ||
      manager.fec != state.iterations() * kFec) {
    const std::string error =
        "unexpected packet count: " + std::to_string(manager.raw) + " raw, " +
        std::to_string(manager.fec) + " fec";
    state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_LocalVideoChannel)->Unit(benchmark::kMicrosecond);

void BM_BareSealPlusParity(benchmark::State& state) {
  const std::string key = RandomKey();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr,
                     reinterpret_cast<const uint8_t*>(key.data()), nullptr);
  int* matrix = cauchy_original_coding_matrix(kRaw, kFec, 8);
  std::vector<std::vector<char>> blocks(kRaw + kFec, std::vector<char>(kBlock));
  std::vector<char*> data, coding;
  for (int i = 0; i < kRaw; ++i)
    data.push_back(blocks[i].data());
  for (int i = 0; i < kFec; ++i)
    coding.push_back(blocks[kRaw + i].data());
  const mavel::CopyOnWriteBuffer bytes = FrameBytes();
  std::vector<uint8_t> plain(kPacketSize), sealed(kPacketSize + 16);
  uint8_t iv[12] = {};
  uint8_t tag[16];
  uint32_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRaw; ++i) {
      const size_t offset = static_cast<size_t>(i) * kBlock;
      const size_t take = offset < kFrameSize
                              ? std::min<size_t>(kBlock, kFrameSize - offset)
                              : 0;
      memset(blocks[i].data(), 0, kBlock);
      memcpy(blocks[i].data(), bytes.cdata() + offset, take);
    }
    jerasure_matrix_encode(kRaw, kFec, 8, matrix, data.data(), coding.data(),
                           kBlock);
    for (int i = 0; i < kRaw + kFec; ++i) {
      memcpy(plain.data(), blocks[i].data(), kBlock);
      ++seq;
      memcpy(iv, &seq, sizeof(seq));
      int len = 0;
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
      EVP_EncryptUpdate(ctx, sealed.data(), &len, plain.data(),
                        static_cast<int>(plain.size()));
      EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len);
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof(tag), tag);
      benchmark::DoNotOptimize(tag[0]);
    }
  }
  free(matrix);
  EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_BareSealPlusParity)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
