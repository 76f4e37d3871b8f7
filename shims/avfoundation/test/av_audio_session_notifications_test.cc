/*
 * Checks which notifications AVAudioSession posts for injected system events, and which user info
 * they carry. The fixture listens on a notification centre of its own and passes it to every
 * inject call; the observers append what they hear to one list, which the tests read straight
 * after the call, so delivery has to happen before the inject function returns. The session is a
 * shared instance, so it is reset before and after each test to keep routes, versions and scripted
 * failures from leaking into the next one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shims/avfoundation/av_audio_session.h"

namespace zy_shim {
namespace {

class AVAudioSessionNotificationsTest : public testing::Test {
 protected:
  void SetUp() override {
    session_->Reset();
    for (const char* name :
         {AVAudioSessionInterruptionNotification,
          AVAudioSessionRouteChangeNotification,
          AVAudioSessionMediaServicesWereLostNotification,
          AVAudioSessionMediaServicesWereResetNotification,
          AVAudioSessionSilenceSecondaryAudioHintNotification}) {
      // The null sender accepts notifications from any object; the tests check the sender
      // themselves where it matters.
      center_.AddObserverForName(
          name, nullptr,
          [this](const NSNotification& n) { heard_.push_back(n); });
    }
  }
  void TearDown() override { session_->Reset(); }

  // The numbers of the last notification, "-" for a missing key.
  std::string Numbers(const std::vector<const char*>& keys) {
    std::string text;
    for (const char* key : keys) {
      uint64_t value = 0;
      text += NSNotificationUserInfoNumber(heard_.back(), key, &value)
                  ? std::to_string(value)
                  : "-";
      text += " ";
    }
    return text;
  }

  AVAudioSession* session_ = AVAudioSession::sharedInstance();
  NSNotificationCenter center_;
  std::vector<NSNotification> heard_;
};

// The cases sit on both sides of two version limits. The reason key appears at 14.5 but not at
// 14.4, and the was-suspended key at 10.3 but not at 10.2. Without a reason both keys are missing
// even on 14.5.
TEST_F(AVAudioSessionNotificationsTest, InterruptionsCarryTheKeysOfTheSystem) {
  const std::vector<const char*> keys = {
      AVAudioSessionInterruptionTypeKey,
      AVAudioSessionInterruptionWasSuspendedKey,
      AVAudioSessionInterruptionReasonKey, AVAudioSessionInterruptionOptionKey};
  struct Case {
    const char* version;
    std::optional<unsigned long> reason;
    const char* numbers;  // type, was suspended, reason, options
  } const kCases[] = {
      {"17.0", AVAudioSessionInterruptionReasonAppWasSuspended, "1 1 1 - "},
      {"14.5", AVAudioSessionInterruptionReasonBuiltInMicMuted, "1 0 2 - "},
      {"14.5", std::nullopt, "1 - - - "},
      {"14.4", AVAudioSessionInterruptionReasonAppWasSuspended, "1 1 - - "},
      {"10.3", AVAudioSessionInterruptionReasonDefault, "1 0 - - "},
      {"10.2", AVAudioSessionInterruptionReasonAppWasSuspended, "1 - - - "},
  };
  // `heard_` is not cleared between the cases; each one looks at the newest entry through back().
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    SetAVAudioSessionSystemVersion(c.version);
    AVAudioSessionInjectInterruptionBegan(c.reason, &center_);
    ASSERT_FALSE(heard_.empty());
    EXPECT_EQ(AVAudioSessionInterruptionNotification, heard_.back().name);
    EXPECT_EQ(session_, heard_.back().object);
    EXPECT_EQ(c.numbers, Numbers(keys));
  }
  // The end of an interruption has type 0 and carries the options key in both cases: 1 when the
  // flag is true and 0, not a missing key, when it is false. These calls still run under the
  // version of the last case, 10.2.
  AVAudioSessionInjectInterruptionEnded(true, &center_);
  EXPECT_EQ("0 - - 1 ", Numbers(keys));
  AVAudioSessionInjectInterruptionEnded(false, &center_);
  EXPECT_EQ("0 - - 0 ", Numbers(keys));
  EXPECT_NE(std::string::npos,
            NSNotificationDescription(heard_.back())
                .find("AVAudioSessionInterruptionTypeKey = 0;"));
}

TEST_F(AVAudioSessionNotificationsTest, RouteChangesMoveTheRoute) {
  // The first list holds the inputs and the second the outputs.
  const AVAudioSessionRouteDescription wired{{AVAudioSessionPortHeadsetMic},
                                             {AVAudioSessionPortHeadphones}};
  AVAudioSessionInjectRouteChange(
      AVAudioSessionRouteChangeReasonNewDeviceAvailable, wired, &center_);
  // The session already reports the new route, while the notification carries the one that was
  // replaced.
  EXPECT_EQ(wired.outputs, session_->currentRoute().outputs);
  ASSERT_EQ(1u, heard_.size());
  EXPECT_EQ(AVAudioSessionRouteChangeNotification, heard_[0].name);
  EXPECT_EQ("1 ", Numbers({AVAudioSessionRouteChangeReasonKey}));
  // This refers into `heard_[0]`, so no further notification may be injected while it is in use:
  // growing the vector could move the element.
  const auto& previous =
      heard_[0].user_info.at(AVAudioSessionRouteChangePreviousRouteKey);
  // The pointer form of any_cast returns null for another type instead of throwing, so a wrong
  // payload fails the assertion below.
  const auto* route = std::any_cast<AVAudioSessionRouteDescription>(&previous);
  ASSERT_NE(nullptr, route);
  EXPECT_EQ(
      "<AVAudioSessionRouteDescription: inputs = (MicrophoneBuiltIn); outputs "
      "= (Speaker)>",
      route->description());
}

TEST_F(AVAudioSessionNotificationsTest, MediaServicesAndTheSecondaryHint) {
  AVAudioSessionInjectMediaServicesWereLost(&center_);
  AVAudioSessionInjectMediaServicesWereReset(&center_);
  AVAudioSessionInjectSilenceSecondaryAudioHint(
      AVAudioSessionSilenceSecondaryAudioHintTypeBegin, &center_);
  // The list keeps the order of posting, so the indices below also check that the loss comes
  // before the reset. Numbers then reads the last entry, the hint.
  ASSERT_EQ(3u, heard_.size());
  EXPECT_EQ(AVAudioSessionMediaServicesWereLostNotification, heard_[0].name);
  EXPECT_EQ(AVAudioSessionMediaServicesWereResetNotification, heard_[1].name);
  EXPECT_TRUE(heard_[1].user_info.empty());
  EXPECT_EQ("1 ", Numbers({AVAudioSessionSilenceSecondaryAudioHintTypeKey}));
}

TEST_F(AVAudioSessionNotificationsTest, TheNewerSettersAndReadings) {
  // This overload takes options and leaves the mode alone. The two-argument form further down puts
  // the options back to 0, and the voice chat mode set in between survives it.
  EXPECT_TRUE(
      session_->setCategory(AVAudioSessionCategoryPlayback, 1, nullptr));
  EXPECT_TRUE(session_->setMode(AVAudioSessionModeVoiceChat, nullptr));
  EXPECT_EQ(1u, session_->categoryOptions());
  EXPECT_TRUE(session_->setCategory(AVAudioSessionCategoryAmbient, nullptr));
  EXPECT_EQ(0u, session_->categoryOptions());
  EXPECT_EQ(AVAudioSessionModeVoiceChat, session_->mode());
  // Two output channels are the state after Reset; the preferred number then takes effect at once.
  EXPECT_EQ(2, session_->outputNumberOfChannels());
  EXPECT_TRUE(session_->setPreferredOutputNumberOfChannels(1, nullptr));
  EXPECT_EQ(1, session_->outputNumberOfChannels());
  EXPECT_TRUE(session_->isInputGainSettable());
  session_->SetInputGainSettable(false);
  EXPECT_FALSE(session_->isInputGainSettable());
  EXPECT_TRUE(session_->setActive(true, 0, nullptr));
  EXPECT_TRUE(session_->setActive(
      false, AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation, nullptr));
  EXPECT_FALSE(session_->isActive());

  // The one source offered is "Front", and stereo is its one polar pattern. That makes "Back" an
  // unknown source and cardioid an unsupported pattern, and both requests are refused.
  session_->SetPreferredInputDataSources({{"Front",
                                           AVAudioSessionLocationUpper,
                                           AVAudioSessionOrientationFront,
                                           {AVAudioSessionPolarPatternStereo},
                                           ""}});
  long bad = 0;
  EXPECT_FALSE(session_->setPreferredInputDataSource("Back", &bad));
  EXPECT_EQ(-50, bad);
  EXPECT_FALSE(session_->setDataSourcePreferredPolarPattern(
      "Front", AVAudioSessionPolarPatternCardioid, &bad));
  EXPECT_TRUE(session_->setDataSourcePreferredPolarPattern(
      "Front", AVAudioSessionPolarPatternStereo, &bad));
  EXPECT_TRUE(session_->setPreferredInputDataSource("Front", &bad));
  EXPECT_EQ("Front", session_->preferredInputDataSource());
  EXPECT_EQ(AVAudioSessionPolarPatternStereo,
            session_->preferredInputDataSources()[0].preferredPolarPattern);

  // One scripted failure with status -5: the next setMode returns false, hands out that status and
  // keeps the earlier mode.
  session_->SetSetterFailure(AVAudioSessionSetter::kSetMode, -5, 1);
  long status = 0;
  EXPECT_FALSE(session_->setMode(AVAudioSessionModeDefault, &status));
  EXPECT_EQ(-5, status);
  EXPECT_EQ(AVAudioSessionModeVoiceChat, session_->mode());
}

}  // namespace
}  // namespace zy_shim
