/*
 * Drives AudioDeviceIOS against simulated audio hardware, audio session, microphone permission and
 * app state, and checks the live units, modes, routes, engine calls and observer events that
 * result. Device calls take effect on its work thread and observer calls are posted to the test's
 * own task runner, so a test drains the first, then the second, before it looks; Events() does
 * both. The hardware clock is stepped by the test except in the last one, where it runs freely.
 * The simulated platform is shared by the whole process, so the fixture and the table-driven tests
 * put it back between cases.
 */
#include "audio/device/ios/audio_device_ios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_preprocessor.h"
#include "audio/device/ios/zyc_audio_session.h"
#include "base/functional/bind.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_state.h"
#include "testing/allocation_counter.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace audio {
namespace audio_device_ios_test {
namespace {

using zy_shim::VirtualAudioHardware;

// Counts the capture blocks and plays a constant.
class FakePreprocessor : public AudioPreprocessor {
 public:
  void Reset() override {}
  void RecordedFrameIsAvailable(AudioFrame* frame) override {
    // Keeps the format of the latest block, while recorded counts them all. The format is stored
    // before the count goes up, so a reader that sees the new count also finds a format.
    rate = frame->GetSampleRate();
    channels = frame->GetChannels();
    ++recorded;
  }
  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override {
    // Samples over all channels: 20 ms of stereo at 48000 Hz is 48000 * 20 / 1000 * 2 = 1920.
    const int samples = sample_rate * duration_ms / 1000 * channels;
    int16_t* s = static_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i)
      s[i] = 1000;
    ++pulls;
    // The result is in bytes, two for each 16-bit sample: 3840 for those 1920 samples.
    return samples * 2;
  }

  // Atomic because the callbacks write these on the audio thread while the test thread reads them.
  std::atomic<int> rate{0};
  std::atomic<int> channels{0};
  std::atomic<int> recorded{0};
  std::atomic<int> pulls{0};
};

using AbnormalEventCallback =
    std::function<void(ZyAbnormalEvent, const std::string&)>;

// Blocks until a task posted now has run on the main queue, by which time the tasks queued before
// it have run too. Waiting here from the main queue itself would block the queue that has to run
// the task.
void FlushMainQueue() {
  std::promise<void> done;
  // Capturing the local promise by reference is fine because the wait below keeps it alive until
  // the task has set it.
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([&done] { done.set_value(); }));
  done.get_future().wait();
}

// Counts the abnormal events broadcast on the main queue.
class AbnormalEvents {
 public:
  // Subscribes on the main queue and waits for it, so an event raised right after construction is
  // already counted. Create this before the device call whose events are to be counted.
  AbnormalEvents() : owner_(std::make_shared<int>(0)) {
    std::weak_ptr<void> owner = owner_;
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([this, owner, &done] {
          core::SubscribeEvent(
              core::NotificationId::kAudioAbnormalEvent, std::string(),
              core::Location(__FILE__, __LINE__), owner,
              AbnormalEventCallback(
                  [this](ZyAbnormalEvent event, const std::string&) {
                    // The callback runs on the main queue and count() on the test thread, so the
                    // map needs the lock.
                    std::lock_guard<std::mutex> lock(mutex_);
                    counts_[event]++;
                  }));
          done.set_value();
        }));
    done.get_future().wait();
  }
  // Waits until the subscription is gone, because the callback uses this object's mutex and map.
  // Without the wait a late event could reach members already destroyed.
  ~AbnormalEvents() {
    std::weak_ptr<void> owner = owner_;
    std::promise<void> done;
    core::GetMainQueue()->ForceAsync(
        FROM_HERE, std::function<void()>([owner, &done] {
          core::NotificationCenter::GetInstance()->UnsubscribeEvent(
              core::NotificationId::kAudioAbnormalEvent, std::string(), owner);
          done.set_value();
        }));
    done.get_future().wait();
  }
  // Flushes before taking the lock: the callback needs the same mutex, so flushing with it held
  // could wait forever. An event never seen reads as 0, since the map creates the missing entry.
  int count(ZyAbnormalEvent event) {
    FlushMainQueue();
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[event];
  }

 private:
  // The number it holds is never read. The pointer identifies the subscription, and the same weak
  // pointer is handed in again to unsubscribe.
  std::shared_ptr<int> owner_;
  std::mutex mutex_;
  std::map<int, int> counts_;
};

// Notes each observer call as one short line.
class RecordingObserver : public AudioDevice::StateObserver {
 public:
  // Needs no lock: it is filled when the test runs the observer's task runner, and read on that
  // same thread.
  std::vector<std::string> events;

