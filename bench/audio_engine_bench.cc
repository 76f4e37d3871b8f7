// The local audio stream's send step beside its bare work, in the same run:
// BM_SendStep sends one 20 ms voice frame captured at 16 kHz mono in the
// 48 kHz mono send format with 20 ms of music and 20 ms of loopback audio
// mixed in (the stream's rings take them in the send format, so they only
// copy); BM_BareSendWork runs the push resampler on the same frame and two
// MixAudioData calls of the same music and loopback data. Target:
// BM_SendStep at most 1.5x BM_BareSendWork. BM_RemoteTrackPull pulls a
// remote audio track whose client answers 20 ms at 16 kHz, brought to
// 48 kHz: 0 allocations per call after the first (allocs_per_call).
// BM_CallThreadAllocations runs a call's audio on the virtual sound card,
// period by period: the microphone through the capture chain, the local
// audio stream and the room's local audio manager to the room's local audio
// channel (the real one: it hands each frame to its send thread, which
// encodes, frames and seals it for a manager without transport), and a far
// side's Opus stream (5 % loss, FEC 4:1, NACK, the voice-call cache pair)
// through a jitter buffer, the room's remote audio stream and the mixer to
// the speaker. It counts the heap blocks the audio I/O thread takes per
// 20 ms frame after the first second: on the capture side (from the end of
// the last render callback to the frame reaching the channel) and on the
// render side (from there to the end of the render callback). Target: 0 on
// both. send_frame_allocs_total: what the channel's SendFrame itself took
// over the whole run, the first second's included (target 0).
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "audio/local_audio_stream.h"
#include "audio/remote_audio_track.h"
#include "bench/common/allocation_counter.h"
#include "bench/common/fixed_iterations.h"
#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/vexa/media/local_audio_manager.h"
#include "sdk/vexa/media/remote_audio_stream.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"
#include "vexa/audio/jitter/test/sonq_test_stream.h"
#include "vexa/channel/local_audio_channel.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/remote_channel.h"

namespace {

using mavel::audio::AudioCaptureType;
using mavel::audio::AudioFrame;
using mavel::audio::AudioPreprocessor;
using mavel::audio::AudioQualityParams;
using mavel::audio::LocalAudioStream;
using mavel::audio::LocalAudioStreamInterface;
using mavel::audio::RemoteAudioTrack;

constexpr int kVoiceRate = 16000;
constexpr int kSendRate = 48000;
constexpr size_t kVoiceSamples = kVoiceRate / 50;
constexpr size_t kSendSamples = kSendRate / 50;

std::vector<int16_t> Sine(size_t samples, int rate, double hz, double amp) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i)
    pcm[i] = static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * i / rate));
  return pcm;
}

void Fill(AudioFrame* frame, const std::vector<int16_t>& pcm, int rate) {
  frame->EnsureCapacity(pcm.size() * 2);
  frame->SetSize(pcm.size() * 2);
  memcpy(frame->GetMutableData(), pcm.data(), pcm.size() * 2);
  frame->SetSampleRate(rate);
  frame->SetChannels(1);
}

// The engine as the stream sees it: keeps the capture source.
class BenchEngine : public LocalAudioStream::Engine {
 public:
  void ForbidReset() override {}
  void Reset() override {}
  bool AddPreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& observer,
      AudioCaptureType,
      const AudioQualityParams&) override {
    source = observer;
    return true;
  }
  AudioCaptureType RemovePreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>&) override {
    source = nullptr;
    return mavel::audio::kAudioCaptureTypeMicrophone;
  }
  void SetAudioQualityParams(const AudioQualityParams&) override {}
  void SendCustomAudioData(AudioFrame*) override {}

  scoped_refptr<AudioPreprocessor::Observer> source;
};

// Hands each sent frame back to the bench, so that frames are reused as
// the capture chain's copies would be made anew.
class ReturningObserver : public LocalAudioStreamInterface::Observer {
 public:
  void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) override {
    last = std::move(frame);
  }
  std::unique_ptr<AudioFrame> last;
};

