/*
 * Runs the whole engine against virtual iOS audio hardware and checks its lifetime counting, its
 * tracks, custom rendering, capture types and local streams. Device work happens on a work thread,
 * so tests call Flush after a control call and before they read the playing or recording state.
 * Most tests then move audio by stepping the hardware clock by hand; the last one lets the clock
 * run freely against control calls. The hardware and the session are process-wide, so the fixture
 * resets them around the tests.
 */
#include "audio/audio_engine_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/device/ios/audio_device_ios.h"
#include "audio/local_audio_stream_interface.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "testing/console_log_capture.h"

namespace mavel {
namespace audio {
namespace audio_engine_impl_test {
namespace {

using zy_shim::VirtualAudioHardware;

// A track of constant samples: a 1000 found at the output shows that this track reached it with
// its level unchanged.
class ConstantTrack : public AudioTrack {
 public:
  explicit ConstantTrack(int type) : type_(type) {}
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int duration_ms,
                                       AudioFrame* frame) override {
    // Samples over all channels: 48000 Hz, 10 ms and one channel give 48 * 10 * 1 = 480, which
    // SetSize takes as 960 bytes.
    const size_t samples = static_cast<size_t>(
        sample_rate / 1000 * duration_ms * frame->GetChannels());
    frame->SetSize(samples * 2);
    for (size_t i = 0; i < samples; ++i)
      frame->GetMutablePcm()[i] = 1000;
    return AudioFrameInfo::kNormal;
  }
  std::string Id() const override { return "t"; }
  void Mute(bool) override {}
  int GetAudioTrackType() const override { return type_; }

 private:
  // Private, so that code outside cannot delete a track or put one on the stack; references decide
  // its lifetime.
  ~ConstantTrack() override = default;
  const int type_;
};

class CountingObserver : public AudioPreprocessor::Observer {
 public:
  void OnPreprocessedFrame(std::unique_ptr<AudioFrame>) override { ++frames; }
  std::atomic<int> frames{0};

 private:
  ~CountingObserver() override = default;
};

class AudioEngineImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zy_shim::AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    // In stepped mode the tests decide with Step how many periods run, which makes the amount of
    // audio predictable.
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    hw_->SetInputTone(440, -6);
    hw_->SetOutputRing(48000);
  }
  void TearDown() override {
    // The engine goes first, so that its device is gone before the hardware under it is reset.
    engine_.reset();
    hw_->Reset();
  }

  // Null outside Initialize and Terminate, so this and Flush may be used only between the two.
  AudioDeviceIOS* device() {
    return static_cast<AudioDeviceIOS*>(engine_->GetDevice());
  }
  void Flush() { device()->FlushWorkThreadForTesting(); }

  VirtualAudioHardware* const hw_ = VirtualAudioHardware::Get();
  // Built before SetUp resets the hardware; that order works because the engine has no device
  // until Initialize.
  std::unique_ptr<AudioEngineImpl> engine_ =
      std::make_unique<AudioEngineImpl>();
};

TEST_F(AudioEngineImplTest, OnlyTheLastTerminateStopsTheParts) {
  EXPECT_EQ(nullptr, engine_->GetDevice());
  engine_->Initialize();
  AudioDevice* first = engine_->GetDevice();
  ASSERT_NE(nullptr, first);
  engine_->Initialize();
  // A second Initialize only raises the count; the same device object stays, so pointers taken
  // earlier remain good until the matching last Terminate.
  EXPECT_EQ(first, engine_->GetDevice());
  EXPECT_EQ(2, engine_->initialize_count());

  engine_->Terminate();
  EXPECT_EQ(first, engine_->GetDevice());
  engine_->Terminate();
  EXPECT_EQ(nullptr, engine_->GetDevice());
  EXPECT_EQ(nullptr, engine_->GetAudioCallbackInterface());
  EXPECT_EQ(nullptr, engine_->Get3aControlInterface());
  // An unmatched Terminate must leave the count at 0; a count of -1 would make the next Initialize
  // look like no first one.
  engine_->Terminate();  // nothing to match
  EXPECT_EQ(0, engine_->initialize_count());
}

// Before the mend a track after Terminate started a device that was gone.
TEST_F(AudioEngineImplTest, OperationsOutsideTheWindowDoNothingAndWarn) {
  auto track =
      mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kRemoteTrack);
  auto observer = mav_base::MakeRefCounted<CountingObserver>();
  const struct {
    const char* name;
    bool initialize_first;
  } kCases[] = {{"never initialized", false}, {"after Terminate", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.initialize_first) {
      engine_->Initialize();
      engine_->Terminate();
    }
    // Restarted for each case, so the warnings of the first case cannot satisfy the second.
    mav_testing::CaptureConsoleLog();
    engine_->AddTrack(track);
    engine_->RemoveTrack(track);
    EXPECT_FALSE(engine_->AddPreprocessorObserver(
        observer, kAudioCaptureTypeMicrophone, AudioQualityParams()));
    EXPECT_EQ(kAudioCaptureTypeNone,
              engine_->RemovePreprocessorObserver(observer));
    AudioFrame frame;
    engine_->SendCustomAudioData(&frame);
    engine_->SetCustomAudioRenderingEnabled(1, true);
    engine_->GetCustomAudioRenderingFrame(1, &frame);
    engine_->SetPlayoutVolume(50);
    engine_->SetChorusEnable(true);
    engine_->SetServerConfig(ServerAudioConfig());
    engine_->SetAudioQualityParams(AudioQualityParams());
    const std::string log = mav_testing::GetCapturedConsoleLog();
    // RemovePreprocessorObserver, SetChorusEnable and SetAudioQualityParams are called above too,
    // but this list does not require a warning from them.
    for (const char* op :
         {"AddTrack", "RemoveTrack", "AddPreprocessorObserver",
          "SendCustomAudioData", "SetCustomAudioRenderingEnabled",
          "GetCustomAudioRenderingFrame", "SetPlayoutVolume",
          "SetServerConfig"}) {
      EXPECT_NE(
          std::string::npos,
          log.find(std::string(op) + " ignored: the engine is not initialized"))
          << op;
    }
    // Besides warning, the calls must leave nothing behind: no track kept, no audio unit alive, no
    // hold on the reset count.
    EXPECT_EQ(0u, engine_->track_count());
    EXPECT_EQ(0, hw_->live_units());
    EXPECT_EQ(0, engine_->reset_forbid_count());
  }
}

