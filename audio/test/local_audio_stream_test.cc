#include "audio/local_audio_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_preprocessor_impl.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace local_audio_stream_test {
namespace {

class FakeEngine : public LocalAudioStream::Engine {
 public:
  void ForbidReset() override { ++forbid_count; }
  void Reset() override { --forbid_count; }
  bool AddPreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& o,
      AudioCaptureType capture_type,
      const AudioQualityParams& params) override {
    observer = o;
    started_type = capture_type;
    started_params = params;
    return true;
  }
  AudioCaptureType RemovePreprocessorObserver(
      const scoped_refptr<AudioPreprocessor::Observer>& o) override {
    if (o != observer)
      return kAudioCaptureTypeNone;
    observer = nullptr;
    return started_type;
  }
  void SetAudioQualityParams(const AudioQualityParams& params) override {
    quality = params;
  }
  void SendCustomAudioData(AudioFrame* /*frame*/) override { ++custom_frames; }

  // A capture block as the chain delivers it.
  void Deliver(std::unique_ptr<AudioFrame> frame) {
    observer->OnPreprocessedFrame(std::move(frame));
  }

  int forbid_count = 0;
  int custom_frames = 0;
  scoped_refptr<AudioPreprocessor::Observer> observer;
  AudioCaptureType started_type = kAudioCaptureTypeNone;
  AudioQualityParams started_params;
  AudioQualityParams quality;
};

class RecordingObserver : public LocalAudioStreamInterface::Observer {
 public:
  void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) override {
    frames.push_back(std::move(frame));
  }
  std::vector<std::unique_ptr<AudioFrame>> frames;
};

// A track answering `info` with a constant.
class ConstantTrack : public AudioTrack {
 public:
  ConstantTrack(AudioFrameInfo info, int16_t value)
      : info_(info), value_(value) {}
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    const size_t samples = static_cast<size_t>(
        sample_rate / 1000 * duration_ms * frame->GetChannels());
    frame->SetSize(samples * 2);
    for (size_t i = 0; i < samples; ++i)
      frame->GetMutablePcm()[i] = value_;
    return info_;
  }
  std::string Id() const override { return "t"; }
  void Mute(bool) override {}
  int GetAudioTrackType() const override { return kLocalTrack; }

 private:
  ~ConstantTrack() override = default;
  const AudioFrameInfo info_;
  const int16_t value_;
};

// A track that notes how many send steps are inside it at once; it stays a
// moment so that two steps running together meet there.
class OverlapTrack : public AudioTrack {
 public:
  AudioFrameInfo GetAudioFrameWithInfo(int /*sample_rate*/,
                                       int /*duration_ms*/,
                                       AudioFrame* frame) override {
    const int now = ++inside_;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --inside_;
    frame->SetSize(0);
    return AudioFrameInfo::kMuted;
  }
  std::string Id() const override { return "overlap"; }
  void Mute(bool) override {}
  int GetAudioTrackType() const override { return kLocalTrack; }
  int most() const { return most_.load(); }

 private:
  ~OverlapTrack() override = default;
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
};

class PeakCallback : public LocalAudioStreamDataCallback {
 public:
  void OnLocalAudioStreamData(AudioFrame* frame) override {
    const int16_t* s = reinterpret_cast<const int16_t*>(frame->GetData());
    for (size_t i = 0; i < frame->GetSize() / 2; ++i)
      peak = std::max(peak, std::abs(int{s[i]}));
    ++calls;
  }
  int peak = 0;
  int calls = 0;
};

// `ms` of a constant at the given format.
std::unique_ptr<AudioFrame> Constant(int rate,
                                     int channels,
                                     int ms,
                                     int16_t value) {
  const size_t samples = static_cast<size_t>(rate / 1000 * ms * channels);
  std::vector<int16_t> pcm(samples, value);
  auto frame = std::make_unique<AudioFrame>();
  frame->SetData(reinterpret_cast<const uint8_t*>(pcm.data()), samples * 2);
  frame->SetSampleRate(rate);
  frame->SetChannels(channels);
  return frame;
}

// `ms` of a 1 kHz sine at 16 kHz mono, the capture chain's voice format.
std::unique_ptr<AudioFrame> Sine16k(int ms) {
  std::vector<int16_t> pcm(16 * ms);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 16000));
  auto frame = std::make_unique<AudioFrame>();
  frame->SetData(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
  frame->SetSampleRate(16000);
  frame->SetChannels(1);
  return frame;
}

