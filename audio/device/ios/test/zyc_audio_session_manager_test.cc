/*
 * Checks the manager between the app and the platform audio session: it applies a wanted
 * configuration by setting what differs, and turns notifications, timer ticks and orientation
 * changes into delegate reports. Setter calls go down through ZyCAudioSession, where a counting
 * delegate records them, to the AVAudioSession shim, whose state and injected failures the tests
 * control. Events come up from a notification center owned by the fixture and end in a recording
 * delegate. Tests that need the timer or the app state run setup first and drain the main queue.
 */
#include "audio/device/ios/zyc_audio_session_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/ios/zyc_audio_session.h"
#include "audio/device/ios/zyc_audio_session_manager_delegate_adapter.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_application_state.h"
#include "shims/uikit/ui_device.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace audio {
namespace zyc_audio_session_manager_test {
namespace {

using zy_shim::AVAudioSession;
using zy_shim::NSError;

constexpr char kPlayAndRecord[] = "AVAudioSessionCategoryPlayAndRecord";
constexpr char kPlayback[] = "AVAudioSessionCategoryPlayback";
constexpr char kVoiceChat[] = "AVAudioSessionModeVoiceChat";
constexpr char kDefault[] = "AVAudioSessionModeDefault";

// Records every takeover call and leaves it to the platform, unless told to
// handle setMode the way older systems do: the mode is set and the options
// are gone.
class CountingSessionDelegate : public ZyCAudioSessionDelegate {
 public:
  Result setActiveWithOptions(bool active,
                              unsigned long options,
                              NSError*) override {
    // Carries the arguments too: "setActive 0 1" is a deactivation with option 1, which on iOS
    // tells other apps that they may resume.
    calls.push_back("setActive " + std::to_string(active) + " " +
                    std::to_string(options));
    // No value means the call was not handled and goes on to the platform. True means it was
    // handled, and false means it failed with the error filled in, as FailSecond does further
    // down.
    return std::nullopt;
  }
  Result setMode(const std::string& mode, NSError*) override {
    calls.push_back("setMode");
    if (!mode_resets_options)
      return std::nullopt;
    // Goes to the platform directly and not through ZyCAudioSession, so this category call is not
    // recorded and does not come back into the delegate.
    AVAudioSession* p = AVAudioSession::sharedInstance();
    p->setCategory(p->category(), mode, 0, nullptr);
    return true;
  }
  Result setCategory(const std::string&, NSError*) override {
    calls.push_back("setCategory");
    return std::nullopt;
  }
  Result setCategoryWithOptions(const std::string&,
                                unsigned long,
                                NSError*) override {
    calls.push_back("setCategoryWithOptions");
    return std::nullopt;
  }
  Result setCategoryModeOptions(const std::string&,
                                const std::string&,
                                unsigned long,
                                NSError*) override {
    calls.push_back("setCategoryModeOptions");
    return std::nullopt;
  }
  Result setPreferredIOBufferDuration(double, NSError*) override {
    calls.push_back("setPreferredIOBufferDuration");
    return std::nullopt;
  }
  Result setPreferredSampleRate(double, NSError*) override {
    calls.push_back("setPreferredSampleRate");
    return std::nullopt;
  }

