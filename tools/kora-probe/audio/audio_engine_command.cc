// kora-probe audio-engine: the audio engine on the virtual audio hardware.
// A local audio stream publishes the microphone (or, with
// --custom-capture, custom frames from a WAV), mixes in system loopback
// audio delivered through the broadcast link (--loopback) and records what
// it sends (--sent); --track WAVs play through the engine's mixer to the
// speaker, which is written as 48 kHz mono (its first channel). Prints
// "capture_type=N sent_frames=N muted_frames=N played_frames=N level=L"
// (played_frames: 20 ms blocks the speaker got) and "stats
// capture_energy=E playout_energy=E capture_health_ms=H
// playout_health_ms=H playout_buffer_ms=B".
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "audio/local_audio_stream_interface.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/dispatch/dispatch.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"
#include "video/mac/Capture/zy_replay_kit_app.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioFrame;
using mavel::audio::AudioTrack;
using zy_shim::VirtualAudioHardware;

constexpr char kName[] = "audio-engine";
constexpr int kSpeakerRate = 48000;
// Length of one pass of the main loop and of each custom or loopback block. The played_frames
// figure divides by kSpeakerRate / 50, which is the same 20 ms, so the two must change together.
constexpr int kPeriodMs = 20;

// Plays a WAV once (its first channel, nearest sample at the mixer's rate).
class WavTrack : public AudioTrack {
 public:
  explicit WavTrack(WavData wav) : wav_(std::move(wav)) {}

  // played_ counts output samples, not WAV frames, and each one is mapped back to the WAV by the
  // ratio of the rates, rounded down: with a 44100 Hz file and a 48000 Hz mixer, output sample 480
  // reads frame 441. This relies on the rate staying the same from pull to pull.
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    const int channels = std::max(frame->GetChannels(), 1);
    const size_t samples =
        static_cast<size_t>(sample_rate / 1000 * duration_ms);
    frame->SetSize(samples * static_cast<size_t>(channels) * 2);
    int16_t* out = frame->GetMutablePcm();
    // Stays false only when the whole block lies past the end of the file. A block that the file
    // ends inside is padded with zeros and still counts as normal.
    bool any = false;
    for (size_t i = 0; i < samples; ++i) {
      const size_t at = static_cast<size_t>(
          (played_ + i) * static_cast<uint64_t>(wav_.sample_rate) /
          static_cast<uint64_t>(sample_rate));
      int16_t s = 0;
      if (at < wav_.frames()) {
        s = wav_.samples[at * static_cast<size_t>(wav_.channels)];
        any = true;
      }
      for (int c = 0; c < channels; ++c)
        out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = s;
    }
    played_ += samples;
    return any ? AudioFrameInfo::kNormal : AudioFrameInfo::kMuted;
  }
  std::string Id() const override { return "wav"; }
  void Mute(bool) override {}
  int GetAudioTrackType() const override { return kLocalTrack; }

 private:
  // Private because tracks are reference counted: they are held by scoped_refptr, and outside code
  // can neither put one on the stack nor delete it directly.
  ~WavTrack() override = default;

  const WavData wav_;
  uint64_t played_ = 0;  // playout thread
};

// Counts (and with --sent keeps) what the stream sends.
class SentRecorder : public mavel::audio::LocalAudioStreamInterface::Observer {
 public:
  explicit SentRecorder(bool keep) : keep_(keep) {}

  // The counters are atomic and are updated before the lock, so without --sent no frame takes the
  // mutex. With it, the first channel of each frame is appended under the lock.
  void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) override {
    ++sent_;
    if (frame->IsMuted())
      ++muted_;
    if (!keep_)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    // One rate is kept for the whole recording, that of the latest frame.
    rate_ = frame->GetSampleRate();
    const int channels = std::max(frame->GetChannels(), 1);
    const int16_t* s = reinterpret_cast<const int16_t*>(frame->GetData());
    // Bytes to samples per channel: 3840 bytes of stereo are 1920 samples, or 960 for each
    // channel.
    const size_t n = frame->GetSize() / 2 / static_cast<size_t>(channels);
    for (size_t i = 0; s && i < n; ++i)
      samples_.push_back(s[i * static_cast<size_t>(channels)]);
  }

  int sent() const { return sent_.load(); }
  int muted() const { return muted_.load(); }
  // Moves the samples out, so it is meant to be called once, after the last frame. If no frame was
  // kept the rate falls back to 48000, which gives the empty WAV a usable header value.
  WavData Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    WavData wav;
    wav.sample_rate = rate_ > 0 ? rate_ : kSpeakerRate;
    wav.channels = 1;
    wav.samples = std::move(samples_);
    return wav;
  }

 private:
  const bool keep_;
  std::atomic<int> sent_{0};
  std::atomic<int> muted_{0};
  std::mutex mutex_;
  // Guarded by mutex_, as is samples_.
  int rate_ = 0;
  std::vector<int16_t> samples_;
};

