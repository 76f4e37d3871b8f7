// The live audio buffers' pull per 10 ms. BM_LiveAudioPull: 60 s of
// 48 kHz stereo AAC (made by ffmpeg, demuxed from FLV) decoded and read
// at tempo 1.10 through LiveAudioJitterBuffer::GetFrame, beside
// BM_BareDecodeTempo: the same packets through the same AAC decoder and
// one SoundTouch processor at +10 %, read in 10 ms blocks. Target: the
// buffer at most 1.2x the bare loop's CPU time. BM_QuorPull: the same
// minute through the low-latency buffer's 10 ms pull, packets put at the
// stream's pace (its figure is recorded, no target), with its pull's heap
// blocks after the first second (allocs_per_pull; target 0).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <SoundTouch.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"
#include "common_audio/codec/aac/aac_decoder_apple.h"
#include "sdk/live/common/audio/audio_jitter_buffer_controller.h"
#include "sdk/live/common/audio/live_audio_environment.h"
#include "sdk/live/common/audio/live_audio_jitter_buffer.h"
#include "sdk/live/common/audio/quor_audio_jitter_buffer.h"
#include "sdk/live/common/audio/static_config_service.h"
#include "sdk/live/common/demuxer/flv_demuxer.h"

namespace {

using mavel::audio::AudioPacket;

// Gathers the demuxer's audio packets in arrival order and ignores video and metadata.
class Collector : public mavel::live::FLVDemuxer::Client {
 public:
  void OnVideoFrame(std::unique_ptr<mavel::video::VideoFrame>) override {}
  void OnAudioPacket(std::unique_ptr<AudioPacket> p) override {
    // Stored by value, since p and the packet it owns are gone when this call returns.
    packets.push_back(*p);
  }
  void OnMetaData(
      std::unique_ptr<std::map<std::string, std::string>>) override {}
  std::vector<AudioPacket> packets;
};

// 60 s of a two-tone stereo signal, AAC at 128 kbit/s.
const std::vector<AudioPacket>& Packets() {
  // Made once and kept until the process ends. Each failure on the way returns an empty vector,
  // which the benchmarks recognise by its size and report as an error. On success, 60 s at 48000
  // samples per second in packets of 1024 gives about 2813 packets.
  static std::vector<AudioPacket>* packets = [] {
    auto* out = new std::vector<AudioPacket>();
    char dir[] = "/tmp/live-pull-bench-XXXXXX";
    if (!mkdtemp(dir))
      return out;
    const std::string flv = std::string(dir) + "/a.flv";
    // The two expressions separated by a bar are the two channels, 440 Hz and 660 Hz.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i "
        "\"aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000:d=60\" "
        "-c:a aac -b:a 128k -f flv " +
        flv;
    if (system(cmd.c_str()) != 0)
      return out;
    std::ifstream in(flv, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    // The file is already in memory. It has to go before the directory, as rmdir() removes only an
    // empty one.
    unlink(flv.c_str());
    rmdir(dir);
    Collector c;
    mavel::live::FLVDemuxer demuxer(&c);
    // The whole file is delivered in one call, and the packets are taken from c straight after it.
    demuxer.DeliverBuffer(
        std::make_unique<mavel::CopyOnWriteBuffer>(bytes.data(), bytes.size()));
    *out = std::move(c.packets);
    return out;
  }();
  return *packets;
}

// Plays at 1.10 throughout, never loads.
class FixedRateController
    : public mavel::live::AudioJitterBufferControllerInterface {
 public:
  void NotifyRecvData(int) override {}
  float NotifyDecodedData(const char*, unsigned, unsigned) override {
    // The same speed as setTempoChange(10.0) in BM_BareDecodeTempo; the two must change together
    // for the comparison to hold.
    return 1.1f;
  }
  bool NeedLoading(unsigned) override { return false; }
  void SetParams(
      const mavel::live::AudioJitterBufferControllerParams& p) override {
    params_ = p;
  }
  mavel::live::AudioJitterBufferControllerParams GetParams() const override {
    return params_;
  }
  void GetCustomIntervalStatistics(char*, int* length) override {
    // Reports an empty text by its length alone; the character buffer is left untouched, and a
    // null length is accepted.
    if (length)
      *length = 0;
  }
  void GetCustomEndStatistics(char*, int* length) override {
    if (length)
      *length = 0;
  }
  void SetFastSpeedRate(float) override {}
  void SetNormalSpeedRate(float) override {}
  void SetJitterCycle(unsigned) override {}

 private:
  mavel::live::AudioJitterBufferControllerParams params_;
};

class FixedRateFactory
    : public mavel::live::AudioJitterBufferControllerFactoryInterface {
 public:
  // Each controller comes from new and belongs to the caller until it is handed back to
  // DestroyController(), which deletes it.
  mavel::live::AudioJitterBufferControllerInterface* CreateController()
      override {
    return new FixedRateController();
  }
  void DestroyController(
      mavel::live::AudioJitterBufferControllerInterface* c) override {
    delete c;
  }
};

// Returns no value for either query, so no real playout device is needed.
class NoDevice : public mavel::live::PlayoutDeviceInfo {
 public:
  std::optional<int> GetPlayerBufferLengthMs() override { return std::nullopt; }
  std::optional<int> GetPlayThreadCostMs() override { return std::nullopt; }
};

class NoEvents : public mavel::live::AudioJitterBuffer::Client {
 public:
  void OnBlockBegin() override {}
  void OnBlockEnd() override {}
  void OnDecoderTypeChanged(mavel::audio::AudioCodecType) override {}
  void OnAudioJitterBufferError(
      mavel::live::AudioJitterBuffer::Error) override {}
};

void BM_LiveAudioPull(benchmark::State& state) {
  const std::vector<AudioPacket>& packets = Packets();
  // 100 packets are only about 2.1 s of audio, so this catches a failed or badly cut conversion.
  // The return keeps the timed loop from running at all.
  if (packets.size() < 100) {
    state.SkipWithError("no AAC packets (is ffmpeg installed?)");
    return;
  }
  mavel::live::StaticConfigService config;
  NoDevice device;
  NoEvents events;
  FixedRateFactory factory;
  mavel::live::LiveAudioEnvironment env;
  // env holds plain pointers to these locals. They are declared outside the loop and so outlive
  // every buffer built from env.
  env.config = &config;
  env.device = &device;
  int64_t pulls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer =
        std::make_unique<mavel::live::LiveAudioJitterBuffer>(&events, env);
    buffer->SetControllerFactory(&factory);
    // The packets are copied up front, as the demuxer hands them over.
    std::vector<std::unique_ptr<AudioPacket>> input;
    for (const AudioPacket& p : packets)
      input.push_back(std::make_unique<AudioPacket>(p));
    AudioPacket out;
    out.metadata.sample_rate = 48000;
    out.metadata.channels = 2;
    out.metadata.frame_length_ms = 10;
    state.ResumeTiming();
    // Kept about 2 s ahead, as a live stream is (a whole minute at once
    // would be cut back at 30 s).
    size_t next = 0;
    // Runs until all packets are handed over and the buffer holds none. The inner loop tops it up
    // to 94 packets, 94 * 1024 / 48000 = 2.005 s. At 1.10 times the speed, 60 s of audio lasts
    // about 54.5 s, or some 5450 pulls.
    while (next < input.size() || buffer->GetPacketCount() > 0) {
      while (next < input.size() && buffer->GetPacketCount() < 94)
        buffer->PutPacket(std::move(input[next++]));
      buffer->GetFrame(&out);
      ++pulls;
    }
    state.PauseTiming();
    buffer.reset();
    // The timer must be running again when the pass ends, since the next pass begins by pausing
    // it. The buffer is destroyed before this so that its teardown is not counted.
    state.ResumeTiming();
  }
  state.counters["pulls_per_run"] =
      static_cast<double>(pulls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveAudioPull)->Unit(benchmark::kMillisecond);

void BM_QuorPull(benchmark::State& state) {
  const std::vector<AudioPacket>& packets = Packets();
  if (packets.size() < 100) {
    state.SkipWithError("no AAC packets (is ffmpeg installed?)");
    return;
  }
  mavel::live::StaticConfigService config;
  NoDevice device;
  NoEvents events;
  mavel::live::LiveAudioEnvironment env;
  env.config = &config;
  env.device = &device;
  int64_t pulls = 0;
  uint64_t steady_allocs = 0;
  int64_t steady_pulls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = std::make_unique<mavel::live::QuorAudioJitterBuffer>(
        mavel::live::QuorAudioJitterBuffer::kModePlain, &events, env);
    std::vector<std::unique_ptr<AudioPacket>> input;
    int64_t index = 0;
    for (const AudioPacket& p : packets) {
      input.push_back(std::make_unique<AudioPacket>(p));
      // Positions are numbered from 1 without gaps, in stream order.
      input.back()->position = ++index;
    }
    AudioPacket out;
    out.metadata.sample_rate = 48000;
    out.metadata.channels = 2;
    out.metadata.frame_length_ms = 10;
    state.ResumeTiming();
    // One 1024-sample packet per 21.33 ms of pulls.
    size_t next = 0;
    // 6100 pulls stand for 61 s. The last packet is due at about pull 5900, so the pulls go on for
    // roughly two seconds after the input has run out.
    for (int64_t i = 0; next < input.size() || i < 6100; ++i) {
      // Packet number next starts at sample next * 1024, and i pulls have played i * 480 samples;
      // packets are put once they start no more than 48000 samples, one second, ahead. At i = 0
      // that admits packets 0 to 46, at i = 1 packet 47, at i = 2 none.
      while (next < input.size() &&
             static_cast<int64_t>(next) * 1024 <= i * 480 + 48000) {
        buffer->PutPacket(std::move(input[next++]));
      }
      // Read after the packets are put, so that only GetFrame() lies between the two readings.
      const uint64_t before = mav_bench::ThreadAllocationCount();
      buffer->GetFrame(&out);
      // The first 100 pulls, one second, are left out so that buffers being set up do not count.
      // Both sums run over all passes of the benchmark.
      if (i >= 100) {
        steady_allocs += mav_bench::ThreadAllocationCount() - before;
        ++steady_pulls;
      }
      ++pulls;
      if (next >= input.size() && i >= 6100)
        break;
    }
    state.PauseTiming();
    buffer.reset();
    state.ResumeTiming();
  }
  state.counters["pulls_per_run"] =
      static_cast<double>(pulls) / static_cast<double>(state.iterations());
  // Guarded because no steady pull may have been counted, and the division would then be by zero.
  state.counters["allocs_per_pull"] =
      steady_pulls > 0 ? static_cast<double>(steady_allocs) /
                             static_cast<double>(steady_pulls)
                       : 0.0;
}
BENCHMARK(BM_QuorPull)->Unit(benchmark::kMillisecond);

void BM_BareDecodeTempo(benchmark::State& state) {
  const std::vector<AudioPacket>& packets = Packets();
  if (packets.size() < 100) {
    state.SkipWithError("no AAC packets (is ffmpeg installed?)");
    return;
  }
  std::vector<float> floats(8192);
  // 480 samples for each of two channels, which is the most that receiveSamples() is asked for
  // below.
  std::vector<int16_t> block(960);
  int64_t pulls = 0;
  for (auto _ : state) {
    // Made outside the timing, as the buffer is.
    state.PauseTiming();
    auto decoder = std::make_unique<mavel::audio::AACDecoderApple>();
    decoder->SetOutputSampleRate(48000);
    decoder->SetOutputChannels(2);
    auto st = std::make_unique<soundtouch::SoundTouch>();
    st->setSampleRate(48000);
    st->setChannels(2);
    st->setSetting(SETTING_SEQUENCE_MS, 40);
    st->setSetting(SETTING_SEEKWINDOW_MS, 16);
    st->setSetting(SETTING_OVERLAP_MS, 8);
    st->setSetting(SETTING_USE_QUICKSEEK, 1);
    // The argument is a percentage, so 10.0 means 1.10 times the speed with the pitch unchanged.
    st->setTempoChange(10.0);
    state.ResumeTiming();
    AudioPacket decoded;
    size_t next = 0;
    // Ends once the last packet has been fed and the block after it read; audio still held by the
    // processor at that point is not drawn out.
    while (next < packets.size()) {
      // One 10 ms block: decode until the processor has enough.
      while (st->numSamples() < 480 && next < packets.size()) {
        // next has already moved on, so a packet that fails to decode is skipped and not tried
        // again.
        if (!decoder->Decode(packets[next++], &decoded))
          continue;
        // The payload is 16-bit samples, so n counts values over both channels. A 1024-sample
        // stereo packet has 4096 bytes: n is 2048, and putSamples() is given 1024, as SoundTouch
        // counts samples per channel.
        const size_t n = decoded.payload.size() / 2;
        const int16_t* s =
            reinterpret_cast<const int16_t*>(decoded.payload.cdata());
        if (floats.size() < n)
          floats.resize(n);
        for (size_t i = 0; i < n; ++i)
          floats[i] = s[i] * (1.0f / 32768.0f);
        st->putSamples(floats.data(), static_cast<unsigned>(n / 2));
      }
      // floats is free to be reused here, as putSamples() has copied its contents. got may be
      // below 480 for the final block, so the conversion follows got and not the full block size.
      const unsigned got = st->receiveSamples(floats.data(), 480);
      for (unsigned i = 0; i < got * 2; ++i)
        block[i] = static_cast<int16_t>(floats[i] * 32767.0f);
      benchmark::DoNotOptimize(block.data());
      ++pulls;
    }
    state.PauseTiming();
    // Torn down while the timer is paused, as the buffers in the other two benchmarks are.
    st.reset();
    decoder.reset();
    state.ResumeTiming();
  }
  state.counters["pulls_per_run"] =
      static_cast<double>(pulls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareDecodeTempo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