  bool mode_resets_options = false;
  std::vector<std::string> calls;
};

// What the manager reports, as text, from any thread.
class RecordingDelegate : public ZyCAudioSessionManagerDelegate {
 public:
  void audioSessionDidBeginInterruption(
      AVAudioSession*,
      std::optional<uint64_t> reason) override {
    // An interruption without a reason prints as "none", which keeps it apart from reason 0.
    Add("begin " + (reason ? std::to_string(*reason) : std::string("none")));
  }
  void audioSessionDidEndInterruption(AVAudioSession*,
                                      bool should_resume) override {
    Add("end " + std::to_string(should_resume));
  }
  void audioSessionDidChangeRoute(
      AVAudioSession*,
      uint64_t reason,
      const zy_shim::AVAudioSessionRouteDescription* previous) override {
    // Only the first output of the previous route is named. It is copied into the text at once, so
    // the route pointer is not needed after the call; a null or empty route prints "none".
    Add("route " + std::to_string(reason) + " " +
        (previous && !previous->outputs.empty() ? previous->outputs[0]
                                                : std::string("none")));
  }
  void audioSessionMediaServerTerminated(AVAudioSession*) override {
    Add("lost");
  }
  void audioSessionMediaServerReset(AVAudioSession*) override { Add("reset"); }
  void audioSessionDidChangeOutputVolume(AVAudioSession*,
                                         int32_t volume) override {
    Add("volume " + std::to_string(volume));
  }
  void audioSessionDidChangeOtherAppPlayoutState(AVAudioSession*,
                                                 bool playing) override {
    Add("other " + std::to_string(playing));
  }
  void deviceOrientationDidChange() override { Add("orientation"); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The return value is built while the lock is still held, and the list is left empty, so the
    // next check sees only what arrived since this one.
    return std::move(events_);
  }
  // Lets a test wait for an event without taking it.
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  void Add(std::string event) {
    // Timer reports come in on the manager's own queue while the test thread reads the list.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ZyCAudioSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_->Reset();
    zy_shim::UIApplicationResetStateForTesting();
    // The manager reads the orientation at setup, so each test starts from portrait whatever the
    // one before it did.
    zy_shim::UIDeviceSetOrientation(zy_shim::UIDeviceOrientationPortrait);
    ZyCAudioSession::sharedInstance()->setDelegate(session_delegate_);
    manager_->setDelegate(recorder_);
  }
  void TearDown() override {
    // The manager goes first, while its delegate and the platform are still in place. The main
    // queue is drained after that, so blocks it posted run now and not during the next test.
    manager_.reset();
    // The session object is shared, so the counting delegate has to come off again or later tests
    // would keep calling it.
    ZyCAudioSession::sharedInstance()->setDelegate({});
    zy_shim::DispatchMainQueueDrain();
    platform_->Reset();
    zy_shim::UIApplicationResetStateForTesting();
  }

  // setup, with the app-state read it posts to the main queue run.
  void SetUpManager() {
    manager_->setup();
    zy_shim::DispatchMainQueueDrain();
  }

  // Makes the platform session hold `config` exactly.
  void Hold(const ZyCAudioSessionConfig& config) {
    // Written to the platform directly, so none of this appears among the recorded calls, and a
    // later applyConfig sees only the differences the test adds.
    platform_->setCategory(config.category, config.mode, config.categoryOptions,
                           nullptr);
    platform_->setPreferredSampleRate(config.sampleRate, nullptr);
    platform_->setPreferredIOBufferDuration(config.ioBufferDuration, nullptr);
  }