  void OnAudioError(ZyMavelError e, const AudioEventMsg& m) override {
    // The message is dropped, so a test compares the code alone, as in "error -1317"; warnings and
    // restarts keep their message.
    Add("error " + std::to_string(e));
  }
  void OnAudioWarning(ZyMavelWarning w, const AudioEventMsg& m) override {
    Add("warning " + std::to_string(w) + " " + m.message);
  }
  void OnAudioCaptureStarted(const AudioEventMsg&) override {
    Add("capture started");
  }
  void OnAudioCaptureStopped(const AudioEventMsg&) override {
    Add("capture stopped");
  }
  void OnAudioPlayoutStarted(const AudioEventMsg&) override {
    Add("playout started");
  }
  void OnAudioPlayoutStopped(const AudioEventMsg&) override {
    Add("playout stopped");
  }
  void OnAudioCaptureParamsChanged(const AudioMetadata&) override {
    Add("capture params");
  }
  void OnAudioPlayoutParamsChanged(const AudioMetadata&) override {
    Add("playout params");
  }
  void OnAudioDeviceChanged(const AudioEventMsg&,
                            AudioRouteType from,
                            AudioRouteType to) override {
    // For example "route kWiredHeadset kSpeakerPhone", the old route first.
    Add(std::string("route ") + AudioRouteTypeToString(from) + " " +
        AudioRouteTypeToString(to));
  }
  void OnAudioDeviceVolumeChanged(const AudioEventMsg&, int volume) override {
    Add("volume " + std::to_string(volume));
  }
  void OnAudioSystemVolumeTypeChanged(const AudioEventMsg&,
                                      bool voip) override {
    Add(std::string("volume type ") + (voip ? "voip" : "media"));
  }
  void OnAudioInterrupted(const AudioEventMsg&) override { Add("interrupted"); }
  void OnAudioResumedFromInterruption(const AudioEventMsg&) override {
    Add("resumed");
  }
  void OnAudioRestarted(const AudioEventMsg& m, bool) override {
    Add("restarted " + m.message);
  }
  void OnOtherAudioAppPlayStateChanged(const AudioEventMsg& m) override {
    Add("other app " + m.message);
  }

 private:
  void Add(const std::string& e) { events.push_back(e); }
};

zy_shim::AVAudioSessionRouteDescription Route(const char* input,
                                              const char* output) {
  zy_shim::AVAudioSessionRouteDescription route;
  route.inputs = {input};
  route.outputs = {output};
  return route;
}

class AudioDeviceIOSTest : public ::testing::Test {
 protected:
  // Resets the session and the hardware before anything else, since both are shared instances that
  // an earlier test may have left changed.
  void SetUp() override {
    zy_shim::AVAudioSession::sharedInstance()->Reset();
    hw_->Reset();
    // Periods run when a test calls Step(), which makes the number of callbacks predictable.
    hw_->SetClockMode(VirtualAudioHardware::ClockMode::kStepped);
    hw_->SetInputTone(440, -6);
    // One second of stereo at 48 kHz, the same number of samples that Played() makes room for.
    hw_->SetOutputRing(48000 * 2);
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
    zy_shim::UIApplicationSetApplicationState(
        zy_shim::UIApplicationStateActive);
    device_.AddObserver(&observer_);
  }
  void TearDown() override {
    // Terminates before the hardware is reset, so the device gives up its unit first. Several
    // tests have terminated already, so a second call has to do nothing.
    device_.Terminate();
    // Notices the last steps posted to the observer.
    observer_sequence_.task_runner()->RunUntilIdle();
    // Goes back to granted because the permission outlives the test;
    // DeniedMicrophoneLeavesPlayoutAlone, for one, ends with it denied.
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
    zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio, true);
    hw_->Reset();
  }

  // The played samples of the last periods.
  std::vector<int16_t> Played() {
    // Sized for the whole ring, then cut to the number of samples actually read, so an empty
    // result means nothing was played.
    std::vector<int16_t> out(48000 * 2);
    out.resize(hw_->ReadOutput(out.data(), out.size()));
    return out;
  }

  // The observer calls since the last look, once the posted steps ran.
  std::vector<std::string> Events() {
    // The work thread comes first because its steps are what post the observer calls. Running the
    // observer's task runner earlier would miss them.
    device_.FlushWorkThreadForTesting();
    // A first-frame notice may post one more step.
    device_.FlushWorkThreadForTesting();
    observer_sequence_.task_runner()->RunUntilIdle();
    std::vector<std::string> events;
    // The swap leaves the observer's list empty, so the next look reports what is new since this
    // one.
    events.swap(observer_.events);
    return events;
  }
  // The events without the first-frame notices, which depend on the steps.
  std::vector<std::string> StateEvents() {
    std::vector<std::string> out;
    for (const std::string& e : Events()) {
      // First-frame notices arrive when a callback happens to run, so leaving them in would make
      // exact comparisons depend on timing.
      if (e != "capture started" && e != "playout started")
        out.push_back(e);
    }
    return out;
  }
  // Callers read what the step wrote as soon as this returns, so it relies on the step having
  // finished by then. The assertion leaves this helper only, not the calling test.
  void OnWorkThread(std::function<void()> step) {
    ASSERT_TRUE(device_.RunOnWorkThreadForTesting(mav_base::BindOnce(
        [](std::function<void()> step) { step(); }, std::move(step))));
  }
  // Initializes and lets setup read the app state on the main queue.
  void Initialize() {
    // The order matters: the flush lets the setup step run and queue its read of the app state,
    // and the drain then runs that read. Draining first would find nothing queued.
    device_.Initialize();
    device_.FlushWorkThreadForTesting();
    zy_shim::DispatchMainQueueDrain();
  }

  // Members are destroyed in reverse order, so device_ goes first, while the task runner, observer
  // and preprocessor it uses still exist. Keep it last.
  mav_base::ScopedTestSimpleTaskRunner observer_sequence_;
  RecordingObserver observer_;
  VirtualAudioHardware* const hw_ = VirtualAudioHardware::Get();
  FakePreprocessor preprocessor_;
  AudioDeviceIOS device_{&preprocessor_};
};

