/*
 * Checks how the audio session hands each setter call first to its delegate and then, if the
 * delegate declines, to the platform session. A table of setters pairs every call with a probe of
 * the platform's state, and one test body runs all rows against a scripted delegate that records
 * what it was asked. The other tests cover a platform failure, the system version needed by the
 * three-part category call, and an input gain that cannot be set. Both sessions are shared
 * instances, so the fixture has to clear delegate and platform state between tests.
 */
#include "audio/device/ios/zyc_audio_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shims/foundation/ns_bundle.h"

namespace mavel {
namespace audio {
namespace {

using zy_shim::AVAudioSession;
using zy_shim::NSError;

// Takes over one call (answering `answer`, with code 77 on failure) and
// leaves the rest to the platform.
class TakeoverDelegate : public ZyCAudioSessionDelegate {
 public:
  // `taken` is compared with the names the overrides pass to Take(). A string that none of them
  // uses, such as "none", gives a delegate that records calls but declines them all.
  explicit TakeoverDelegate(std::string taken, bool answer)
      : taken_(std::move(taken)), answer_(answer) {}

  Result setActive(bool, NSError* e) override { return Take("setActive", e); }
  // The session's overloads of setActive and setCategory reach differently named delegate methods,
  // so each override reports its own name and a call routed to the wrong one shows up in `calls`.
  Result setActiveWithOptions(bool, unsigned long, NSError* e) override {
    return Take("setActiveWithOptions", e);
  }
  Result setMode(const std::string&, NSError* e) override {
    return Take("setMode", e);
  }
  Result setCategory(const std::string&, NSError* e) override {
    return Take("setCategory", e);
  }
  Result setCategoryWithOptions(const std::string&,
                                unsigned long,
                                NSError* e) override {
    return Take("setCategoryWithOptions", e);
  }
  Result setCategoryModeOptions(const std::string&,
                                const std::string&,
                                unsigned long,
                                NSError* e) override {
    return Take("setCategoryModeOptions", e);
  }
  Result setPreferredIOBufferDuration(double, NSError* e) override {
    return Take("setPreferredIOBufferDuration", e);
  }
  Result setPreferredSampleRate(double, NSError* e) override {
    return Take("setPreferredSampleRate", e);
  }
  Result overrideOutputAudioPort(zy_shim::AVAudioSessionPortOverride,
                                 NSError* e) override {
    return Take("overrideOutputAudioPort", e);
  }
  Result setPreferredInput(const std::string&, NSError* e) override {
    return Take("setPreferredInput", e);
  }
  Result setInputGain(float, NSError* e) override {
    return Take("setInputGain", e);
  }

  // Names in call order, declined calls included.
  std::vector<std::string> calls;

 private:
  // An empty result means "not taken" and lets the platform act, while false is a real answer that
  // ends the call. With taken_ "setMode" and answer_ false, setMode gives false and code 77, and
  // setCategory gives an empty result.
  Result Take(const char* name, NSError* error) {
    calls.push_back(name);
    if (taken_ != name)
      return std::nullopt;
    // A successful takeover leaves the error as the caller passed it, which is why the test
    // expects code 0 from a fresh NSError.
    if (!answer_ && error)
      error->code = 77;
    return answer_;
  }

  const std::string taken_;
  const bool answer_;
};

class ZyCAudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_->Reset(); }
  // The delegate and the localized strings outlive a test unless cleared, and would then change
  // the outcome of the next one.
  void TearDown() override {
    session_->setDelegate({});
    platform_->Reset();
    zy_shim::SetMainBundleLocalizedStrings("", {});
  }

