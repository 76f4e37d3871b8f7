// 20 ms mono 48 kHz sine frames through a started local audio channel (its
// own default encoder, Sonq packing, audio FEC 4:1, UDT framing, packet
// encryption, the send history, a manager without transport) beside a bare
// libopus loop of the encoder's settings in the same run: CBR 51200 bit/s,
// complexity 1, VoIP, super-wideband. Target: BM_LocalAudioChannel at most
// 1.3x BM_BareOpusEncode.
#include <math.h>
#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/bare_opus_encode.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/channel/local_audio_channel.h"
#include "vexa/channel/local_channel_manager.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 50;
constexpr size_t kFrames = 50;

// One second of a 440 Hz sine at -6 dBFS, frame after frame.
const std::vector<int16_t>& Signal() {
  static const std::vector<int16_t> signal = [] {
    std::vector<int16_t> s(kFrame * kFrames);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<int16_t>(16383 * sin(2 * M_PI * 440 * i / kRate));
    return s;
  }();
  return signal;
}

const int16_t* FrameAt(size_t index) {
  return Signal().data() + (index % kFrames) * kFrame;
}

void BM_BareOpusEncode(benchmark::State& state) {
  mav_bench::RunBareOpusEncode(state, kRate, kFrame, &FrameAt);
}
BENCHMARK(BM_BareOpusEncode)->Unit(benchmark::kMicrosecond);

void BM_LocalAudioChannel(benchmark::State& state) {
  // No transport: the manager drops what it is given.
  vexa::LocalChannelManager manager(nullptr);
  // Without a task runner every step runs on the calling thread.
  auto channel = mav_base::MakeRefCounted<vexa::LocalAudioChannel>(
      &manager, nullptr, nullptr, nullptr, nullptr);
  vexa::internal::SelfSettings self;
  self.tinyid = 1001;
  self.room_id = 7;
  // A key made for this run.
  vexa::internal::CryptoState crypto;
  crypto.enabled = true;
  crypto.tag_length = 16;
  std::random_device random;
  for (int i = 0; i < 16; ++i)
    crypto.key.push_back(static_cast<char>(random() & 0xff));
  channel->UpdateUdtInfo(&self, &crypto);
  channel->OnConnectionServerChanged(vexa::kTransportProtocolUdp);
  channel->Start();

  size_t i = 0;
  uint32_t timestamp = 0;
  for (auto _ : state) {
    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    packet->payload.SetData(reinterpret_cast<const uint8_t*>(FrameAt(i++)),
                            kFrame * 2);
    packet->timestamp = timestamp += 20;
    channel->SendFrame(std::move(packet));
  }
  channel->Stop();
}
BENCHMARK(BM_LocalAudioChannel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