TEST_F(AudioEngineImplTest, TracksDrivePlayoutAndTheResetCount) {
  engine_->Initialize();
  auto remote =
      mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kRemoteTrack);
  auto never_added =
      mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kLocalTrack);
  engine_->AddTrack(remote);
  // The same track again is not counted twice, so one RemoveTrack below is enough to stop playout
  // and bring both counts back to 0.
  engine_->AddTrack(remote);
  Flush();
  EXPECT_EQ(1u, engine_->track_count());
  EXPECT_EQ(1, engine_->reset_forbid_count());
  EXPECT_TRUE(device()->playing());
  hw_->Step(4);
  std::vector<int16_t> out(48000);
  // Cut to the number of samples really read, so that back() is the newest output sample and not
  // buffer filler.
  out.resize(hw_->ReadOutput(out.data(), out.size()));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(1000, out.back());

  // Removing a track that was never added must not lower the reset count held by the other one.
  engine_->RemoveTrack(never_added);
  EXPECT_EQ(1u, engine_->track_count());
  EXPECT_EQ(1, engine_->reset_forbid_count());
  engine_->RemoveTrack(remote);
  Flush();
  EXPECT_EQ(0u, engine_->track_count());
  EXPECT_EQ(0, engine_->reset_forbid_count());
  EXPECT_FALSE(device()->playing());
}

TEST_F(AudioEngineImplTest, CustomRenderingKeepsTheDeviceFromPlaying) {
  engine_->Initialize();
  // Enabled before the track is added, since adding a track is what would otherwise start the
  // device.
  engine_->SetCustomAudioRenderingEnabled(7, true);
  EXPECT_TRUE(engine_->IsCustomAudioRenderingEnabled());
  mav_testing::CaptureConsoleLog();
  engine_->AddTrack(
      mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kLocalTrack));
  Flush();
  EXPECT_NE(std::string::npos,
            mav_testing::GetCapturedConsoleLog().find(
                "Should not start playout when enable custom audio Rendering"));
  EXPECT_FALSE(device()->playing());

  // The app pulls the mix instead.
  AudioFrame frame(960 * 2);
  frame.SetSampleRate(48000);
  frame.SetChannels(1);
  // 960 samples of 2 bytes are 20 ms of mono at 48000 Hz; the rate, channels and size are set
  // before the engine fills the frame.
  frame.SetSize(960 * 2);
  engine_->GetCustomAudioRenderingFrame(7, &frame);
  EXPECT_EQ(1000, reinterpret_cast<const int16_t*>(frame.GetData())[0]);
}