void BM_SendStep(benchmark::State& state) {
  BenchEngine engine;
  ReturningObserver observer;
  LocalAudioStream stream(&engine, nullptr);
  stream.AddObserver(&observer);
  stream.PublishVoice(mavel::audio::kAudioCaptureTypeMicrophone,
                      AudioQualityParams());
  const std::vector<int16_t> voice = Sine(kVoiceSamples, kVoiceRate, 440, 8000);
  AudioFrame music, loopback;
  Fill(&music, Sine(kSendSamples, kSendRate, 660, 4000), kSendRate);
  Fill(&loopback, Sine(kSendSamples, kSendRate, 1000, 4000), kSendRate);
  auto frame = std::make_unique<AudioFrame>(kSendSamples * 2);
  auto step = [&] {
    Fill(frame.get(), voice, kVoiceRate);
    stream.OnBgmPublishFrame(&music);
    stream.OnLoopbackDataAvailable(&loopback);
    engine.source->OnPreprocessedFrame(std::move(frame));
    frame = std::move(observer.last);
  };
  for (int i = 0; i < 3; ++i)
    step();
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(frame->GetData());
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations());
  stream.RemoveObserver(&observer);
}
BENCHMARK(BM_SendStep)->Apply(mav_bench::FixedIterations);

void BM_BareSendWork(benchmark::State& state) {
  std::unique_ptr<mavel::audio::AudioResampleInterface> resampler =
      mavel::audio::AudioResampleInterface::Create(2);
  if (!resampler) {
    state.SkipWithError("no push resampler");
    return;
  }
  resampler->Config(kVoiceRate, 1, kSendRate, 1);
  AudioFrame in, out(kSendSamples * 2);
  Fill(&in, Sine(kVoiceSamples, kVoiceRate, 440, 8000), kVoiceRate);
  const std::vector<int16_t> music = Sine(kSendSamples, kSendRate, 660, 4000);
  const std::vector<int16_t> loopback =
      Sine(kSendSamples, kSendRate, 1000, 4000);
  resampler->Resample(&in, &out);
  for (auto _ : state) {
    resampler->Resample(&in, &out);
    mavel::audio::util::MixAudioData(
        reinterpret_cast<const uint8_t*>(music.data()), music.size() * 2,
        out.GetMutableData());
    mavel::audio::util::MixAudioData(
        reinterpret_cast<const uint8_t*>(loopback.data()), loopback.size() * 2,
        out.GetMutableData());
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_BareSendWork)->Apply(mav_bench::FixedIterations);

// Answers every pull with 20 ms of a 16 kHz tone.
class ToneClient : public RemoteAudioTrack::Client {
 public:
  ToneClient() : pcm_(Sine(kVoiceSamples, kVoiceRate, 440, 8000)) {}
  int GetAudioFrame(int, AudioFrame* frame, bool* muted) override {
    Fill(frame, pcm_, kVoiceRate);
    frame->SetEnergy(8000);
    *muted = false;
    return static_cast<int>(pcm_.size() * 2);
  }

 private:
  const std::vector<int16_t> pcm_;
};

void BM_RemoteTrackPull(benchmark::State& state) {
  ToneClient client;
  auto track = mav_base::MakeRefCounted<RemoteAudioTrack>(&client, "bench");
  AudioFrame frame(kSendSamples * 2);
  auto pull = [&] {
    frame.SetSampleRate(kSendRate);
    frame.SetChannels(1);
    return track->GetAudioFrameWithInfo(kSendRate, 20, &frame);
  };
  pull();
  const uint64_t before = mav_bench::AllocationCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(pull());
  state.counters["allocs_per_call"] =
      static_cast<double>(mav_bench::AllocationCount() - before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_RemoteTrackPull)->Apply(mav_bench::FixedIterations);

// The audio I/O thread's allocations, read where the capture and the
// render side hand over: the capture side ends when a frame reaches the
// channel, the render side when the card takes the period's output.
class ThreadMeter {
 public:
  void Capture() { Mark(&capture_); }
  void Render() { Mark(&render_); }
  void Start() {
    counting_.store(true);
  }
  struct Side {
    uint64_t total = 0;
    uint64_t frames = 0;
    uint64_t most = 0;
  };
  Side capture() const { return capture_; }
  Side render() const { return render_; }

 private:
  void Mark(Side* side) {
    const uint64_t now = mav_bench::ThreadAllocationCount();
    const uint64_t taken = now - last_;
    last_ = now;
    if (!counting_.load() || !started_side(side))
      return;
    side->total += taken;
    side->most = std::max(side->most, taken);
    ++side->frames;
  }
  // A side counts from its first mark after Start, so that each count
  // covers one whole stretch.
  bool started_side(Side* side) {
    bool& seen = side == &capture_ ? capture_seen_ : render_seen_;
    if (seen)
      return true;
    seen = true;
    return false;
  }
  std::atomic<bool> counting_{false};
  bool capture_seen_ = false;
  bool render_seen_ = false;
  uint64_t last_ = 0;
  Side capture_;
  Side render_;
};

// The room's local audio channel, read as each frame is handed over: the
// capture side ends when SendFrame returns. Also counts what SendFrame
// itself takes, to tell the channel's share from the rest of the chain.
class MeteredAudioChannel : public ::vexa::LocalAudioChannel {
 public:
  MeteredAudioChannel(ThreadMeter* meter,
                      ::vexa::LocalChannelManager* manager,
                      scoped_refptr<mav_base::SequencedTaskRunner> runner)
      : LocalAudioChannel(manager, nullptr, nullptr, std::move(runner),
                          nullptr),
        meter_(meter) {}
  void SendFrame(std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    const uint64_t before = mav_bench::ThreadAllocationCount();
    LocalAudioChannel::SendFrame(std::move(packet));
    send_frame_allocs += mav_bench::ThreadAllocationCount() - before;
    meter_->Capture();
  }
  using LocalAudioChannel::SendFrame;

  // Every call, the first second's included (the I/O thread's).
  uint64_t send_frame_allocs = 0;

 private:
  ~MeteredAudioChannel() override = default;
  ThreadMeter* const meter_;
};

// The far side's channel: pulls its jitter buffer, as the remote audio
// channel does.
class JitterBufferChannel : public ::vexa::RemoteChannel {
 public:
  explicit JitterBufferChannel(::vexa::AudioJitterBuffer* jb) : jb_(jb) {}
  int GetAudioFrame(mavel::audio::AudioPacket* packet) override {
    return jb_->GetFrame(packet);
  }
  std::string ToString() const override { return "bench"; }
  void SetAudioRenderMode(AudioRenderMode) override {}
  void SetCacheParams(const ::vexa::CacheParams&) override {}
  void SetNetEQParams(const ::vexa::NetEQParams&) override {}
  void SetVideoReceiver(::vexa::VideoReceiver*) override {}
  void SetVideoSyncTimeSource(::vexa::VideoSyncTimeSourceInterface*) override {}
  void SetAbilityOptions(const ::vexa::VideoDecodeAbility&) override {}
  ::vexa::StreamType GetType() const override {
    return ::vexa::kStreamTypeAudio;
  }
  ::vexa::internal::InnerChannelId GetId() const override {
    return ::vexa::internal::InnerChannelId(7, ::vexa::kStreamTypeAudio,
                                            "far");
  }
  ::vexa::RemoteChannelStats GetStats() const override { return {}; }
  void SetMediaSinkInterface(::vexa::MediaSinkInterface*) override {}
  void RequestVideoKeyFrame() override {}
  int GetAverageFrameInterval() override { return 0; }
  void SetAudioReceiver(std::weak_ptr<::vexa::AudioReceiver>) override {}
  void OnSyncBufferWriteableSignal(int, ::vexa::VolumeStatus) override {}

 private:
  ~JitterBufferChannel() override = default;
  ::vexa::AudioJitterBuffer* const jb_;
};

// NACKs and recoveries go nowhere: the room's channel sends them on its
// own thread.
class QuietJitterClient : public ::vexa::AudioJitterBuffer::Client {
 public:
  void SendNack(const std::vector<uint32_t>&) override {}
  void OnOutputStatus(::vexa::StreamOutputStatus) override {}
  void OnPacketRecoveredByFec(uint32_t) override {}
};

void BM_CallThreadAllocations(benchmark::State& state) {
  zy_shim::VirtualAudioHardware* hw = zy_shim::VirtualAudioHardware::Get();
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  hw->Reset();
  hw->SetClockMode(zy_shim::VirtualAudioHardware::ClockMode::kStepped);
  hw->SetInputTone(440, -12);
  ThreadMeter meter;
  uint64_t send_frame_allocs = 0;
  // The card's sink hears each period's output as the render callback
  // ends.
  hw->SetOutputWav(
      [&meter](const int16_t*, size_t, int, int) { meter.Render(); });
  {
    mavel::audio::AudioEngineImpl engine;
    engine.Initialize();
    mav_base::SimpleTestTickClock clock;
    QuietJitterClient client;
    ::vexa::AudioJitterBuffer::Config config;
    config.client = &client;
    ::vexa::RtcAudioJitterBuffer jb(config,
                                    ::vexa::internal::InnerChannelId(7, 1),
                                    nullptr, &clock);
    ::vexa::CacheParams cache;
    cache.min_cache = 40;
    cache.max_cache = 400;
    jb.SetCacheParams(cache);
    jb.OnRttUpdated(40);
    ::vexa::test::SonqTestStream::Options o;
    o.opus = true;
    o.fec_k = 4;
    o.fec_m = 1;
    ::vexa::test::SonqTestStream far(o);

    // No transport: the manager drops what the channel sends.
    ::vexa::LocalChannelManager channel_manager(nullptr);
    mav_base::Thread send_thread("Vexa_LocalAudioChannel");
    send_thread.Start();
    auto channel = mav_base::MakeRefCounted<MeteredAudioChannel>(
        &meter, &channel_manager, send_thread.task_runner());
    ::vexa::internal::SelfSettings self;
    self.tinyid = 1001;
    self.room_id = 7;
    // A key made for this run.
    ::vexa::internal::CryptoState crypto;
    crypto.enabled = true;
    crypto.tag_length = 16;
    std::random_device random;
    for (int i = 0; i < 16; ++i)
      crypto.key.push_back(static_cast<char>(random() & 0xff));
    channel->UpdateUdtInfo(&self, &crypto);
    channel->OnConnectionServerChanged(::vexa::kTransportProtocolUdp);
    channel->Start();
    mavel::vexa::LocalAudioManager local(&engine);
    local.SetNetworkChannel(channel);
    local.StartLocalAudio();
    auto remote = mav_base::MakeRefCounted<mavel::vexa::RemoteAudioStream>(
        "far", &engine, nullptr);
    remote->SetNetworkChannel(
        mav_base::MakeRefCounted<JitterBufferChannel>(&jb));
    auto* device =
        static_cast<mavel::audio::AudioDeviceIOS*>(engine.GetDevice());
    device->FlushWorkThreadForTesting();
    device->FlushWorkThreadForTesting();

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> unit(0, 1);
    int frame = 0;
    // One period: the far side's packets of the period arrive (the network
    // thread's part), then the card runs capture and render.
    auto period = [&] {
      clock.Advance(mav_base::TimeDelta::FromMilliseconds(20));
      for (auto& sent : far.Send(frame, static_cast<uint16_t>(frame + 1))) {
        if (unit(rng) < 0.05)
          continue;
        auto packet =
            std::make_unique<mavel::audio::AudioPacket>(sent.packet);
        packet->receive_time = clock.NowTicks();
        jb.PutPacket(std::move(packet));
      }
      ++frame;
      hw->Step(1);
      // In lock-step with the send thread, as 20 ms of real time would
      // leave it: a period run back to back with the next would let the
      // frames in flight (and the pools behind them) grow with the load.
      mav_base::WaitableEvent sent;
      send_thread.task_runner()->PostTask(
          FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                        mav_base::Unretained(&sent)));
      sent.Wait();
      if (frame % 50 == 0) {
        const ::vexa::AudioJitterBufferStats s = jb.GetStats();
        const uint32_t received =
            s.raw_received + s.fec_recovered + s.arq_recovered;
        jb.OnLossRatioUpdated(
            s.expected > received ? (s.expected - received) * 100 / s.expected
                                  : 0);
      }
    };
    for (int i = 0; i < 50; ++i)
      period();
    meter.Start();
    for (auto _ : state)
      period();
    local.StopLocalAudio();
    remote->SetNetworkChannel(nullptr);
    local.SetNetworkChannel(nullptr);
    engine.Terminate();
    channel->Stop();
    send_frame_allocs = channel->send_frame_allocs;
    channel = nullptr;
    send_thread.Stop();
  }
  hw->Reset();
  const ThreadMeter::Side capture = meter.capture();
  const ThreadMeter::Side render = meter.render();
  auto per = [](const ThreadMeter::Side& s) {
    return s.frames ? static_cast<double>(s.total) /
                          static_cast<double>(s.frames)
                    : -1.0;
  };
  state.counters["capture_allocs_per_frame"] = per(capture);
  state.counters["capture_allocs_most"] = static_cast<double>(capture.most);
  state.counters["capture_frames"] = static_cast<double>(capture.frames);
  state.counters["send_frame_allocs_total"] =
      static_cast<double>(send_frame_allocs);
  state.counters["render_allocs_per_frame"] = per(render);
  state.counters["render_allocs_most"] = static_cast<double>(render.most);
  state.counters["render_frames"] = static_cast<double>(render.frames);
}
BENCHMARK(BM_CallThreadAllocations)->Iterations(1500);

}  // namespace

BENCHMARK_MAIN();