  ZyCAudioSession* session_ = ZyCAudioSession::sharedInstance();
  AVAudioSession* platform_ = AVAudioSession::sharedInstance();
};

// One row of the table. `name` must equal the string TakeoverDelegate records for that call, and
// `applied` must be false right after a platform reset; otherwise the check that a taken call left
// the platform alone could not hold.
struct Setter {
  const char* name;
  std::function<bool(ZyCAudioSession*, NSError*)> call;
  // The platform holds what the call set.
  std::function<bool(AVAudioSession*)> applied;
};

std::vector<Setter> Setters() {
  return {
      {"setActive",
       [](ZyCAudioSession* s, NSError* e) { return s->setActive(true, e); },
       [](AVAudioSession* p) { return p->isActive(); }},
      {"setActiveWithOptions",
       [](ZyCAudioSession* s, NSError* e) { return s->setActive(true, 1, e); },
       [](AVAudioSession* p) { return p->isActive(); }},
      {"setMode",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setMode(zy_shim::AVAudioSessionModeVoiceChat, e);
       },
       [](AVAudioSession* p) {
         return p->mode() == zy_shim::AVAudioSessionModeVoiceChat;
       }},
      {"setCategory",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setCategory(zy_shim::AVAudioSessionCategoryPlayback, e);
       },
       [](AVAudioSession* p) {
         return p->category() == zy_shim::AVAudioSessionCategoryPlayback;
       }},
      {"setCategoryWithOptions",
       [](ZyCAudioSession* s, NSError* e) {
         // The probe looks at the options rather than the category, so the row fails if the
         // session drops the options argument.
         return s->setCategory(zy_shim::AVAudioSessionCategoryPlayback, 1, e);
       },
       [](AVAudioSession* p) { return p->categoryOptions() == 1; }},
      {"setCategoryModeOptions",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setCategory(zy_shim::AVAudioSessionCategoryPlayAndRecord,
                               zy_shim::AVAudioSessionModeVoiceChat, 8, e);
       },
       [](AVAudioSession* p) { return p->categoryOptions() == 8; }},
      {"setPreferredIOBufferDuration",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setPreferredIOBufferDuration(0.01, e);
       },
       [](AVAudioSession* p) {
         // Exact comparison works because the same literal is stored and read back without
         // arithmetic.
         return p->preferredIOBufferDuration() == 0.01;
       }},
      {"setPreferredSampleRate",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setPreferredSampleRate(16000, e);
       },
       [](AVAudioSession* p) { return p->preferredSampleRate() == 16000; }},
      {"overrideOutputAudioPort",
       [](ZyCAudioSession* s, NSError* e) {
         return s->overrideOutputAudioPort(
             zy_shim::AVAudioSessionPortOverrideNone, e);
       },
       [](AVAudioSession* p) {
         // Relies on the first output after a reset being something other than the receiver, so
         // that seeing the receiver proves the override arrived.
         return p->currentRoute().outputs[0] ==
                zy_shim::AVAudioSessionPortBuiltInReceiver;
       }},
      {"setPreferredInput",
       [](ZyCAudioSession* s, NSError* e) {
         return s->setPreferredInput(zy_shim::AVAudioSessionPortHeadsetMic, e);
       },
       [](AVAudioSession* p) {
         return p->preferredInput() == zy_shim::AVAudioSessionPortHeadsetMic;
       }},
      {"setInputGain",
       [](ZyCAudioSession* s, NSError* e) { return s->setInputGain(0.7f, e); },
       [](AVAudioSession* p) { return p->inputGain() == 0.7f; }},
  };
}

// Runs four phases for each setter, resetting the platform before each one so that a probe can
// only see what that phase did.
TEST_F(ZyCAudioSessionTest, EachCallGoesToTheDelegateOnlyWhenItTakesIt) {
  for (const Setter& setter : Setters()) {
    SCOPED_TRACE(setter.name);
    // No delegate: the platform.
    platform_->Reset();
    NSError error;
    EXPECT_TRUE(setter.call(session_, &error));
    EXPECT_TRUE(setter.applied(platform_));

    // A delegate that takes another call: still the platform.
    platform_->Reset();
    // Held in a local because the session does not keep its delegate alive; the last phase depends
    // on the same fact.
    auto other = std::make_shared<TakeoverDelegate>("none", false);
    session_->setDelegate(other);
    EXPECT_TRUE(setter.call(session_, &error));
    EXPECT_TRUE(setter.applied(platform_));
    // Comparing the whole list also proves that the delegate was asked exactly once and under no
    // other name.
    EXPECT_EQ(std::vector<std::string>{setter.name}, other->calls);

    // A delegate that takes it: its answer, and the platform untouched.
    for (bool answer : {true, false}) {
      platform_->Reset();
      auto taker = std::make_shared<TakeoverDelegate>(setter.name, answer);
      session_->setDelegate(taker);
      // A fresh error per answer, so code 0 after success is not left over from an earlier call.
      NSError taken;
      EXPECT_EQ(answer, setter.call(session_, &taken));
      EXPECT_EQ(answer ? 0 : 77, taken.code);
      // Holds for both answers: a delegate's false must not fall back to the platform.
      EXPECT_FALSE(setter.applied(platform_));
    }

    // A delegate gone: the platform again.
    platform_->Reset();
    // The only owner is this temporary, which dies at the end of the statement, so delegate() is
    // null afterwards. Had it survived, its false answer would make the next call fail.
    session_->setDelegate(
        std::make_shared<TakeoverDelegate>(setter.name, false));
    EXPECT_EQ(nullptr, session_->delegate());
    EXPECT_TRUE(setter.call(session_, &error));
    EXPECT_TRUE(setter.applied(platform_));
    session_->setDelegate({});
  }
}

