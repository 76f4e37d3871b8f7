// 20 ms mono 48 kHz frames through the room's default audio encoder (its
// lock, the packet in and out, the Opus encoder's checks) beside a bare
// libopus loop of the same settings in the same run: CBR 51200 bit/s,
// complexity 1, VoIP, super-wideband. Target: BM_DefaultAudioEncoder at
// most 1.1x BM_BareOpusEncode.
#include <stdint.h>

#include <memory>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/bare_opus_encode.h"
#include "common_audio/codec/audio_encoder.h"
#include "common_audio/neteq/test/test_signals.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/audio/default_audio_encoder.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 50;
constexpr size_t kFrames = 50;

// One second of a voiced tone mix with a little noise, frame after frame.
const std::vector<int16_t>& Signal() {
  static const std::vector<int16_t> signal = [] {
    const size_t n = kFrame * kFrames;
    const auto a = mav_webrtc::test::Tone(180, kRate, n, 6000);
    const auto b = mav_webrtc::test::Tone(720, kRate, n, 2500);
    const auto c = mav_webrtc::test::Tone(2300, kRate, n, 900);
    const auto noise = mav_webrtc::test::Noise(n, 200, 7);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
      s[i] = static_cast<int16_t>(a[i] + b[i] + c[i] + noise[i]);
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

void BM_DefaultAudioEncoder(benchmark::State& state) {
  vexa::DefaultAudioEncoder encoder(
      std::make_unique<mavel::audio::DefaultAudioEncoderFactory>());
  // The defaults are the settings above.
  if (!encoder.Init(mavel::audio::AudioEncodeParams())) {
    state.SkipWithError("Init failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    auto packet = std::make_unique<mavel::audio::AudioPacket>();
    packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
    packet->payload.SetData(reinterpret_cast<const uint8_t*>(FrameAt(i++)),
                            kFrame * 2);
    auto out = encoder.Encode(std::move(packet));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DefaultAudioEncoder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