bool ReadWavOrSay(const std::string& path, WavData* wav) {
  std::string error;
  if (ReadWav(path, wav, &error))
    return true;
  fprintf(stderr, "%s: %s\n", kName, error.c_str());
  return false;
}

// The next `ms` of `wav` from `*at` (frames) as an AudioFrame; null at
// the end.
std::unique_ptr<AudioFrame> NextBlock(const WavData& wav, size_t* at, int ms) {
  const size_t frames = static_cast<size_t>(wav.sample_rate / 1000 * ms);
  if (*at >= wav.frames())
    return nullptr;
  // The last block is cut to what is left: 2000 frames at 48000 Hz come out as 960, 960 and 80,
  // and the next call returns null.
  const size_t n = std::min(frames, wav.frames() - *at);
  auto frame = std::make_unique<AudioFrame>();
  frame->SetData(
      reinterpret_cast<const uint8_t*>(wav.samples.data() +
                                       *at * static_cast<size_t>(wav.channels)),
      n * static_cast<size_t>(wav.channels) * 2);
  frame->SetSampleRate(wav.sample_rate);
  frame->SetChannels(wav.channels);
  *at += n;
  return frame;
}

}  // namespace

// Works in a fixed order: arguments, virtual hardware and input files, engine and stream, the
// timed loop, teardown, and last the printed figures and output files. Input errors all return
// before the engine exists, so they need no teardown.
int RunAudioEngine(const std::vector<std::string>& args) {
  std::string mic, custom_path, loopback_path, sent_path, speaker_path;
  std::vector<std::string> track_paths;
  // -1 means the flag was not given and the volume is left alone; 0 can't serve for that because
  // it is a valid volume.
  int playout_volume = -1, capture_volume = -1;
  double seconds = 2;
  bool fast = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    int n = 0;
    if (a == "--mic" && has_value) {
      mic = args[++i];
    } else if (a == "--custom-capture" && has_value) {
      custom_path = args[++i];
    } else if (a == "--track" && has_value) {
      track_paths.push_back(args[++i]);
    } else if (a == "--loopback" && has_value) {
      loopback_path = args[++i];
    } else if (a == "--sent" && has_value) {
      sent_path = args[++i];
    } else if (a == "--speaker" && has_value) {
      speaker_path = args[++i];
    } else if (a == "--playout-volume" && has_value &&
               mav_base::StringToInt(args[++i], &n) && n >= 0 && n <= 150) {
      playout_volume = n;
    } else if (a == "--capture-volume" && has_value &&
               mav_base::StringToInt(args[++i], &n) && n >= 0 && n <= 150) {
      capture_volume = n;
    } else if (a == "--seconds" && has_value) {
      char* end = nullptr;
      seconds = strtod(args[++i].c_str(), &end);
      // Written as !(seconds > 0) so that NaN is refused too. An empty value parses as 0 and fails
      // the same test.
      if (*end != '\0' || !(seconds > 0) || seconds > 600)
        return UsageError(kName);
    } else if (a == "--fast") {
      fast = true;
    } else {
      // A volume that is not a number or is outside 0..150 ends here as well: its branch has
      // already stepped over the value, but no later branch matches the flag.
      return UsageError(kName);
    }
  }
  if (mic.empty() || speaker_path.empty())
    return UsageError(kName);

  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  // The hardware and the session are shared objects that outlive a run, so both are reset before
  // anything is configured.
  hw->Reset();
  zy_shim::AVAudioSession::sharedInstance()->Reset();
  if (mic == "silence") {
    hw->SetInputSilence();
  } else if (mic.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(mic.c_str() + 5, &end);
    if (*end != '\0' || !(hz > 0))
      return UsageError(kName);
    hw->SetInputTone(hz, -6);
  } else if (mic.rfind("wav:", 0) == 0) {
    WavData wav;
    if (!ReadWavOrSay(mic.substr(4), &wav))
      return 1;
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else {
    return UsageError(kName);
  }
  WavData custom, loopback;
  if (!custom_path.empty() && !ReadWavOrSay(custom_path, &custom))
    return 1;
  if (!loopback_path.empty() && !ReadWavOrSay(loopback_path, &loopback))
    return 1;
  std::vector<scoped_refptr<AudioTrack>> tracks;
  for (const std::string& path : track_paths) {
    WavData wav;
    if (!ReadWavOrSay(path, &wav))
      return 1;
    tracks.push_back(mav_base::MakeRefCounted<WavTrack>(std::move(wav)));
  }

  // The speaker: channel 0 of whatever the unit plays, at 48 kHz.
  std::mutex speaker_mutex;
  std::vector<int16_t> speaker;
  // The callback refers to local variables, so it must not run once this function has returned.
  // Each call is converted on its own: 441 frames at 44100 Hz become 480 samples, the last of them
  // read from frame 440, so the index stays inside the buffer.
  hw->SetOutputWav([&](const int16_t* s, size_t frames, int ch, int rate) {
    std::lock_guard<std::mutex> lock(speaker_mutex);
    for (size_t i = 0; i < frames * static_cast<size_t>(kSpeakerRate) /
                               static_cast<size_t>(std::max(rate, 1));
         ++i) {
      const size_t at = i * static_cast<size_t>(rate) / kSpeakerRate;
      speaker.push_back(s[at * static_cast<size_t>(ch)]);
    }
  });
  hw->SetClockMode(fast ? VirtualAudioHardware::ClockMode::kStepped
                        : VirtualAudioHardware::ClockMode::kRealTime);

  auto engine = std::make_unique<mavel::audio::AudioEngineImpl>();
  engine->Initialize();
  // The cast is unchecked and relies on the engine having created an iOS device; the loopback
  // observer calls and the flushes below need that type.
  auto* device =
      static_cast<mavel::audio::AudioDeviceIOS*>(engine->GetDevice());
  // Declared before the stream, which is given a plain pointer to it, so the recorder is still
  // alive whenever the stream is destroyed.
  SentRecorder sent(!sent_path.empty());
  std::unique_ptr<mavel::audio::LocalAudioStreamInterface> stream =
      engine->CreateLocalStream(nullptr);
  stream->AddObserver(&sent);
  if (capture_volume >= 0)
    stream->SetCaptureVolume(capture_volume);
  if (playout_volume >= 0)
    engine->SetPlayoutVolume(static_cast<uint32_t>(playout_volume));
  const bool custom_capture = !custom_path.empty();
  stream->PublishVoice(custom_capture
                           ? mavel::audio::kAudioCaptureTypeCustom
                           : mavel::audio::kAudioCaptureTypeMicrophone,
                       mavel::audio::AudioQualityParams());
  if (!loopback_path.empty()) {
    stream->PublishSystemLoopback(mavel::audio::AudioQualityParams());
    device->AddLoopbackObserver(stream.get());
  }
  for (const auto& track : tracks)
    engine->AddTrack(track);
  // The permission reply and the unit start run on the device's thread.
  device->FlushWorkThreadForTesting();
  // The second flush covers work that the first round queues while it runs. Only then is the
  // capture type read.
  device->FlushWorkThreadForTesting();
  const mavel::audio::AudioCaptureType capture_type = engine->capture_type();

  // Rounds to the nearest period: 2 s gives 100 and 0.05 s gives 3, while 0.005 s gives 0 and the
  // loop doesn't run.
  const int periods = static_cast<int>(seconds * 1000 / kPeriodMs + 0.5);
  size_t custom_at = 0, loopback_at = 0;
  auto next = std::chrono::steady_clock::now();
  for (int p = 0; p < periods; ++p) {
    if (custom_capture) {
      std::unique_ptr<AudioFrame> block =
          NextBlock(custom, &custom_at, kPeriodMs);
      // Once the WAV has ended nothing more is sent, but the loop goes on for the requested time.
      if (block)
        stream->SendCustomAudioData(std::move(block));
    }
    if (!loopback_path.empty()) {
      std::unique_ptr<AudioFrame> block =
          NextBlock(loopback, &loopback_at, kPeriodMs);
      if (block) {
        mavel::replayKit::AudioPacket packet;
        packet.type = mavel::replayKit::kIPCTunnelPacketTypeAudio;
        packet.header = std::make_shared<mavel::replayKit::AudioTypeHeader>();
        packet.header->sample_rate = block->GetSampleRate();
        packet.header->channels = block->GetChannels();
        packet.payload.assign(block->GetData(),
                              block->GetData() + block->GetSize());
        // The length is the payload plus 8: 20 ms of 48000 Hz mono is 1920 bytes, so 1928.
        packet.length = static_cast<uint32_t>(8 + packet.payload.size());
        mavel::ZyReplayKitApp* link = mavel::ZyReplayKitApp::sharedInstance();
        link->DeliverAudioPacketForTesting(packet);
        if (fast) {
          // On virtual time the block must be in before the period runs.
          mav_base::WaitableEvent delivered;
          // A marker queued on the link's output queue; it shows that earlier work is done as long
          // as that queue runs in order. The wait also keeps the captured event alive until it is
          // signalled.
          zy_shim::dispatch_async(link->outputQueue(),
                                  [&delivered] { delivered.Signal(); });
          delivered.Wait();
        }
      }
    }
    if (fast) {
      // The unit's period follows the session's I/O buffer (10 ms in media
      // mode): as many periods as one block lasts.
      const double io_ms =
          zy_shim::AVAudioSession::sharedInstance()->IOBufferDuration() * 1000;
      // A 10 ms buffer gives 2 steps and a 5 ms one gives 4. A buffer much longer than the block
      // would round to 0, so at least one step is taken to keep time moving.
      hw->Step(std::max(1, static_cast<int>(kPeriodMs / io_ms + 0.5)));
    } else {
      // Deadlines are added to the previous deadline, not to the current time, so a late wake-up
      // doesn't shift the later periods.
      next += std::chrono::milliseconds(kPeriodMs);
      std::this_thread::sleep_until(next);
    }
  }
  // The level and the statistics are read while the stream and engine still exist; both are gone
  // by the time they are printed.
  const int level = stream->GetVolumeLevel();
  const mavel::audio::AudioStats stats = engine->GetStats();

  // Teardown undoes the setup: tracks and observers are detached first, then the stream is
  // destroyed before the engine that created it, and the hardware is reset last.
  for (const auto& track : tracks)
    engine->RemoveTrack(track);
  if (!loopback_path.empty())
    device->RemoveLoopbackObserver(stream.get());
  stream->UnpublishVoice();
  stream->RemoveObserver(&sent);
  stream.reset();
  engine->Terminate();
  engine.reset();
  hw->Reset();

  std::vector<int16_t> played;
  {
    std::lock_guard<std::mutex> lock(speaker_mutex);
    played = std::move(speaker);
  }
  // Only whole 20 ms blocks count in played_frames: 48000 samples / 960 is 50, and a remainder is
  // dropped.
  printf(
      "capture_type=%d sent_frames=%d muted_frames=%d played_frames=%zu "
      "level=%d\n",
      static_cast<int>(capture_type), sent.sent(), sent.muted(),
      played.size() / (kSpeakerRate / 50), level);
  printf(
      "stats capture_energy=%d playout_energy=%d capture_health_ms=%d "
      "playout_health_ms=%d playout_buffer_ms=%d\n",
      stats.capture_energy, stats.playout_energy, stats.capture_health_ms,
      stats.playout_health_ms, stats.playout_buffer_ms);
  WavData speaker_wav;
  speaker_wav.sample_rate = kSpeakerRate;
  speaker_wav.channels = 1;
  speaker_wav.samples = std::move(played);
  std::string error;
  // The figures are already printed, so a failed write loses only files. If this one fails, the
  // --sent file is not written either.
  if (!WriteWav(speaker_path, speaker_wav, &error)) {
    fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 1;
  }
  if (!sent_path.empty() && !WriteWav(sent_path, sent.Take(), &error)) {
    fprintf(stderr, "%s: %s\n", kName, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kora_probe
