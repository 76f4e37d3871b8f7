#include "audio/device/ios/audio_device_ios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "audio/audio_preprocessor.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/avfoundation/av_capture_device.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace audio {
namespace {

using zy_shim::VirtualAudioHardware;

// Counts the capture blocks and plays a constant.
class FakePreprocessor : public AudioPreprocessor {
 public:
  void Reset() override {}
  void RecordedFrameIsAvailable(AudioFrame* frame) override {
    rate = frame->GetSampleRate();
    channels = frame->GetChannels();
    ++recorded;
  }
  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override {
    const int samples = sample_rate * duration_ms / 1000 * channels;
    int16_t* s = static_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i)
      s[i] = 1000;
    ++pulls;
    return samples * 2;
  }

  std::atomic<int> rate{0};
  std::atomic<int> channels{0};
  std::atomic<int> recorded{0};
  std::atomic<int> pulls{0};
};

class AudioDeviceIOSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    hw_->SetInputTone(440, -6);
    hw_->SetOutputRing(48000 * 2);
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
  }
  void TearDown() override {
    device_.Terminate();
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
    zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio, true);
    hw_->Reset();
  }

  // The played samples of the last periods.
  std::vector<int16_t> Played() {
    std::vector<int16_t> out(48000 * 2);
    out.resize(hw_->ReadOutput(out.data(), out.size()));
    return out;
  }

  VirtualAudioHardware* const hw_ = VirtualAudioHardware::Get();
  FakePreprocessor preprocessor_;
  AudioDeviceIOS device_{&preprocessor_};
};

TEST_F(AudioDeviceIOSTest, StepsOutsideInitializeDoNothing) {
  device_.StartPlayout();
  device_.StartRecording();
  EXPECT_FALSE(device_.initialized());
  EXPECT_EQ(0, hw_->live_units());
  EXPECT_FALSE(device_.playing());

  device_.Initialize();
  device_.Terminate();
  device_.StartPlayout();
  device_.FlushWorkThreadForTesting();
  EXPECT_FALSE(device_.playing());
  EXPECT_EQ(0, hw_->live_units());
}

TEST_F(AudioDeviceIOSTest, PlayoutPullsTheEngineThroughTheFineBuffer) {
  device_.Initialize();
  device_.StartPlayout();
  device_.StartPlayout();  // ignored: already playing
  device_.FlushWorkThreadForTesting();
  ASSERT_TRUE(device_.playing());
  EXPECT_EQ(1, hw_->live_units());

  // Media mode runs the unit on 10 ms periods: two per 20 ms pull.
  hw_->Step(12);
  EXPECT_GE(preprocessor_.pulls.load(), 5);
  std::vector<int16_t> played = Played();
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(1000, played.back());
  EXPECT_EQ(0, preprocessor_.recorded.load());

  device_.StopPlayout();
  device_.FlushWorkThreadForTesting();
  EXPECT_FALSE(device_.playing());
  EXPECT_EQ(0, hw_->live_units());
}

TEST_F(AudioDeviceIOSTest, CaptureFollowsThePermission) {
  struct Case {
    const char* name;
    zy_shim::AVAuthorizationStatus status;
    bool request_answer;
    bool captures;
  };
  const Case kCases[] = {
      {"granted", zy_shim::AVAuthorizationStatusAuthorized, true, true},
      {"asked and granted", zy_shim::AVAuthorizationStatusNotDetermined, true,
       true},
      {"asked and refused", zy_shim::AVAuthorizationStatusNotDetermined, false,
       false},
      {"denied", zy_shim::AVAuthorizationStatusDenied, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(zy_shim::AVMediaTypeAudio,
                                                   c.status);
    zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio,
                                             c.request_answer);
    preprocessor_.recorded = 0;
    device_.Initialize();
    device_.StartRecording();
    device_.FlushWorkThreadForTesting();
    // The permission reply is a second step.
    device_.FlushWorkThreadForTesting();
    EXPECT_EQ(c.captures, device_.recording());
    EXPECT_EQ(c.captures ? 1 : 0, hw_->live_units());
    if (c.captures) {
      hw_->Step(5);
      EXPECT_GE(preprocessor_.recorded.load(), 4);
      // Capture is voice: the unit runs in VOIP mode at 16 kHz mono.
      EXPECT_EQ(16000, preprocessor_.rate.load());
      EXPECT_EQ(1, preprocessor_.channels.load());
      device_.StopRecording();
      device_.FlushWorkThreadForTesting();
      EXPECT_FALSE(device_.recording());
      EXPECT_EQ(0, hw_->live_units());
    }
    device_.Terminate();
  }
}

TEST_F(AudioDeviceIOSTest, DuplexKeepsOneUnitAndStoppingCaptureKeepsPlayout) {
  device_.Initialize();
  device_.StartPlayout();
  device_.StartRecording();
  device_.FlushWorkThreadForTesting();
  ASSERT_TRUE(device_.playing());
  ASSERT_TRUE(device_.recording());
  EXPECT_EQ(1, hw_->live_units());
  hw_->Step(3);
  EXPECT_GT(preprocessor_.recorded.load(), 0);

  device_.StopRecording();
  device_.FlushWorkThreadForTesting();
  EXPECT_TRUE(device_.playing());
  EXPECT_EQ(1, hw_->live_units());
  const int pulls = preprocessor_.pulls.load();
  hw_->Step(3);
  EXPECT_GT(preprocessor_.pulls.load(), pulls);

  device_.Terminate();
  EXPECT_EQ(0, hw_->live_units());
  EXPECT_FALSE(device_.playing());
}

TEST_F(AudioDeviceIOSTest, LoopbackObserversLiveWithTheRecorder) {
  struct CountingObserver : SystemLoopbackObserver {
    void OnLoopbackDataAvailable(AudioFrame*) override { ++frames; }
    int frames = 0;
  } observer;
  device_.AddLoopbackObserver(&observer);  // ignored: no recorder yet
  EXPECT_EQ(nullptr, device_.loopback_recorder_for_testing());

  device_.Initialize();
  ASSERT_NE(nullptr, device_.loopback_recorder_for_testing());
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(0, observer.frames);
  device_.AddLoopbackObserver(&observer);
  device_.AddLoopbackObserver(&observer);
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(1, observer.frames);
  device_.RemoveLoopbackObserver(&observer);
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(1, observer.frames);
  device_.Terminate();
  EXPECT_EQ(nullptr, device_.loopback_recorder_for_testing());
}

TEST_F(AudioDeviceIOSTest, SteadyCallbacksAllocateNothing) {
  device_.Initialize();
  device_.StartPlayout();
  device_.StartRecording();
  device_.FlushWorkThreadForTesting();
  // The callbacks as the audio thread makes them, here on the test thread
  // so that the counter sees them; the first ones size the buffers.
  std::vector<int16_t> in(480 * 2, 100);
  std::vector<int16_t> out(480 * 2);
  auto run = [&] {
    device_.OnRecorderDataAvailable(48000, 2, in.data(), in.size() * 2);
    device_.OnMorePlayoutDataNeeded(48000, 2, out.size() * 2, out.data());
  };
  for (int i = 0; i < 5; ++i)
    run();
  device_.FlushWorkThreadForTesting();
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 20; ++i)
    run();
  EXPECT_EQ(0, counter.total());
  EXPECT_EQ(1000, out.back());
}

}  // namespace
}  // namespace audio
}  // namespace mavel