  AVAudioSession* platform_ = AVAudioSession::sharedInstance();
  // Declared before the manager, which is given its address, so that it is destroyed after it.
  zy_shim::NSNotificationCenter center_;
  std::shared_ptr<CountingSessionDelegate> session_delegate_ =
      std::make_shared<CountingSessionDelegate>();
  std::shared_ptr<RecordingDelegate> recorder_ =
      std::make_shared<RecordingDelegate>();
  std::shared_ptr<ZyCAudioSessionManager> manager_ =
      ZyCAudioSessionManager::Create(&center_);
};

TEST_F(ZyCAudioSessionManagerTest, StartsAsTheAppAndTheSessionAre) {
  EXPECT_TRUE(manager_->isStereoCaptureInFront());
  EXPECT_FALSE(manager_->isInactivateAudioSessionEnabled());
  // The volume is kept in whole percent and cut off, not rounded: 0.999 becomes 99.
  platform_->SetOutputVolume(0.999f);
  platform_->SetOtherAudioPlaying(true);
  zy_shim::UIDeviceSetOrientation(zy_shim::UIDeviceOrientationLandscapeLeft);
  SetUpManager();
  EXPECT_TRUE(manager_->isAppActive());
  EXPECT_EQ(99, manager_->outputVolume());
  EXPECT_TRUE(manager_->isOtherAppPlaying());
  EXPECT_EQ(zy_shim::AVAudioStereoOrientationLandscapeLeft,
            manager_->currentStereoOrientation());
  // Setup takes the current volume, other-app state and orientation as its baseline and does not
  // report them as changes.
  EXPECT_TRUE(recorder_->Take().empty());

  // Before 14.0 the orientation is not read.
  auto old = ZyCAudioSessionManager::Create(&center_);
  zy_shim::SetAVAudioSessionSystemVersion("13.7");
  zy_shim::UIApplicationSetApplicationState(
      zy_shim::UIApplicationStateBackground);
  old->setup();
  zy_shim::DispatchMainQueueDrain();
  // 0 is the platform's value for no stereo orientation. The device is still in landscape left, so
  // a manager that had read it would hold 4.
  EXPECT_EQ(0, old->currentStereoOrientation());
  EXPECT_FALSE(old->isAppActive());
}

TEST_F(ZyCAudioSessionManagerTest, ApplySetsOnlyWhatDiffers) {
  AudioSessionFactors voip;
  voip.preferred_route = kAudioRouteSpeakerPhone;
  voip.voip_enabled = true;
  voip.recording = true;
  // Works out to play-and-record, voice chat, options 0x6D, 48000 Hz and 0.02 s, the values the
  // tweaks below depart from.
  const ZyCAudioSessionConfig wanted =
      ZyCAudioSessionConfig::configWithFactors(voip, "iPhone14,2");
  struct Case {
    const char* name;
    // With deactivation enabled applyConfig deactivates the session even when nothing else has to
    // change, so that row expects the setActive call alone.
    bool inactivate;
    // Runs after Hold and moves the platform away from the wanted state, so the expected calls are
    // exactly those needed to undo it.
    void (*tweak)(AVAudioSession*);
    std::vector<std::string> calls;
  } const kCases[] = {
      {"matching", false, [](AVAudioSession*) {}, {}},
      {"matching, deactivation on",
       true,
       [](AVAudioSession*) {},
       {"setActive 0 1"}},
      {"other mode",
       false,
       [](AVAudioSession* p) {
         // A difference in the mode alone, or in the options alone, is settled by the one call
         // that sets category, mode and options together.
         p->setCategory(kPlayAndRecord, kDefault, 0x6D, nullptr);
       },
       {"setCategoryModeOptions"}},
      {"other options",
       false,
       [](AVAudioSession* p) {
         p->setCategory(kPlayAndRecord, kVoiceChat, 0x4, nullptr);
       },
       {"setCategoryModeOptions"}},
      {"other rate",
       false,
       [](AVAudioSession* p) { p->setPreferredSampleRate(44100, nullptr); },
       {"setPreferredSampleRate"}},
      {"duration within 10 us",
       false,
       [](AVAudioSession* p) {
         // 0.020009 is 9 us away from the wanted 0.02 and counts as equal, so no call is made. The
         // next row is 100 us away and is set again.
         p->setPreferredIOBufferDuration(0.020009, nullptr);
       },
       {}},
      {"other duration",
       false,
       [](AVAudioSession* p) {
         p->setPreferredIOBufferDuration(0.0201, nullptr);
       },
       {"setPreferredIOBufferDuration"}},
      {"everything",
       false,
       [](AVAudioSession* p) {
         // When all differ the order is fixed: the category first, then the sample rate, then the
         // buffer duration.
         p->setCategory(kPlayback, kDefault, 1, nullptr);
         p->setPreferredSampleRate(16000, nullptr);
         p->setPreferredIOBufferDuration(0.04, nullptr);
       },
       {"setCategoryModeOptions", "setPreferredSampleRate",
        "setPreferredIOBufferDuration"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Hold(wanted);
    c.tweak(platform_);
    // The input channels are set every time, straight on the platform.
    platform_->setPreferredInputNumberOfChannels(2, nullptr);
    manager_->enableInactivateAudioSession(c.inactivate);
    session_delegate_->calls.clear();
    const SystemError result = manager_->applyConfig(wanted);
    EXPECT_EQ(0, result.code);
    EXPECT_EQ("", result.message);
    EXPECT_EQ(c.calls, session_delegate_->calls);
    EXPECT_EQ(1, platform_->preferredInputNumberOfChannels());
    EXPECT_EQ(wanted.category, platform_->category());
    EXPECT_EQ(wanted.mode, platform_->mode());
    EXPECT_EQ(wanted.categoryOptions, platform_->categoryOptions());
    EXPECT_EQ(48000, platform_->preferredSampleRate());
  }
}

TEST_F(ZyCAudioSessionManagerTest, ApplyFailsOnlyWithTheCategory) {
  // Mode, duration and rate are all moved away from the reset platform's values, so the setters
  // for them are really called and can fail.
  ZyCAudioSessionConfig wanted;
  wanted.mode = kVoiceChat;
  wanted.ioBufferDuration = 0.01;
  wanted.sampleRate = 16000;
  // Three setters fail once, each with its own code, and applyConfig still returns 0. These values
  // are preferences which the hardware may decline, so a refusal does not stop the session from
  // being configured.
  platform_->SetSetterFailure(
      zy_shim::AVAudioSessionSetter::kSetPreferredInputNumberOfChannels, -1, 1);
  platform_->SetSetterFailure(
      zy_shim::AVAudioSessionSetter::kSetPreferredSampleRate, -2, 1);
  platform_->SetSetterFailure(
      zy_shim::AVAudioSessionSetter::kSetPreferredIOBufferDuration, -3, 1);
  EXPECT_EQ(0, manager_->applyConfig(wanted).code);
  EXPECT_EQ(kVoiceChat, platform_->mode());

  platform_->Reset();
  platform_->SetSetterFailure(zy_shim::AVAudioSessionSetter::kSetCategory,
                              561017449, 1);
  session_delegate_->calls.clear();
  const SystemError failed = manager_->applyConfig(wanted);
  // The platform's own error code is passed on unchanged.
  EXPECT_EQ(561017449, failed.code);
  EXPECT_EQ("set audio session cateogry mode options failed", failed.message);
  // Stops there: rate and duration are left alone.
  EXPECT_EQ(std::vector<std::string>{"setCategoryModeOptions"},
            session_delegate_->calls);
  // 48000 is the reset value. A rate step run after the failed category would have made it 16000.
  EXPECT_EQ(48000, platform_->preferredSampleRate());
}

TEST_F(ZyCAudioSessionManagerTest, OlderSystemsChangeCategoryInThreeSteps) {
  // The single call for category, mode and options came with iOS 10, so on 9.3 the manager sets
  // category with options first and the mode after it.
  zy_shim::SetAVAudioSessionSystemVersion("9.3");
  struct Case {
    const char* name;
    // When set, setMode wipes the options. updateCategory then has to see that the live options no
    // longer match and set category with options a second time.
    bool mode_resets_options;
    zy_shim::AVAudioSessionSetter failing;
    // 0 injects no failure, and the setter named in that row is then not used.
    int fail_times;
    std::vector<std::string> calls;
    int64_t code;
    const char* message;
  } const kCases[] = {
      {"category and mode",
       false,
       zy_shim::AVAudioSessionSetter::kSetActive,
       0,
       {"setCategoryWithOptions", "setMode"},
       0,
       ""},
      {"mode reset the options",
       true,
       zy_shim::AVAudioSessionSetter::kSetActive,
       0,
       {"setCategoryWithOptions", "setMode", "setCategoryWithOptions"},
       0,
       ""},
      {"category fails",
       false,
       zy_shim::AVAudioSessionSetter::kSetCategory,
       1,
       {"setCategoryWithOptions"},
       -10,
       "set audio session cateogry with options failed"},
      {"mode fails",
       false,
       zy_shim::AVAudioSessionSetter::kSetMode,
       1,
       {"setCategoryWithOptions", "setMode"},
       -10,
       "set audio session mode failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row starts from playback again; otherwise a row would find the category left by the one
    // before and have nothing to change.
    platform_->setCategory(kPlayback, kDefault, 1, nullptr);
    session_delegate_->mode_resets_options = c.mode_resets_options;
    session_delegate_->calls.clear();
    if (c.fail_times)
      platform_->SetSetterFailure(c.failing, -10, c.fail_times);
    const SystemError result =
        manager_->updateCategory(kPlayAndRecord, kVoiceChat, 0x5);
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.message, result.message);
    EXPECT_EQ(c.calls, session_delegate_->calls);
    // After a failure the session can be left halfway, for example with the new category and the
    // old mode, so its state is compared only on success.
    if (c.code == 0) {
      EXPECT_EQ(kPlayAndRecord, platform_->category());
      EXPECT_EQ(kVoiceChat, platform_->mode());
      EXPECT_EQ(0x5u, platform_->categoryOptions());
    }
  }

  // The second options call failing after a mode that reset them.
  platform_->setCategory(kPlayback, kDefault, 1, nullptr);
  session_delegate_->mode_resets_options = true;
  session_delegate_->calls.clear();
  // The first category call goes through, the re-set fails.
  struct FailSecond : CountingSessionDelegate {
    Result setCategoryWithOptions(const std::string& c,
                                  unsigned long o,
                                  NSError* e) override {
      // Called only to record the call; the result is dropped because the count below decides the
      // outcome.
      CountingSessionDelegate::setCategoryWithOptions(c, o, e);
      // The first call returns no value and goes on to the platform. The second is the repeat
      // after setMode wiped the options, and that one fails.
      if (++count < 2)
        return std::nullopt;
      // The code is set along with the false result, since it is what updateCategory hands back to
      // its caller.
      e->code = -12;
      return false;
    }
    int count = 0;
  };
  auto second = std::make_shared<FailSecond>();
  // This is a new object with its own flag, so wiping the options has to be turned on here again,
  // or the second category call would not happen.
  second->mode_resets_options = true;
  ZyCAudioSession::sharedInstance()->setDelegate(second);
  const SystemError reset =
      manager_->updateCategory(kPlayAndRecord, kVoiceChat, 0x5);
  EXPECT_EQ(-12, reset.code);
  EXPECT_EQ("re-set audio session options failed after setting mode",
            reset.message);
}

TEST_F(ZyCAudioSessionManagerTest, ShorterCategoryUpdatesKeepWhatIsLive) {
  platform_->setCategory(kPlayback, kDefault, 1, nullptr);
  // Three calls that find nothing to change: each returns success and no setter is reached.
  EXPECT_EQ(0, manager_->updateCategory(kPlayback, kDefault).code);
  EXPECT_EQ(0, manager_->updateCategory("").code);
  EXPECT_EQ(0, manager_->updateCategory(kPlayback).code);
  EXPECT_TRUE(session_delegate_->calls.empty());

  // Category and mode keep the live options.
  EXPECT_EQ(0, manager_->updateCategory(kPlayAndRecord, kVoiceChat).code);
  EXPECT_EQ(1u, platform_->categoryOptions());
  EXPECT_EQ(kVoiceChat, platform_->mode());

  platform_->SetSetterFailure(zy_shim::AVAudioSessionSetter::kSetCategory, -7,
                              1);
  const SystemError failed = manager_->updateCategory(kPlayback);
  EXPECT_EQ(-7, failed.code);
  // The message shows which call the one-argument form makes: category with options, leaving the
  // mode out of it.
  EXPECT_EQ("set audio session cateogry with options failed", failed.message);
  // The failure was armed for one call only, so the same request now goes through. A failed update
  // does not block the next.
  EXPECT_EQ(0, manager_->updateCategory(kPlayback).code);
  EXPECT_EQ(kPlayback, platform_->category());
}

TEST_F(ZyCAudioSessionManagerTest, DiagnosticTextNamesWhatDiffers) {
  ZyCAudioSessionConfig voip;
  voip.mode = kVoiceChat;
  voip.categoryOptions = 0x6D;
  struct Case {
    const char* name;
    const char* category;
    const char* mode;
    unsigned long options;
    bool active;
    bool other;
    // 0.1 is printed as 10 and called too low, while 0.2, which is 20, is left out of the text.
    float volume;
    // Each "but need" part appears only where the live value differs from the wanted one. The
    // closing remark follows the live mode: in the last row only the mode is off, and the text
    // already ends with media mode.
    const char* text;
  } const kCases[] = {
      {"as wanted", kPlayAndRecord, kVoiceChat, 0x6D, true, false, 0.5f,
       "category:AVAudioSessionCategoryPlayAndRecord, options:109, "
       "mode:AVAudioSessionModeVoiceChat, hardware sample rate:48000, IO "
       "duration: 0.02, system in VOIP mode"},
      {"all wrong", "AVAudioSessionCategorySoloAmbient", kDefault, 0, false,
       true, 0.1f,
       "category:AVAudioSessionCategorySoloAmbient but need "
       "AVAudioSessionCategoryPlayAndRecord, options:0 but need 109, "
       "mode:AVAudioSessionModeDefault but need AVAudioSessionModeVoiceChat, "
       "hardware sample rate:48000, IO duration: 0.02, APP is in backgroud, "
       "other APP is playing, playout volume[10] is too low, system in media "
       "mode"},
      {"volume 20 is enough", kPlayAndRecord, kDefault, 0x6D, true, false, 0.2f,
       "category:AVAudioSessionCategoryPlayAndRecord, options:109, "
       "mode:AVAudioSessionModeDefault but need AVAudioSessionModeVoiceChat, "
       "hardware sample rate:48000, IO duration: 0.02, system in media mode"},
  };
  SetUpManager();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform_->setCategory(c.category, c.mode, c.options, nullptr);
    platform_->SetOtherAudioPlaying(c.other);
    platform_->SetOutputVolume(c.volume);
    // The text uses the volume and other-app state the manager last read, so a tick is needed to
    // pick up the values set above.
    manager_->onTimer();
    // The app state is learned from notifications, so they are posted on the center this manager
    // listens to.
    if (c.active)
      zy_shim::UIApplicationInjectDidBecomeActive(&center_);
    else
      zy_shim::UIApplicationInjectWillResignActive(&center_);
    EXPECT_EQ(c.text, manager_->categoryToString(voip));
  }
}

TEST_F(ZyCAudioSessionManagerTest, TimerReportsEachChangeOnce) {
  // Set before setup, so 50 is the baseline and the first step, at the same level, reports
  // nothing.
  platform_->SetOutputVolume(0.5f);
  SetUpManager();
  struct Step {
    float volume;
    bool other;
    // Events expected from one tick. A repeated 0.999 gives none, and the last step changes both
    // values, which come as two reports with the volume first.
    std::vector<std::string> events;
  } const kSteps[] = {
      {0.5f, false, {}},   {0.999f, false, {"volume 99"}},
      {0.999f, false, {}}, {0.999f, true, {"other 1"}},
      {0.999f, true, {}},  {0.0f, false, {"volume 0", "other 0"}},
  };
  for (const auto& step : kSteps) {
    platform_->SetOutputVolume(step.volume);
    platform_->SetOtherAudioPlaying(step.other);
    manager_->onTimer();
    EXPECT_EQ(step.events, recorder_->Take());
  }
  EXPECT_EQ(0, manager_->outputVolume());
}

TEST_F(ZyCAudioSessionManagerTest, StatusTimerFiresAtOnceOnItsQueue) {
  // No queue before setup, so no timer.
  manager_->startStatusTimer();
  EXPECT_FALSE(manager_->hasStatusTimer());
  SetUpManager();
  // Changed after setup, so the first tick has a difference from the baseline to report.
  platform_->SetOutputVolume(0.8f);
  manager_->startStatusTimer();
  // Starting twice is allowed: the single stop below is enough to leave no timer.
  manager_->startStatusTimer();
  EXPECT_TRUE(manager_->hasStatusTimer());
  // The tick runs on the manager's queue and not on this thread, so the event is polled for every
  // 2 ms, for at most 500 ms.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (recorder_->Size() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(std::vector<std::string>{"volume 80"}, recorder_->Take());
  manager_->stopStatusTimer();
  EXPECT_FALSE(manager_->hasStatusTimer());
  // Stopping without a timer does nothing, and a start afterwards still works.
  manager_->stopStatusTimer();
  manager_->startStatusTimer();
  EXPECT_TRUE(manager_->hasStatusTimer());
  // Released with the timer running: it is cancelled.
}

TEST_F(ZyCAudioSessionManagerTest, NotificationsBecomeReports) {
  SetUpManager();
  const zy_shim::AVAudioSessionRouteDescription wired{
      {zy_shim::AVAudioSessionPortHeadsetMic},
      {zy_shim::AVAudioSessionPortHeadphones}};
  zy_shim::AVAudioSessionInjectInterruptionBegan(1, &center_);
  zy_shim::AVAudioSessionInjectInterruptionEnded(true, &center_);
  zy_shim::AVAudioSessionInjectInterruptionEnded(false, &center_);
  // The route passed in is the new one. The delegate is given the route that was live before it,
  // so the report reads "route 1 Speaker" and not Headphones.
  zy_shim::AVAudioSessionInjectRouteChange(
      zy_shim::AVAudioSessionRouteChangeReasonNewDeviceAvailable, wired,
      &center_);
  zy_shim::AVAudioSessionInjectMediaServicesWereLost(&center_);
  zy_shim::AVAudioSessionInjectMediaServicesWereReset(&center_);
  // The hint is posted but leaves no entry in the list expected below.
  zy_shim::AVAudioSessionInjectSilenceSecondaryAudioHint(
      zy_shim::AVAudioSessionSilenceSecondaryAudioHintTypeBegin, &center_);
  // Another type of interruption is ignored.
  center_.PostNotificationName(
      zy_shim::AVAudioSessionInterruptionNotification, platform_,
      {{zy_shim::AVAudioSessionInterruptionTypeKey, uint64_t{7}}});
  // Leaving and entering the foreground only flips isAppActive; the delegate is not told.
  zy_shim::UIApplicationInjectWillResignActive(&center_);
  EXPECT_FALSE(manager_->isAppActive());
  zy_shim::UIApplicationInjectDidBecomeActive(&center_);
  EXPECT_TRUE(manager_->isAppActive());
  EXPECT_EQ((std::vector<std::string>{"begin 1", "end 1", "end 0",
                                      "route 1 Speaker", "lost", "reset"}),
            recorder_->Take());

  // Orientation: only a change of the stereo orientation is reported.
  manager_->notifyDeviceOrientationDidChange(
      zy_shim::UIDeviceOrientationFaceUp);
  // Face up counts as portrait, which is what setup read, so it gave no report. Landscape right is
  // a change and gives one, and the repeat after it gives none.
  manager_->notifyDeviceOrientationDidChange(
      zy_shim::UIDeviceOrientationLandscapeRight);
  manager_->notifyDeviceOrientationDidChange(
      zy_shim::UIDeviceOrientationLandscapeRight);
  EXPECT_EQ(std::vector<std::string>{"orientation"}, recorder_->Take());

  // Gone: nothing more is heard.
  manager_.reset();
  // The center outlives the manager, so a registration left behind would be reached by this post.
  zy_shim::AVAudioSessionInjectMediaServicesWereLost(&center_);
  EXPECT_TRUE(recorder_->Take().empty());
}

TEST_F(ZyCAudioSessionManagerTest, StereoOrientationAndDirection) {
  const struct {
    long device;
    // The platform numbers the two landscape values in opposite order, so device 3, landscape
    // left, becomes stereo 4, and device 4 becomes 3. Unknown, face up and face down fall back to
    // portrait, which is 1, and a value outside the device enum gives 0.
    long stereo;
  } kOrientations[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4},
                       {4, 3}, {5, 1}, {6, 1}, {7, 0}};
  for (const auto& o : kOrientations)
    EXPECT_EQ(o.stereo, ZyCAudioSessionManager::transferOrientation(o.device));

  // The result tells whether the direction changed. Front is the starting value, so asking for
  // front changes nothing.
  EXPECT_FALSE(manager_->updateStereoCaptureDirectrion(true));
  EXPECT_TRUE(manager_->updateStereoCaptureDirectrion(false));
  EXPECT_FALSE(manager_->isStereoCaptureInFront());

  zy_shim::UIDeviceSetOrientation(zy_shim::UIDeviceOrientationLandscapeLeft);
  // Reads the device orientation, converts it and asks the platform for the matching input
  // orientation. It returns true only if the platform took it.
  EXPECT_TRUE(manager_->updateStereoOrientation());
  EXPECT_EQ(zy_shim::AVAudioStereoOrientationLandscapeLeft,
            platform_->preferredInputOrientation());
  platform_->SetSetterFailure(
      zy_shim::AVAudioSessionSetter::kSetPreferredInputOrientation, -1, 1);
  // The orientation is the same as in the call before, yet the failure shows, so the setter is
  // called even without a change.
  EXPECT_FALSE(manager_->updateStereoOrientation());
  zy_shim::SetAVAudioSessionSystemVersion("13.0");
  EXPECT_FALSE(manager_->updateStereoOrientation());
}

TEST_F(ZyCAudioSessionManagerTest, StereoCaptureDataSources) {
  using zy_shim::AVAudioSessionDataSourceDescription;
  const std::vector<std::string> kStereo = {
      zy_shim::AVAudioSessionPolarPatternOmnidirectional,
      zy_shim::AVAudioSessionPolarPatternStereo};
  const std::vector<std::string> kMono = {
      zy_shim::AVAudioSessionPolarPatternCardioid};
  // Bottom comes first, faces front and offers stereo, yet Front is the one expected: the location
  // has to be the upper one as well.
  const std::vector<AVAudioSessionDataSourceDescription> sources = {
      {"Bottom", zy_shim::AVAudioSessionLocationLower,
       zy_shim::AVAudioSessionOrientationFront, kStereo, ""},
      {"Front", zy_shim::AVAudioSessionLocationUpper,
       zy_shim::AVAudioSessionOrientationFront, kStereo, ""},
      {"Back", zy_shim::AVAudioSessionLocationUpper,
       zy_shim::AVAudioSessionOrientationBack, kMono, ""},
  };
  // The reset platform has no input data sources, so there is nothing to find.
  EXPECT_FALSE(manager_->findSuitableDatasource());
  platform_->SetPreferredInputDataSources(sources);

  auto front = manager_->findSuitableDatasource();
  ASSERT_TRUE(front);
  EXPECT_EQ("Front", front->dataSourceName);
  EXPECT_TRUE(manager_->setStereoCaptureWithDatasource(*front));
  EXPECT_EQ("Front", platform_->preferredInputDataSource());
  // Index 1 is Front. The pattern has to arrive in the platform's own entry and not just in the
  // description that was returned.
  EXPECT_EQ(zy_shim::AVAudioSessionPolarPatternStereo,
            platform_->preferredInputDataSources()[1].preferredPolarPattern);

  manager_->updateStereoCaptureDirectrion(false);
  // The search goes by location and orientation and does not look at the patterns. Back is
  // therefore found although it offers only cardioid, and is turned down in the next step.
  auto back = manager_->findSuitableDatasource();
  ASSERT_TRUE(back);
  EXPECT_EQ("Back", back->dataSourceName);
  // No stereo pattern there.
  EXPECT_FALSE(manager_->setStereoCaptureWithDatasource(*back));
  // A refused source leaves the earlier choice in place.
  EXPECT_EQ("Front", platform_->preferredInputDataSource());

  struct Case {
    const char* name;
    const char* version;
    // The setter made to fail. The old-system row is refused because of its version, so the setter
    // it names has no part in the result.
    zy_shim::AVAudioSessionSetter failing;
  } const kFailures[] = {
      {"pattern", "17.0",
       zy_shim::AVAudioSessionSetter::kSetPreferredPolarPattern},
      {"source", "17.0",
       zy_shim::AVAudioSessionSetter::kSetPreferredDataSource},
      {"old system", "13.7", zy_shim::AVAudioSessionSetter::kSetActive},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    zy_shim::SetAVAudioSessionSystemVersion(c.version);
    platform_->SetSetterFailure(c.failing, -1, 1);
    // Bottom does offer stereo, so the refusal here comes from the injected failure or the version
    // and not from its patterns.
    EXPECT_FALSE(manager_->setStereoCaptureWithDatasource(sources[0]));
    // Takes back a failure that was not used up, as in the old-system row, where it would
    // otherwise hit some later call.
    platform_->SetSetterFailure(c.failing, 0, 0);
  }
  EXPECT_EQ("Front", platform_->preferredInputDataSource());
}

// The manager's flags and volume are written by notification threads and
// the timer queue while the work thread reads them for its event texts.
TEST_F(ZyCAudioSessionManagerTest, SharedStateAcrossThreads) {
  SetUpManager();
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  struct CountingObserver : AudioSessionObserver {
    void OnAudioSessionInterruptionBegin(InterruptionReason) override { ++n; }
    void OnAudioSessionInterruptionEnd(bool) override { ++n; }
    void OnAudioSessionRouteChange(
        const AudioSessionRouteChangeDetail&) override {
      ++n;
    }
    void onAudioSessionMediaServerTerminated() override { ++n; }
    void onAudioSessionMediaServerReset() override { ++n; }
    void OnAudioSessionOutputVolumeChanged(int) override { ++n; }
    void OnAudioSessionOtherAppPlayoutStateChanged(bool) override { ++n; }
    void OnDeviceOrientationDidChange() override { ++n; }
    // A plain int is enough: the adapter posts to the runner, and only the test thread runs it, so
    // the callbacks all happen on one thread.
    int n = 0;
  } observer;
  auto adapter = std::make_shared<ZyCAudioSessionManagerDelegateAdapter>(
      &observer, runner);
  manager_->setDelegate(adapter);
  // The real timer ticks on its own queue alongside the onTimer calls made from a thread below.
  manager_->startStatusTimer();

  constexpr int kRounds = 200;
  std::thread session_events([&] {
    for (int i = 0; i < kRounds; ++i) {
      zy_shim::AVAudioSessionInjectInterruptionBegan(0, &center_);
      zy_shim::AVAudioSessionInjectInterruptionEnded(true, &center_);
    }
  });
  std::thread app_events([&] {
    for (int i = 0; i < kRounds; ++i) {
      zy_shim::UIApplicationInjectWillResignActive(&center_);
      zy_shim::UIApplicationInjectDidBecomeActive(&center_);
    }
  });
  std::thread system([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Volume and other-app state keep moving, so the ticks have changes to write and report
      // while the test thread reads.
      platform_->SetOutputVolume((i % 100) / 100.0f);
      platform_->SetOtherAudioPlaying(i % 2);
      manager_->onTimer();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    const std::string text =
        manager_->categoryToString(ZyCAudioSessionConfig());
    // The rest of the text depends on timing, but it ends with a VOIP or media remark in either
    // case.
    EXPECT_NE(std::string::npos, text.find("system in"));
    // The test thread writes state of its own in each round, so it takes part as a writer as well
    // as a reader.
    manager_->enableInactivateAudioSession(i % 2);
    manager_->updateStereoCaptureDirectrion(i % 2);
    runner->RunUntilIdle();
  }
  // Joined before the last RunUntilIdle, so that everything these threads posted is counted.
  session_events.join();
  app_events.join();
  system.join();
  manager_->stopStatusTimer();
  runner->RunUntilIdle();
  // Each of the 200 rounds posts a begin and an end, which makes at least 400 calls. Volume and
  // other-app reports come on top, in a number that varies with timing.
  EXPECT_GE(observer.n, 2 * kRounds);
  // The observer lives on this stack while the manager lasts until TearDown, so the adapter that
  // points to it is detached here.
  manager_->setDelegate({});
}

}  // namespace
}  // namespace zyc_audio_session_manager_test
}  // namespace audio
}  // namespace mavel