int Peak(const AudioFrame& frame) {
  const int16_t* s = reinterpret_cast<const int16_t*>(frame.GetData());
  int peak = 0;
  for (size_t i = 0; s && i < frame.GetSize() / 2; ++i)
    peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

class LocalAudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = std::make_unique<LocalAudioStream>(&engine_, nullptr);
    stream_->AddObserver(&observer_);
  }

  FakeEngine engine_;
  RecordingObserver observer_;
  std::unique_ptr<LocalAudioStream> stream_;
};

TEST_F(LocalAudioStreamTest, KeepsTheEngineFromResettingWhileItExists) {
  EXPECT_EQ(1, engine_.forbid_count);
  stream_.reset();
  EXPECT_EQ(0, engine_.forbid_count);
}

TEST_F(LocalAudioStreamTest, ClampsTheMusicPublishDelay) {
  const struct {
    int in;
    int stored;
  } kCases[] = {{-5, 0}, {0, 0}, {250, 250}, {400, 400}, {1000, 400}};
  for (const auto& c : kCases) {
    stream_->SetBgmPublishDelay(c.in);
    EXPECT_EQ(c.stored, stream_->bgm_publish_delay_ms()) << c.in;
  }
}

TEST_F(LocalAudioStreamTest, VoiceStartsAndStopsTheEnginesCapture) {
  const struct {
    const char* name;
    bool disable_preprocessing;
    AudioCaptureType type;
    AudioCaptureType stopped;
  } kCases[] = {
      {"microphone", false, kAudioCaptureTypeMicrophone,
       kAudioCaptureTypeMicrophone},
      {"custom", false, kAudioCaptureTypeCustom, kAudioCaptureTypeCustom},
      {"custom frames only", true, kAudioCaptureTypeCustom,
       kAudioCaptureTypeNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    stream_->DisableCustomDataPreprocessing(c.disable_preprocessing);
    AudioQualityParams params;
    params.sample_rate = 32000;
    stream_->PublishVoice(c.type, params);
    EXPECT_EQ(c.disable_preprocessing, engine_.observer == nullptr);
    if (engine_.observer) {
      EXPECT_EQ(c.type, engine_.started_type);
      EXPECT_EQ(32000, engine_.started_params.sample_rate);
    }
    EXPECT_EQ(c.stopped, stream_->UnpublishVoice());
    EXPECT_EQ(nullptr, engine_.observer);
  }
}

TEST_F(LocalAudioStreamTest, ConvertsVoiceToTheSendFormat) {
  stream_->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  for (int i = 0; i < 5; ++i)
    engine_.Deliver(Sine16k(20));
  ASSERT_EQ(5u, observer_.frames.size());
  const AudioFrame& last = *observer_.frames.back();
  EXPECT_EQ(48000, last.GetSampleRate());
  EXPECT_EQ(1, last.GetChannels());
  EXPECT_EQ(960u * 2, last.GetSize());
  EXPECT_FALSE(last.IsMuted());
  EXPECT_GT(last.GetEnergy(), 6000);
  EXPECT_GT(stream_->GetVolumeLevel(), 0);
}

TEST_F(LocalAudioStreamTest, MuteAndSilenceRules) {
  const struct {
    const char* name;
    int capture_volume;
    bool mute;
    bool music;
    bool muted;           // what the observer gets
    bool callback_hears;  // the app's callback sees sound
  } kCases[] = {
      {"plain voice", 100, false, false, false, true},
      {"volume 0, nothing mixed", 0, false, false, true, false},
      {"volume 0 with music", 0, false, true, false, true},
      {"muted with music", 100, true, true, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    RecordingObserver observer;
    PeakCallback callback;
    LocalAudioStream stream(&engine, nullptr);
    stream.AddObserver(&observer);
    stream.SetLocalProcessedDataCallback(&callback);
    stream.SetLocalProcessedDataCallbackFormat({48000, 1, 960, false});
    stream.SetCaptureVolume(c.capture_volume);
    stream.PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
    stream.Mute(c.mute);
    for (int i = 0; i < 4; ++i) {
      if (c.music)
        stream.OnBgmPublishFrame(Constant(48000, 1, 20, 3000).get());
      engine.Deliver(Constant(48000, 1, 20, 5000));
    }
    stream.GetVolumeLevel();
    ASSERT_EQ(4u, observer.frames.size());
    const AudioFrame& last = *observer.frames.back();
    EXPECT_EQ(c.muted, last.IsMuted());
    if (c.muted) {
      EXPECT_EQ(0, last.GetEnergy());
      EXPECT_EQ(0, Peak(last));
      // Muted frames add nothing to the peak.
      engine.Deliver(Constant(48000, 1, 20, 5000));
      EXPECT_EQ(0, stream.GetVolumeLevel());
    } else {
      EXPECT_GT(last.GetEnergy(), 0);
    }
    EXPECT_EQ(c.callback_hears, callback.peak > 0);
  }
}

TEST_F(LocalAudioStreamTest, MusicPublishDelayHoldsBackTheFirstMusicOnly) {
  stream_->SetBgmPublishDelay(300);
  stream_->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  // Music is kept only once voice flows.
  engine_.Deliver(Constant(48000, 1, 20, 0));
  std::vector<int> peaks;
  // 40 ms of music per 20 ms voice frame, so the buffer grows.
  for (int i = 0; i < 12; ++i) {
    stream_->OnBgmPublishFrame(Constant(48000, 1, 20, 3000).get());
    stream_->OnBgmPublishFrame(Constant(48000, 1, 20, 3000).get());
    engine_.Deliver(Constant(48000, 1, 20, 0));
    peaks.push_back(Peak(*observer_.frames.back()));
  }
  // 300 ms are buffered after the 8th frame's music (8 × 40 = 320).
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(0, peaks[i]) << i;
  for (int i = 7; i < 12; ++i)
    EXPECT_EQ(3000, peaks[i]) << i;
  EXPECT_EQ(0, stream_->bgm_publish_delay_ms());
}

TEST_F(LocalAudioStreamTest, LoopbackOrMusicAloneDriveTheStream) {
  const struct {
    const char* name;
    bool loopback;
    int block_ms;
    size_t sent;
  } kCases[] = {
      {"loopback, 60 ms block", true, 60, 3},
      {"music, 20 ms block", false, 20, 1},
      {"music, 10 ms block", false, 10, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    RecordingObserver observer;
    LocalAudioStream stream(&engine, nullptr);
    stream.AddObserver(&observer);
    auto block = Constant(48000, 1, c.block_ms, 2000);
    if (c.loopback) {
      stream.PublishSystemLoopback(AudioQualityParams());
      stream.OnLoopbackDataAvailable(block.get());
    } else {
      stream.PublishBgm(AudioQualityParams());
      stream.OnBgmPublishFrame(block.get());
    }
    ASSERT_EQ(c.sent, observer.frames.size());
    for (const auto& f : observer.frames)
      EXPECT_EQ(2000, Peak(*f));
    // Nothing published: dropped.
    FakeEngine idle_engine;
    LocalAudioStream idle(&idle_engine, nullptr);
    RecordingObserver idle_observer;
    idle.AddObserver(&idle_observer);
    idle.OnLoopbackDataAvailable(block.get());
    idle.OnBgmPublishFrame(block.get());
    EXPECT_TRUE(idle_observer.frames.empty());
  }
}

TEST_F(LocalAudioStreamTest, CustomFramesWithoutPreprocessingGoIn20MsSteps) {
  stream_->DisableCustomDataPreprocessing(true);
  stream_->PublishVoice(kAudioCaptureTypeCustom, AudioQualityParams());
  stream_->SendCustomAudioData(Constant(48000, 1, 30, 1000));
  EXPECT_EQ(1u, observer_.frames.size());
  stream_->SendCustomAudioData(Constant(48000, 1, 10, 1000));
  EXPECT_EQ(2u, observer_.frames.size());
  EXPECT_EQ(0, engine_.custom_frames);

  // With preprocessing the engine's custom capture takes them.
  stream_->UnpublishVoice();
  stream_->SendCustomAudioData(Constant(48000, 1, 20, 1000));
  EXPECT_EQ(1, engine_.custom_frames);
}

// Music drives the stream until voice flows; the first custom frame can
// arrive on its own thread while a music block is being sent.
TEST_F(LocalAudioStreamTest, MusicAndCustomCaptureSendOneFrameAtATime) {
  auto track = mav_base::MakeRefCounted<OverlapTrack>();
  stream_->AddExternalTrack(track);
  stream_->PublishBgm(AudioQualityParams());
  for (int round = 0; round < 40; ++round) {
    stream_->DisableCustomDataPreprocessing(true);
    stream_->PublishVoice(kAudioCaptureTypeCustom, AudioQualityParams());
    auto music = Constant(48000, 1, 20, 2000);
    auto voice = Sine16k(20);
    std::atomic<int> waiting{2};
    auto start_together = [&waiting] {
      --waiting;
      while (waiting.load() > 0)
        std::this_thread::yield();
    };
    std::thread music_thread([&] {
      start_together();
      stream_->OnBgmPublishFrame(music.get());
    });
    std::thread custom_thread([&] {
      start_together();
      stream_->SendCustomAudioData(std::move(voice));
    });
    music_thread.join();
    custom_thread.join();
    stream_->UnpublishVoice();
  }
  EXPECT_EQ(1, track->most());
  EXPECT_GE(observer_.frames.size(), 40u);
}

TEST_F(LocalAudioStreamTest, MixesExternalTracksThatHaveAudio) {
  using Info = AudioMixer::Source::AudioFrameInfo;
  auto normal = mav_base::MakeRefCounted<ConstantTrack>(Info::kNormal, 1000);
  auto muted = mav_base::MakeRefCounted<ConstantTrack>(Info::kMuted, 9000);
  auto none = mav_base::MakeRefCounted<ConstantTrack>(Info::kError, 9000);
  stream_->AddExternalTrack(normal);
  stream_->AddExternalTrack(normal);  // listed once
  stream_->AddExternalTrack(muted);
  stream_->AddExternalTrack(none);
  // Volume 0 and silence: the track alone keeps the frame unmuted.
  stream_->SetCaptureVolume(0);
  stream_->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  engine_.Deliver(Constant(48000, 1, 20, 0));
  ASSERT_EQ(1u, observer_.frames.size());
  EXPECT_FALSE(observer_.frames[0]->IsMuted());
  EXPECT_EQ(1000, Peak(*observer_.frames[0]));

  stream_->RemoveExternalTrack(normal);
  engine_.Deliver(Constant(48000, 1, 20, 0));
  ASSERT_EQ(2u, observer_.frames.size());
  EXPECT_TRUE(observer_.frames[1]->IsMuted());
}

TEST_F(LocalAudioStreamTest, SecondObserverGetsAnEqualCopy) {
  RecordingObserver second;
  stream_->AddObserver(&second);
  stream_->AddObserver(&second);  // listed once
  stream_->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  engine_.Deliver(Constant(48000, 1, 20, 700));
  ASSERT_EQ(1u, observer_.frames.size());
  ASSERT_EQ(1u, second.frames.size());
  EXPECT_NE(observer_.frames[0].get(), second.frames[0].get());
  EXPECT_EQ(observer_.frames[0]->GetSize(), second.frames[0]->GetSize());
  EXPECT_EQ(0,
            memcmp(observer_.frames[0]->GetData(), second.frames[0]->GetData(),
                   second.frames[0]->GetSize()));
  EXPECT_EQ(observer_.frames[0]->GetEnergy(), second.frames[0]->GetEnergy());
  stream_->RemoveObserver(&second);
}

// Takes what the capture chain hands on and drops it.
class DroppingCaptureObserver : public AudioPreprocessor::Observer {
 public:
  void OnPreprocessedFrame(std::unique_ptr<AudioFrame>) override {}

 private:
  ~DroppingCaptureObserver() override = default;
};

class DroppingObserver : public LocalAudioStreamInterface::Observer {
 public:
  void OnLocalAudioFrame(std::unique_ptr<AudioFrame>) override {}
};

// On the capture thread the stream converts the copy the chain hands it
// in place: it allocates nothing beyond that copy, frame after frame.
TEST(LocalAudioStreamCaptureTest, ConvertsTheChainsCopyWithoutAllocating) {
  AudioPreprocessorImpl preprocessor(AudioPreprocessorImpl::Stages{}, nullptr);
  FakeEngine engine;
  LocalAudioStream stream(&engine, nullptr);
  DroppingObserver sent;
  stream.AddObserver(&sent);
  stream.PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  ASSERT_TRUE(engine.observer);
  std::unique_ptr<AudioFrame> frame = Sine16k(20);
  auto allocations = [&](scoped_refptr<AudioPreprocessor::Observer> observer) {
    preprocessor.AddObserver(observer);
    for (int i = 0; i < 10; ++i)
      preprocessor.RecordedFrameIsAvailable(frame.get());
    int total = 0;
    {
      mav_testing::ScopedAllocationCounter counter;
      for (int i = 0; i < 50; ++i)
        preprocessor.RecordedFrameIsAvailable(frame.get());
      total = counter.total();
    }
    preprocessor.RemoveObserver(observer.get());
    return total;
  };
  const int dropped = allocations(
      mav_base::MakeRefCounted<DroppingCaptureObserver>());
  EXPECT_EQ(allocations(engine.observer), dropped);
  stream.UnpublishVoice();
  stream.RemoveObserver(&sent);
}

}  // namespace
}  // namespace local_audio_stream_test
}  // namespace audio
}  // namespace mavel