// The platform's code must come through unchanged: the scripted -50 is read back as -50.
TEST_F(ZyCAudioSessionTest, PlatformFailuresCarryTheirStatus) {
  platform_->SetSetterFailure(zy_shim::AVAudioSessionSetter::kSetMode, -50, 1);
  NSError error;
  EXPECT_FALSE(session_->setMode(zy_shim::AVAudioSessionModeVoiceChat, &error));
  EXPECT_EQ(-50, error.code);
  EXPECT_EQ(zy_shim::NSOSStatusErrorDomain, error.domain);
  // The scripted failure was one call; a null error is allowed.
  EXPECT_TRUE(session_->setMode(zy_shim::AVAudioSessionModeVoiceChat, nullptr));
}

TEST_F(ZyCAudioSessionTest, TheThreePartCategoryCallNeedsSystemTen) {
  zy_shim::SetAVAudioSessionSystemVersion("9.3");
  NSError error;
  // A marker value: still finding 5 after the call shows that the refusal on the older system
  // leaves the caller's error unwritten.
  error.code = 5;
  EXPECT_FALSE(session_->setCategory(zy_shim::AVAudioSessionCategoryPlayback,
                                     zy_shim::AVAudioSessionModeDefault, 1,
                                     &error));
  EXPECT_EQ(5, error.code);
  // The category a reset leaves, so the refused call did not reach the platform.
  EXPECT_EQ(zy_shim::AVAudioSessionCategorySoloAmbient, platform_->category());

  // Compared as text, "10.0" sorts before "9.3", so this pair of versions also catches a check
  // that does not compare numerically.
  zy_shim::SetAVAudioSessionSystemVersion("10.0");
  EXPECT_TRUE(session_->setCategory(zy_shim::AVAudioSessionCategoryPlayback,
                                    zy_shim::AVAudioSessionModeDefault, 1,
                                    &error));
  EXPECT_EQ(zy_shim::AVAudioSessionCategoryPlayback, platform_->category());
}

TEST_F(ZyCAudioSessionTest, AnUnsettableGainFailsWithTheAppsText) {
  platform_->SetInputGainSettable(false);
  NSError error;
  EXPECT_FALSE(session_->setInputGain(0.7f, &error));
  EXPECT_EQ(-1, error.code);
  EXPECT_EQ(zy_shim::NSCocoaErrorDomain, error.domain);
  // No text for the key: the key itself, as the platform gives.
  EXPECT_EQ("unsettable", error.localizedDescription);
  // The gain is still the value from the reset, not the requested 0.7.
  EXPECT_FLOAT_EQ(0.5f, platform_->inputGain());

  // The text is looked up when the call fails, so strings installed now apply to the next failure.
  // One key fills all three error texts.
  zy_shim::SetMainBundleLocalizedStrings("", {{"unsettable", "fixed gain"}});
  EXPECT_FALSE(session_->setInputGain(0.7f, &error));
  EXPECT_EQ("fixed gain", error.localizedDescription);
  EXPECT_EQ("fixed gain", error.localizedFailureReason);
  EXPECT_EQ("fixed gain", error.localizedRecoverySuggestion);

  // A delegate that takes the call is asked first.
  auto taker = std::make_shared<TakeoverDelegate>("setInputGain", true);
  session_->setDelegate(taker);
  // The gain is still unsettable on the platform, so true can only come from the delegate. Testing
  // settability before asking it would return false here.
  EXPECT_TRUE(session_->setInputGain(0.7f, &error));
}

}  // namespace
}  // namespace audio
}  // namespace mavel
