// The RTC audio jitter buffer's GetFrame per 10 ms at 48 kHz stereo Opus,
// on a clean stream and with 5 % of the packets lost, beside bare
// opus_decode of the same packets (per 10 ms of audio). Targets: the
// buffer at most 1.5x the bare decode on the clean stream and 2x with
// loss, and no single GetFrame over 0.2 ms after the stream's first
// frames (counters max_block_us, blocks_over_200us: on a busy machine a
// preempted block shows here too).
#include <opus.h>
#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"
#include "vexa/audio/jitter/test/sonq_test_stream.h"

namespace {

using mavel::audio::AudioPacket;

constexpr int kFrames = 500;  // 10 s of 20 ms frames

struct Trace {
  std::vector<AudioPacket> packets;  // one per frame; empty payload = lost
  std::vector<std::vector<uint8_t>> opus;
};

const Trace& GetTrace(int loss_pct) {
  static Trace traces[2];
  Trace& t = traces[loss_pct ? 1 : 0];
  if (!t.packets.empty())
    return t;
  vexa::test::SonqTestStream::Options o;
  o.channels = 2;
  o.opus = true;
  vexa::test::SonqTestStream stream(o);
  OpusEncoder* encoder = nullptr;
  int error = 0;
  encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pct(0, 99);
  for (int i = 0; i < kFrames; ++i) {
    AudioPacket p = stream.Send(i, static_cast<uint16_t>(i + 1))[0].packet;
    if (i > 5 && pct(rng) < loss_pct)
      p.payload.Clear();
    t.packets.push_back(p);
    const std::vector<int16_t> pcm = stream.Frame(i);
    uint8_t bytes[1500];
    const int n = opus_encode(encoder, pcm.data(), 960, bytes, sizeof(bytes));
    if (p.payload.empty())
      t.opus.emplace_back();
    else
      t.opus.emplace_back(bytes, bytes + std::max(n, 0));
  }
  opus_encoder_destroy(encoder);
  return t;
}

class NullClient : public vexa::AudioJitterBuffer::Client {
 public:
  void SendNack(const std::vector<uint32_t>&) override {}
  void OnOutputStatus(vexa::StreamOutputStatus) override {}
  void OnPacketRecoveredByFec(uint32_t) override {}
};

void BM_RtcJitterBufferGetFrame(benchmark::State& state) {
  const Trace& trace = GetTrace(static_cast<int>(state.range(0)));
  double max_block_us = 0;
  double total_us = 0;
  int64_t blocks = 0;
  int64_t over_200us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mav_base::SimpleTestTickClock clock;
    NullClient client;
    vexa::AudioJitterBuffer::Config config;
    config.client = &client;
    auto jb = std::make_unique<vexa::RtcAudioJitterBuffer>(
        config, vexa::internal::InnerChannelId(1, 1), nullptr, &clock);
    state.ResumeTiming();
    for (int i = 0; i < kFrames; ++i) {
      if (!trace.packets[i].payload.empty())
        jb->PutPacket(std::make_unique<AudioPacket>(trace.packets[i]));
      for (int b = 0; b < 2; ++b) {
        clock.Advance(mav_base::TimeDelta::FromMilliseconds(10));
        AudioPacket frame;
        frame.metadata.frame_length_ms = 10;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(jb->GetFrame(&frame));
        const double us = std::chrono::duration<double, std::micro>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        // The first blocks make the decoder and the stream's core.
        if (i > 2) {
          max_block_us = std::max(max_block_us, us);
          if (us > 200)
            ++over_200us;
        }
        total_us += us;
        ++blocks;
      }
    }
    state.PauseTiming();
    jb.reset();
    state.ResumeTiming();
  }
  state.counters["us_per_10ms"] = total_us / std::max<int64_t>(blocks, 1);
  state.counters["max_block_us"] = max_block_us;
  state.counters["blocks_over_200us"] = static_cast<double>(over_200us);
}
BENCHMARK(BM_RtcJitterBufferGetFrame)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_BareOpusDecode(benchmark::State& state) {
  const Trace& trace = GetTrace(static_cast<int>(state.range(0)));
  std::vector<int16_t> pcm(5760 * 2);
  int64_t blocks = 0;
  double total_us = 0;
  for (auto _ : state) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const auto& bytes = trace.opus[i];
      // A lost packet is concealed by the decoder itself.
      benchmark::DoNotOptimize(opus_decode(
          decoder, bytes.empty() ? nullptr : bytes.data(),
          static_cast<opus_int32>(bytes.size()), pcm.data(), 960, 0));
      blocks += 2;
    }
    total_us += std::chrono::duration<double, std::micro>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    opus_decoder_destroy(decoder);
  }
  state.counters["us_per_10ms"] = total_us / std::max<int64_t>(blocks, 1);
}
BENCHMARK(BM_BareOpusDecode)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