TEST_F(AudioEngineImplTest, CaptureTypesAndStopResults) {
  engine_->Initialize();
  const struct {
    const char* name;
    AudioCaptureType first;
    AudioCaptureType second;
    bool second_accepted;
  } kCases[] = {
      {"microphone twice", kAudioCaptureTypeMicrophone,
       kAudioCaptureTypeMicrophone, true},
      {"custom while microphone", kAudioCaptureTypeMicrophone,
       kAudioCaptureTypeCustom, false},
      {"microphone while custom", kAudioCaptureTypeCustom,
       kAudioCaptureTypeMicrophone, false},
      {"custom twice", kAudioCaptureTypeCustom, kAudioCaptureTypeCustom, false},
  };
  // The cases share one engine, so each has to end with capture type none and the device stopped,
  // or the next would start in the wrong state.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto a = mav_base::MakeRefCounted<CountingObserver>();
    auto b = mav_base::MakeRefCounted<CountingObserver>();
    ASSERT_TRUE(
        engine_->AddPreprocessorObserver(a, c.first, AudioQualityParams()));
    EXPECT_EQ(c.first, engine_->capture_type());
    // Microphone capture can be shared by several observers, custom capture takes just one, and
    // the two never mix. A refused observer leaves the first capture as it was.
    EXPECT_EQ(c.second_accepted, engine_->AddPreprocessorObserver(
                                     b, c.second, AudioQualityParams()));
    Flush();
    // Only microphone capture runs the device; with custom capture it stays idle.
    EXPECT_EQ(c.first == kAudioCaptureTypeMicrophone, device()->recording());
    if (c.second_accepted) {
      // While another observer remains, removal returns none; removing the last one returns the
      // type that has just stopped.
      EXPECT_EQ(kAudioCaptureTypeNone, engine_->RemovePreprocessorObserver(b));
    }
    EXPECT_EQ(c.first, engine_->RemovePreprocessorObserver(a));
    EXPECT_EQ(kAudioCaptureTypeNone, engine_->capture_type());
    Flush();
    EXPECT_FALSE(device()->recording());
  }
}

TEST_F(AudioEngineImplTest, MicrophoneReachesTheLocalStream) {
  class Sink : public LocalAudioStreamInterface::Observer {
   public:
    void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) override {
      rate = frame->GetSampleRate();
      ++frames;
    }
    std::atomic<int> frames{0};
    std::atomic<int> rate{0};
  } sink;
  // The sink above lives outside the inner block, so it outlives the stream that holds its raw
  // pointer.
  engine_->Initialize();
  {
    std::unique_ptr<LocalAudioStreamInterface> stream =
        engine_->CreateLocalStream(nullptr);
    EXPECT_EQ(1, engine_->reset_forbid_count());
    stream->AddObserver(&sink);
    stream->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
    Flush();
    // The first Flush waits for the work already queued, the second for anything that work queued
    // in its turn.
    Flush();
    ASSERT_TRUE(device()->recording());
    hw_->Step(10);
    // Ten periods need to deliver only eight frames, which leaves room for a short start-up delay.
    EXPECT_GE(sink.frames.load(), 8);
    EXPECT_EQ(48000, sink.rate.load());
    EXPECT_EQ(kAudioCaptureTypeMicrophone, stream->UnpublishVoice());
  }
  // The stream held one count against resets for as long as it lived; leaving the block destroyed
  // it and gave the count back.
  EXPECT_EQ(0, engine_->reset_forbid_count());
  EXPECT_GE(engine_->GetStats().capture_energy, 0);
}

// Capture and playout run on the hardware's clock thread (back to back)
// while the control thread changes tracks, volumes and the stream.
TEST_F(AudioEngineImplTest, ControlCallsWhileCaptureAndPlayoutRun) {
  class Sink : public LocalAudioStreamInterface::Observer {
   public:
    void OnLocalAudioFrame(std::unique_ptr<AudioFrame>) override { ++frames; }
    std::atomic<int> frames{0};
  } sink;
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  engine_->Initialize();
  std::unique_ptr<LocalAudioStreamInterface> stream =
      engine_->CreateLocalStream(nullptr);
  stream->AddObserver(&sink);
  stream->PublishVoice(kAudioCaptureTypeMicrophone, AudioQualityParams());
  auto remote =
      mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kRemoteTrack);
  engine_->AddTrack(remote);
  Flush();
  Flush();
  // Each pass adds and removes its own track, so only the remote one is left afterwards. Playout
  // volume climbs from 0 to 147, capture volume falls from 150 to 101, and the last pass, i = 49,
  // leaves the stream unmuted.
  for (int i = 0; i < 50; ++i) {
    auto extra =
        mav_base::MakeRefCounted<ConstantTrack>(AudioTrack::kLocalTrack);
    engine_->AddTrack(extra);
    stream->AddExternalTrack(extra);
    engine_->SetPlayoutVolume(static_cast<uint32_t>(i * 3));
    stream->SetCaptureVolume(150 - i);
    stream->Mute(i % 2 == 0);
    stream->GetVolumeLevel();
    engine_->GetStats();
    stream->RemoveExternalTrack(extra);
    engine_->RemoveTrack(extra);
  }
  // Waits for 20 periods beyond the current count, so frames get through even if the loop finished
  // before the hardware had run much.
  hw_->WaitForPeriods(hw_->periods() + 20);
  EXPECT_GT(sink.frames.load(), 0);
  // Capture and playout are wound down and the stream destroyed while the engine still has its
  // device; Terminate comes last.
  stream->UnpublishVoice();
  engine_->RemoveTrack(remote);
  stream.reset();
  engine_->Terminate();
}

}  // namespace
}  // namespace audio_engine_impl_test
}  // namespace audio
}  // namespace mavel