using Strings = std::vector<std::string>;

// Covers both sides of the lifetime: starts made before Initialize, and a start made after
// Terminate. Neither may create a unit or leave a wish behind.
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
  // Twelve periods of 10 ms are 120 ms, or six pulls of 20 ms; one fewer is accepted.
  EXPECT_GE(preprocessor_.pulls.load(), 5);
  std::vector<int16_t> played = Played();
  ASSERT_FALSE(played.empty());
  // The last sample is checked, not the first, so silence played before the first pull does not
  // matter. It also shows that the engine's constant arrives unscaled.
  EXPECT_EQ(1000, played.back());
  EXPECT_EQ(0, preprocessor_.recorded.load());

  device_.StopPlayout();
  device_.FlushWorkThreadForTesting();
  EXPECT_FALSE(device_.playing());
  EXPECT_EQ(0, hw_->live_units());
}

// The same device is initialized and terminated for each row, so a row also shows that nothing of
// the previous permission state sticks.
TEST_F(AudioDeviceIOSTest, CaptureFollowsThePermission) {
  struct Case {
    const char* name;
    zy_shim::AVAuthorizationStatus status;
    // Matters for the undetermined rows. The denied row sets it to true and still expects no
    // capture, so a denial must not be overruled by what a request would answer.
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
    // The preprocessor lives through all rows, so the count must start again or an earlier row's
    // blocks would satisfy the check.
    preprocessor_.recorded = 0;
    device_.Initialize();
    device_.StartRecording();
    device_.FlushWorkThreadForTesting();
    // The permission reply is a second step.
    device_.FlushWorkThreadForTesting();
    // Without permission recording() turns false. A start that fails for another reason leaves it
    // true, as FailedCaptureStartWarnsAndStaysWanted shows.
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
  // Both directions share a single unit; a second one here would mean that capture had not joined
  // the one already playing.
  EXPECT_EQ(1, hw_->live_units());
  hw_->Step(3);
  EXPECT_GT(preprocessor_.recorded.load(), 0);

  device_.StopRecording();
  device_.FlushWorkThreadForTesting();
  EXPECT_TRUE(device_.playing());
  EXPECT_EQ(1, hw_->live_units());
  // Taken after capture has stopped, so growth beyond it can come only from playout that went on.
  const int pulls = preprocessor_.pulls.load();
  hw_->Step(3);
  EXPECT_GT(preprocessor_.pulls.load(), pulls);

  // Called with playout still wanted: Terminate itself has to release the unit and clear the
  // state, without a StopPlayout before it.
  device_.Terminate();
  EXPECT_EQ(0, hw_->live_units());
  EXPECT_FALSE(device_.playing());
}

TEST_F(AudioDeviceIOSTest, LoopbackObserversLiveWithTheRecorder) {
  struct CountingObserver : SystemLoopbackObserver {
    void OnLoopbackDataAvailable(AudioFrame*) override { ++frames; }
    int frames = 0;
  } observer;
  // An observer added now is dropped, not kept for later: the first frame after Initialize leaves
  // its count at 0.
  device_.AddLoopbackObserver(&observer);  // ignored: no recorder yet
  EXPECT_EQ(nullptr, device_.loopback_recorder_for_testing());

  device_.Initialize();
  ASSERT_NE(nullptr, device_.loopback_recorder_for_testing());
  AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  // Stands in for the broadcast receiver. Delivery happens inside the call, on this thread, so the
  // counter can be a plain int.
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(0, observer.frames);
  device_.AddLoopbackObserver(&observer);
  // The second add has no effect, since the recorder keeps an observer once; the next frame raises
  // the count to 1 and not to 2.
  device_.AddLoopbackObserver(&observer);
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(1, observer.frames);
  device_.RemoveLoopbackObserver(&observer);
  device_.loopback_recorder_for_testing()->OnAudioFrame(&frame);
  EXPECT_EQ(1, observer.frames);
  device_.Terminate();
  EXPECT_EQ(nullptr, device_.loopback_recorder_for_testing());
}

// Runs a few callbacks to let buffers reach their size, then requires that twenty more make no
// allocation, with and without ear monitoring.
TEST_F(AudioDeviceIOSTest, SteadyCallbacksAllocateNothing) {
  struct Case {
    const char* name;
    const char* output;
    bool ear_monitoring;
  };
  const Case kCases[] = {
      {"speaker", zy_shim::AVAudioSessionPortBuiltInSpeaker, false},
      // Ear monitoring runs on a headset only.
      {"headset with ear monitoring", zy_shim::AVAudioSessionPortHeadphones,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set before Initialize so that the device starts on this route; the second row needs the
    // headset for ear monitoring to run.
    zy_shim::AVAudioSession::sharedInstance()->SetCurrentRoute(
        Route(zy_shim::AVAudioSessionPortBuiltInMic, c.output));
    Initialize();
    device_.SetEarMonitoringEnabled(c.ear_monitoring);
    device_.StartPlayout();
    device_.StartRecording();
    device_.FlushWorkThreadForTesting();
    // The callbacks as the audio thread makes them, here on the test thread
    // so that the counter sees them; the first ones size the buffers.
    std::vector<int16_t> in(480 * 2, 100);
    // 480 frames of stereo are 960 samples, 10 ms at 48 kHz. The callbacks take the length in
    // bytes, hence size() * 2 = 1920.
    std::vector<int16_t> out(480 * 2);
    // The hardware is not stepped in this test, so these direct calls do not overlap with
    // callbacks from the unit.
    auto run = [&] {
      device_.OnRecorderDataAvailable(48000, 2, in.data(), in.size() * 2);
      device_.OnMorePlayoutDataNeeded(48000, 2, out.size() * 2, out.data());
    };
    for (int i = 0; i < 5; ++i)
      run();
    // Lets steps posted by the first callbacks, such as the first-frame notices, finish before
    // counting begins.
    device_.FlushWorkThreadForTesting();
    {
      mav_testing::ScopedAllocationCounter counter;
      for (int i = 0; i < 20; ++i)
        run();
      EXPECT_EQ(0, counter.total());
    }
    // With ear monitoring off, the output has to be the engine's constant alone. With it on, the
    // test makes no claim about the samples.
    if (!c.ear_monitoring) {
      EXPECT_EQ(1000, out.back());
    }
    device_.Terminate();
  }
}

TEST_F(AudioDeviceIOSTest, StartsAndStopsTwiceChangeNothing) {
  Initialize();
  device_.StartPlayout();
  device_.StartPlayout();
  device_.StartRecording();
  device_.StartRecording();
  // StateEvents() also drains the work thread, so the state read below is final without a separate
  // flush.
  EXPECT_EQ(Strings(), StateEvents());
  EXPECT_EQ(1, hw_->live_units());
  EXPECT_TRUE(device_.playing() && device_.recording());
  device_.StopRecording();
  device_.StopRecording();
  device_.StopPlayout();
  device_.StopPlayout();
  // Each direction reports its stop once although it was asked twice.
  EXPECT_EQ(Strings({"capture stopped", "playout stopped"}), StateEvents());
  EXPECT_EQ(0, hw_->live_units());
  // The watchdog must not outlive the last running direction.
  EXPECT_FALSE(device_.watchdog_running_for_testing());
}

TEST_F(AudioDeviceIOSTest, DeniedMicrophoneLeavesPlayoutAlone) {
  AbnormalEvents abnormal;
  Initialize();
  device_.StartPlayout();
  // Denied after playout has been asked for, so that the refusal meets a device already in use.
  zy_shim::SetAVCaptureDeviceAuthorizationStatus(
      zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusDenied);
  device_.StartRecording();
  // The error is the whole list: playout is neither stopped nor restarted by the refusal.
  EXPECT_EQ(Strings({"error -1317"}), StateEvents());
  EXPECT_EQ(1, abnormal.count(kZyAbnormalEventNoMicPermission));
  EXPECT_TRUE(device_.playing());
  EXPECT_FALSE(device_.recording());
  EXPECT_EQ(1, hw_->live_units());
}

TEST_F(AudioDeviceIOSTest, FailedCaptureStartWarnsAndStaysWanted) {
  AbnormalEvents abnormal;
  Initialize();
  // Makes setting the session category fail, which the capture start needs. With no playout
  // running, no unit may be left afterwards.
  zy_shim::AVAudioSession::sharedInstance()->SetSetterFailure(
      zy_shim::AVAudioSessionSetter::kSetCategory, -50, 1);
  device_.StartRecording();
  const Strings events = StateEvents();
  ASSERT_EQ(1u, events.size());
  // Compares the beginning only, because the message may go on with details of the failure.
  EXPECT_EQ(0u, events[0].find("warning 1204 AudioDevice: start capture "
                               "device failed."))
      << events[0];
  EXPECT_EQ(1, abnormal.count(kZyAbnormalEventCaptureStartFailed));
  // recording() tells what is wanted, not what runs: it is true here although there is no live
  // unit.
  EXPECT_TRUE(device_.recording());
  EXPECT_EQ(0, hw_->live_units());
}

// The rows build on each other, each starting from the state the previous one left, so they cannot
// be reordered or run alone.
TEST_F(AudioDeviceIOSTest, TheUnitIsRecreatedWhenTheModeOrDirectionChanges) {
  struct Step {
    const char* name;
    std::function<void(AudioDevice*)> run;
    bool voip;
    Strings events;
  };
  // Traced through: automatic type gives media for playout alone and voice once capture joins. The
  // media type holds the unit in media while capture goes on, and automatic brings voice back.
  // Stopping capture returns it to media, and the voip type then gives voice with playout alone. A
  // volume type event appears where the type was set, not where capture changed the mode.
  const Step kSteps[] = {
      {"playout alone is media",
       [](AudioDevice* d) { d->StartPlayout(); },
       false,
       {}},
      {"capture brings voice",
       [](AudioDevice* d) { d->StartRecording(); },
       true,
       {}},
      {"media volume type",
       [](AudioDevice* d) { d->SetSystemVolumeType(kSystemVolumeTypeMedia); },
       false,
       {"volume type media"}},
      {"same type again",
       [](AudioDevice* d) { d->SetSystemVolumeType(kSystemVolumeTypeMedia); },
       false,
       {}},
      {"auto with capture",
       [](AudioDevice* d) { d->SetSystemVolumeType(kSystemVolumeTypeAuto); },
       true,
       {"volume type voip"}},
      {"capture stops",
       [](AudioDevice* d) { d->StopRecording(); },
       false,
       {"capture stopped"}},
      {"voip volume type while playing",
       [](AudioDevice* d) { d->SetSystemVolumeType(kSystemVolumeTypeVoip); },
       true,
       {"volume type voip"}},
  };
  Initialize();
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.run(&device_);
    EXPECT_EQ(step.events, StateEvents());
    // Still one after a change of mode: the old unit must be gone once its replacement exists.
    EXPECT_EQ(1, hw_->live_units());
    EXPECT_EQ(step.voip, device_.unit_voip_for_testing());
  }
}

TEST_F(AudioDeviceIOSTest, RestartsPassTheGateOnceInTwoSeconds) {
  Initialize();
  device_.Restart();  // nothing runs: passes the gate, restarts nothing
  EXPECT_EQ(Strings({"restarted AudioDevice: restart play device. "}),
            StateEvents());
  // The call passed the gate but restarted no capture, so there is no DSP state to reset.
  EXPECT_FALSE(device_.CheckAndResetDspState());

  // The first Restart() has used up the gate of device_ for two seconds. A second device has its
  // own gate and can be restarted at once.
  AudioDeviceIOS fresh(&preprocessor_);
  fresh.AddObserver(&observer_);
  fresh.Initialize();
  fresh.StartRecording();
  fresh.FlushWorkThreadForTesting();
  fresh.Restart();
  fresh.Restart();  // refused: no event
  // The restart may post further work, so one flush could return too early.
  fresh.FlushWorkThreadForTesting();
  fresh.FlushWorkThreadForTesting();
  observer_sequence_.task_runner()->RunUntilIdle();
  Strings restarts;
  // Picks out the restarts, because first-frame or other notices may stand between them.
  for (const std::string& e : observer_.events) {
    if (e.rfind("restarted", 0) == 0)
      restarts.push_back(e);
  }
  EXPECT_EQ(Strings({"restarted AudioDevice: restart capture device. "}),
            restarts);
  // Reading clears the flag: the capture restart sets it, the first call returns true and the next
  // one false.
  EXPECT_TRUE(fresh.CheckAndResetDspState());
  EXPECT_FALSE(fresh.CheckAndResetDspState());
  EXPECT_EQ(1, hw_->live_units());
  fresh.Terminate();
  // The observer is shared with device_, so the events of the local device are dropped before
  // teardown.
  observer_.events.clear();
}

TEST_F(AudioDeviceIOSTest, OnlyReceiverAndSpeakerAreTakenAsPlayRoutes) {
  struct Case {
    AudioRouteType route;
    AudioRouteType preferred;
  };
  // All rows run on one device, so a refused route must leave the previous choice. The second row
  // shows that the device refuses a headset before it gets to PreferredPlayRoute, which would
  // store it as no choice and give the speaker instead of the receiver.
  const Case kCases[] = {
      {kAudioRouteEarPhone, kAudioRouteEarPhone},
      {kAudioRouteWiredHeadset, kAudioRouteEarPhone},  // refused
      {kAudioRouteSpeakerPhone, kAudioRouteSpeakerPhone},
      {kAudioRouteBluetoothHeadset, kAudioRouteSpeakerPhone},  // refused
  };
  Initialize();
  for (const Case& c : kCases) {
    SCOPED_TRACE(AudioRouteTypeToString(c.route));
    device_.SetPlayRoute(c.route);
    device_.FlushWorkThreadForTesting();
    EXPECT_EQ(c.preferred, device_.preferred_route_for_testing());
  }
}

TEST_F(AudioDeviceIOSTest, LowLatencyChangeRestartsOnlyWhileCapturing) {
  Initialize();
  device_.StartPlayout();
  device_.SetLowLatencyModeEnabled(true);
  EXPECT_EQ(Strings(), StateEvents());
  // With playout alone the setting is taken over without a restart, so the status changes while
  // the event list stays empty.
  EXPECT_TRUE(device_.GetCurrentStatus().low_latency);
  device_.StartRecording();
  device_.SetLowLatencyModeEnabled(true);  // unchanged
  EXPECT_EQ(Strings(), StateEvents());
  // Now capture runs and the value really changes, the two conditions for a restart.
  device_.SetLowLatencyModeEnabled(false);
  EXPECT_EQ(Strings({"restarted AudioDevice: restart capture device. "}),
            StateEvents());
  EXPECT_FALSE(device_.GetCurrentStatus().low_latency);
}

// A factor of 1 is what remains when none is accepted. Forced voip ignores both the factor 3 and
// the inactivation that come with it. A factor of 5 is refused by itself, while the inactivation
// beside it still applies.
TEST_F(AudioDeviceIOSTest, ServerConfigForcingVoipSkipsTheRest) {
  struct Case {
    const char* name;
    int force_voip;
    int factor;
    int want_factor;
    bool want_inactivate;
  };
  const Case kCases[] = {
      {"forced voip", 2, 3, 1, false},
      {"factor and inactivation", 0, 3, 3, true},
      {"factor out of range", 0, 5, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Initialize();
    ServerAudioConfig config;
    config.ios.force_voip_when_capture_only = c.force_voip;
    config.ios.audiounit_iobuffer_duration_factor = c.factor;
    config.ios.enable_inactivate_audio_session = true;
    device_.SetServerConfig(config);
    bool inactivate = false;
    // Asked on the work thread, behind the step queued by SetServerConfig, so the answer reflects
    // the new configuration.
    OnWorkThread([&] {
      inactivate = device_.session_manager_for_testing()
                       ->isInactivateAudioSessionEnabled();
    });
    // The third row expects 1 right after the second has set 3, so the earlier factor must not
    // carry over.
    EXPECT_EQ(c.want_factor, device_.io_buffer_factor_for_testing());
    EXPECT_EQ(c.want_inactivate, inactivate);
    device_.Terminate();
  }
}

TEST_F(AudioDeviceIOSTest, CaptureFormatFollowsQualityAndMode) {
  struct Case {
    const char* name;
    AudioDeviceSystemVolumeType type;
    int rate;
  };
  const Case kCases[] = {
      {"voip", kSystemVolumeTypeVoip, 16000},
      {"media", kSystemVolumeTypeMedia, 44100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Initialize();
    // Asks for 44100 Hz stereo in both rows. Voip mode still captures at 16000 Hz, media mode
    // takes the requested rate, and both deliver mono.
    device_.SetAudioQualityParams({44100, 2});
    device_.SetSystemVolumeType(c.type);
    device_.StartRecording();
    device_.FlushWorkThreadForTesting();
    // Cleared so that the rate checked comes from this row; a value still 0 would mean that no
    // block arrived.
    preprocessor_.rate = 0;
    hw_->Step(10);
    EXPECT_EQ(c.rate, preprocessor_.rate.load());
    EXPECT_EQ(1, preprocessor_.channels.load());
    device_.Terminate();
  }
}

TEST_F(AudioDeviceIOSTest, DirectEarMonitoringCallsNeedTheEarMonitoring) {
  // Outside Initialize..Terminate there is nothing to forward to.
  device_.SetEarMonitoringVolume(80);
  device_.SetEarMonitoringPitch(1.5f);
  device_.SetEarMonitoringReverbType(static_cast<AudioReverbType>(1));
  device_.SetEarMonitoringEnabled(true);
  EXPECT_EQ(nullptr, device_.ear_monitoring_for_testing());
  Initialize();
  ASSERT_NE(nullptr, device_.ear_monitoring_for_testing());
  device_.SetEarMonitoringEnabled(true);
  device_.SetEarMonitoringVolume(80);
  device_.FlushWorkThreadForTesting();
  EXPECT_TRUE(device_.ear_monitoring_for_testing()->IsEnabled());
  device_.Terminate();
  // After Terminate the object is gone again, so this call must find nothing to forward to and do
  // nothing.
  device_.SetEarMonitoringVolume(80);
  EXPECT_EQ(nullptr, device_.ear_monitoring_for_testing());
}

// Session events.

TEST_F(AudioDeviceIOSTest, InterruptionEndResumesOrReportsTheFailedRestart) {
  struct Case {
    const char* name;
    bool play;
    bool should_resume;
    bool restart_fails;
    // What is reported, whether the device still counts as interrupted, and how many units are
    // left. Without permission to resume, the unit is kept and the interruption stays open; a
    // failed restart also leaves it open, but with no unit.
    Strings events;
    bool interrupted_after;
    int units_after;
  };
  const Case kCases[] = {
      {"playing", true, true, false, {"interrupted", "resumed"}, false, 1},
      {"idle", false, true, false, {"interrupted", "resumed"}, false, 0},
      {"no resume", true, false, false, {"interrupted"}, true, 1},
      {"restart fails",
       true,
       true,
       true,
       {"interrupted",
        "restarted AudioDevice: restart capture device failed because of "
        "resuming from interruption. system error:-50. "},
       true,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Initialize();
    if (c.play)
      device_.StartPlayout();
    // Discards what starting up reported, so the comparison below sees the interruption alone.
    Events();
    zy_shim::AVAudioSessionInjectInterruptionBegan(
        zy_shim::AVAudioSessionInterruptionReasonDefault);
    device_.FlushWorkThreadForTesting();
    EXPECT_TRUE(device_.interrupted_for_testing());
    if (c.restart_fails) {
      // A category that differs, so the restart must set it, and fails to.
      zy_shim::AVAudioSession::sharedInstance()->setCategory(
          zy_shim::AVAudioSessionCategoryAmbient, nullptr);
      // Armed after the test's own setCategory call, which would otherwise be the one to fail.
      zy_shim::AVAudioSession::sharedInstance()->SetSetterFailure(
          zy_shim::AVAudioSessionSetter::kSetCategory, -50, 1);
    }
    zy_shim::AVAudioSessionInjectInterruptionEnded(c.should_resume);
    EXPECT_EQ(c.events, StateEvents());
    EXPECT_EQ(c.interrupted_after, device_.interrupted_for_testing());
    EXPECT_EQ(c.units_after, hw_->live_units());
    device_.Terminate();
    // Puts back the category and the injected failure after the device has let go, so the next row
    // starts clean.
    zy_shim::AVAudioSession::sharedInstance()->Reset();
  }
}

TEST_F(AudioDeviceIOSTest, UnpluggingTheHeadsetInMediaModeSwitchesToVoip) {
  zy_shim::AVAudioSession::sharedInstance()->SetCurrentRoute(
      Route(zy_shim::AVAudioSessionPortHeadsetMic,
            zy_shim::AVAudioSessionPortHeadphones));
  Initialize();
  device_.SetHasRemoteStream(true);
  device_.StartPlayout();
  device_.StartRecording();
  Events();
  // These two are the premise: capture on a wired headset runs in media mode. Were it voice
  // already, the unplugging could not show a switch, so the test stops here.
  ASSERT_EQ(kAudioRouteWiredHeadset, device_.preferred_route_for_testing());
  ASSERT_FALSE(device_.unit_voip_for_testing());

  zy_shim::AVAudioSessionInjectRouteChange(
      zy_shim::AVAudioSessionRouteChangeReasonOldDeviceUnavailable,
      Route(zy_shim::AVAudioSessionPortBuiltInMic,
            zy_shim::AVAudioSessionPortBuiltInSpeaker));
  // The volume type is reported before the route, so the unit's mode is settled when observers
  // learn of the new output.
  EXPECT_EQ(Strings({"volume type voip", "route kWiredHeadset kSpeakerPhone"}),
            StateEvents());
  EXPECT_TRUE(device_.unit_voip_for_testing());
  EXPECT_EQ(1, hw_->live_units());
}

TEST_F(AudioDeviceIOSTest, RouteChangesThatOnlyLog) {
  struct Case {
    const char* name;
    zy_shim::AVAudioSessionRouteChangeReason reason;
    const char* input;
    const char* output;
  };
  const Case kCases[] = {
      {"route configuration change",
       zy_shim::AVAudioSessionRouteChangeReasonRouteConfigurationChange,
       zy_shim::AVAudioSessionPortBuiltInMic,
       zy_shim::AVAudioSessionPortHeadphones},
      {"input only", zy_shim::AVAudioSessionRouteChangeReasonNewDeviceAvailable,
       zy_shim::AVAudioSessionPortHeadsetMic, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Initialize();
    device_.StartPlayout();
    device_.StartRecording();
    Events();
    // A row without an output changes the input alone, so the current output is read from the
    // session and injected again unchanged.
    const std::string output = c.output
                                   ? c.output
                                   : zy_shim::AVAudioSession::sharedInstance()
                                         ->currentRoute()
                                         .outputs.at(0);
    zy_shim::AVAudioSessionInjectRouteChange(c.reason,
                                             Route(c.input, output.c_str()));
    // The changes must not reach observers at all, and both directions go on in the one unit.
    EXPECT_EQ(Strings(), StateEvents());
    EXPECT_EQ(1, hw_->live_units());
    device_.Terminate();
    zy_shim::AVAudioSession::sharedInstance()->Reset();
  }
}

TEST_F(AudioDeviceIOSTest, CategoryChangeTakesPlayAndRecordBack) {
  struct Case {
    const char* name;
    bool app_takes_the_session;
    const char* category_after;
  };
  const Case kCases[] = {
      {"the device drives the session", false,
       zy_shim::AVAudioSessionCategoryPlayAndRecord},
      {"the app drives the session", true,
       zy_shim::AVAudioSessionCategoryAmbient},
  };
  // Takes no call: each goes on to the platform, but its presence tells
  // the device that the app drives the session.
  struct AppDelegate : ZyCAudioSessionDelegate {};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The session takes the delegate as a weak pointer, so this variable keeps it alive for the
    // whole row.
    auto app = std::make_shared<AppDelegate>();
    Initialize();
    device_.StartRecording();
    device_.FlushWorkThreadForTesting();
    if (c.app_takes_the_session)
      ZyCAudioSession::sharedInstance()->setDelegate(app);
    zy_shim::AVAudioSession* session =
        zy_shim::AVAudioSession::sharedInstance();
    // Puts a foreign category in place, then announces it as a category change. The device answers
    // by setting PlayAndRecord again, unless a delegate shows that the app is in charge, in which
    // case Ambient stays.
    session->setCategory(zy_shim::AVAudioSessionCategoryAmbient, nullptr);
    zy_shim::AVAudioSessionInjectRouteChange(
        zy_shim::AVAudioSessionRouteChangeReasonCategoryChange,
        Route(zy_shim::AVAudioSessionPortBuiltInMic,
              zy_shim::AVAudioSessionPortBuiltInReceiver));
    device_.FlushWorkThreadForTesting();
    EXPECT_EQ(c.category_after, session->category());
    // The empty pointer removes the delegate from the shared session; left in place, it would turn
    // later rows and tests into app-driven ones.
    ZyCAudioSession::sharedInstance()->setDelegate(
        std::weak_ptr<ZyCAudioSessionDelegate>());
    device_.Terminate();
    session->Reset();
  }
}

TEST_F(AudioDeviceIOSTest, VolumeAndOtherAppsReachTheObservers) {
  Initialize();
  device_.StartPlayout();
  Events();
  // The volume is reported as a whole percentage, cut and not rounded: 0.999 gives 99.
  zy_shim::AVAudioSession::sharedInstance()->SetOutputVolume(0.999f);
  zy_shim::AVAudioSession::sharedInstance()->SetOtherAudioPlaying(true);
  // Calls the timer's handler directly instead of waiting for the next tick.
  OnWorkThread([&] { device_.session_manager_for_testing()->onTimer(); });
  // The volume comes from the session's notification, the other app from
  // the work thread's timer: either may reach the observers first.
  std::vector<std::string> events = StateEvents();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(Strings({"other app AudioDevice: other app start "
                     "playing(iOS)",
                     "volume 99"}),
            events);
}

TEST_F(AudioDeviceIOSTest, DeadUnitReports) {
  struct Case {
    const char* name;
    bool interrupted;
    bool background;
    int reports;
    int restarts;
    int abnormal;
  };
  // An interruption in the background explains a silent unit, so there is a warning but no restart
  // and no abnormal event. In the foreground the same report brings all three. Two quick reports
  // give two warnings and two abnormal events but one restart, since the second is refused by the
  // two-second gate.
  const Case kCases[] = {
      {"interrupted in the background", true, true, 1, 0, 0},
      {"interrupted in the foreground", true, false, 1, 1, 1},
      {"two reports within 2 s", false, false, 2, 1, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AbnormalEvents abnormal;
    // Has to precede Initialize, because setup reads the app state when the main queue is drained
    // below.
    zy_shim::UIApplicationSetApplicationState(
        c.background ? zy_shim::UIApplicationStateBackground
                     : zy_shim::UIApplicationStateActive);
    // A new device for each row, so the gate closed by one row's restart cannot hold back the
    // next.
    AudioDeviceIOS device(&preprocessor_);
    device.AddObserver(&observer_);
    device.Initialize();
    device.FlushWorkThreadForTesting();
    zy_shim::DispatchMainQueueDrain();
    device.StartPlayout();
    if (c.interrupted) {
      device.RunOnWorkThreadForTesting(mav_base::BindOnce(
          [](AudioDeviceIOS* d) {
            d->OnAudioSessionInterruptionBegin(kInterruptionReasonUnknown);
          },
          mav_base::Unretained(&device)));
    }
    for (int i = 0; i < c.reports; ++i) {
      device.RunOnWorkThreadForTesting(mav_base::BindOnce(
          [](AudioDeviceIOS* d) { d->OnAudioUnitIsAbnormal(); },
          mav_base::Unretained(&device)));
    }
    // Also makes the unretained pointers above valid: the steps have run before the local device
    // goes out of scope.
    device.FlushWorkThreadForTesting();
    observer_sequence_.task_runner()->RunUntilIdle();
    int warnings = 0;
    int restarts = 0;
    for (const std::string& e : observer_.events) {
      if (e ==
          "warning 1205 AudioDevice: may be a problem with the audio "
          "playback device. ")
        ++warnings;
      if (e.rfind("restarted", 0) == 0)
        ++restarts;
    }
    // Whatever Terminate still posts is left for the next row, which counts nothing but warnings
    // and restarts.
    observer_.events.clear();
    EXPECT_EQ(c.reports, warnings);
    EXPECT_EQ(c.restarts, restarts);
    EXPECT_EQ(c.abnormal, abnormal.count(kZyAbnormalEventAudioUnitDead));
    device.Terminate();
  }
}

// Session notifications from other threads while the unit runs on its own
// clock and the timer ticks.
TEST_F(AudioDeviceIOSTest, SessionEventsFromOtherThreadsWhileRunning) {
  // Replaces the stepped clock of SetUp, so that callbacks run alongside the events injected
  // below.
  hw_->SetClockMode(VirtualAudioHardware::ClockMode::kFast);
  Initialize();
  device_.StartPlayout();
  device_.StartRecording();
  device_.FlushWorkThreadForTesting();
  std::thread routes([] {
    // Even rounds unplug to the built-in ports and odd rounds plug in the headset; the last one, i
    // = 9, leaves the headset connected.
    for (int i = 0; i < 10; ++i) {
      zy_shim::AVAudioSessionInjectRouteChange(
          i % 2 ? zy_shim::AVAudioSessionRouteChangeReasonNewDeviceAvailable
                : zy_shim::AVAudioSessionRouteChangeReasonOldDeviceUnavailable,
          i % 2 ? Route(zy_shim::AVAudioSessionPortHeadsetMic,
                        zy_shim::AVAudioSessionPortHeadphones)
                : Route(zy_shim::AVAudioSessionPortBuiltInMic,
                        zy_shim::AVAudioSessionPortBuiltInSpeaker));
    }
  });
  std::thread interruptions([] {
    for (int i = 0; i < 5; ++i) {
      // No reason is given here. Each beginning is paired with an ending that allows resuming, so
      // the device is not left interrupted.
      zy_shim::AVAudioSessionInjectInterruptionBegan(std::nullopt);
      zy_shim::AVAudioSession::sharedInstance()->SetOutputVolume(i * 0.2f);
      zy_shim::AVAudioSessionInjectInterruptionEnded(true);
    }
  });
  // Adds calls from the test thread to the contention. Their results depend on timing and are
  // ignored.
  for (int i = 0; i < 5; ++i) {
    device_.SetHasRemoteStream(i % 2);
    device_.GetCurrentStatus();
    device_.CheckAndResetDspState();
  }
  // Joined before the flush, so that the steps posted by both threads are already queued when the
  // work thread is drained.
  routes.join();
  interruptions.join();
  device_.FlushWorkThreadForTesting();
  // However the events interleaved, both directions must still be wanted and share exactly one
  // unit.
  EXPECT_TRUE(device_.playing());
  EXPECT_TRUE(device_.recording());
  EXPECT_EQ(1, hw_->live_units());
  device_.Terminate();
  EXPECT_EQ(0, hw_->live_units());
}

}  // namespace
}  // namespace audio_device_ios_test
}  // namespace audio
}  // namespace mavel
