/*
 * Checks the state AVAudioSession keeps: its defaults, its setters, scripted setter failures, and
 * use from two threads. The tests work on the one shared instance and therefore depend on Reset,
 * which restores the defaults and the system version, to stay independent of each other. Failures
 * are scripted per setter with a status and a count, and are used up by the calls that follow.
 */
#include "shims/avfoundation/av_audio_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zy_shim {
namespace {

class AVAudioSessionTest : public testing::Test {
 protected:
  void SetUp() override { session_->Reset(); }
  void TearDown() override { session_->Reset(); }

  AVAudioSession* session_ = AVAudioSession::sharedInstance();
};

// The other tests lean on these values: a setter test proves something only when it asks for a
// value that differs from the default listed here.
TEST_F(AVAudioSessionTest, StartsWithThePlatformDefaults) {
  EXPECT_EQ(AVAudioSessionCategorySoloAmbient, session_->category());
  EXPECT_EQ(AVAudioSessionModeDefault, session_->mode());
  EXPECT_EQ(0u, session_->categoryOptions());
  EXPECT_EQ(48000, session_->sampleRate());
  EXPECT_DOUBLE_EQ(0.02, session_->IOBufferDuration());
  EXPECT_EQ(1, session_->inputNumberOfChannels());
  EXPECT_FLOAT_EQ(0.5f, session_->inputGain());
  EXPECT_FALSE(session_->isOtherAudioPlaying());
  EXPECT_EQ("17.0", AVAudioSessionSystemVersion());
  const auto route = session_->currentRoute();
  ASSERT_EQ(1u, route.outputs.size());
  EXPECT_EQ(AVAudioSessionPortBuiltInSpeaker, route.outputs[0]);
}

TEST_F(AVAudioSessionTest, ScriptedFailuresChangeNothing) {
  // One row per setter. `set` makes the call and `changed` tells whether the new value can be read
  // back. Both are plain function pointers, so the lambdas cannot capture and get the session as
  // an argument.
  struct Case {
    const char* name;
    AVAudioSessionSetter setter;
    bool (*set)(AVAudioSession*, long*);
    bool (*changed)(AVAudioSession*);
  } const kCases[] = {
      {"category", AVAudioSessionSetter::kSetCategory,
       [](AVAudioSession* s, long* e) {
         // One call sets category, mode and options together, so the check after success looks at
         // all three.
         return s->setCategory(AVAudioSessionCategoryPlayAndRecord,
                               AVAudioSessionModeVoiceChat, 8, e);
       },
       [](AVAudioSession* s) {
         return s->category() == AVAudioSessionCategoryPlayAndRecord &&
                s->mode() == AVAudioSessionModeVoiceChat &&
                s->categoryOptions() == 8;
       }},
      {"rate", AVAudioSessionSetter::kSetPreferredSampleRate,
       [](AVAudioSession* s, long* e) {
         return s->setPreferredSampleRate(16000, e);
       },
       [](AVAudioSession* s) { return s->sampleRate() == 16000; }},
      {"duration", AVAudioSessionSetter::kSetPreferredIOBufferDuration,
       [](AVAudioSession* s, long* e) {
         // The value is compared exactly afterwards, so the session has to give back the same
         // double, without rounding it to a buffer size.
         return s->setPreferredIOBufferDuration(0.01, e);
       },
       [](AVAudioSession* s) { return s->IOBufferDuration() == 0.01; }},
      {"channels", AVAudioSessionSetter::kSetPreferredInputNumberOfChannels,
       [](AVAudioSession* s, long* e) {
         return s->setPreferredInputNumberOfChannels(2, e);
       },
       [](AVAudioSession* s) { return s->inputNumberOfChannels() == 2; }},
      {"gain", AVAudioSessionSetter::kSetInputGain,
       [](AVAudioSession* s, long* e) { return s->setInputGain(0.7f, e); },
       [](AVAudioSession* s) { return s->inputGain() == 0.7f; }},
      {"active", AVAudioSessionSetter::kSetActive,
       [](AVAudioSession* s, long* e) { return s->setActive(true, e); },
       [](AVAudioSession* s) { return s->isActive(); }},
      {"override", AVAudioSessionSetter::kOverrideOutputAudioPort,
       [](AVAudioSession* s, long* e) {
         return s->overrideOutputAudioPort(AVAudioSessionPortOverrideNone, e);
       },
       [](AVAudioSession* s) {
         // The route starts at the built-in speaker, so even an override of "none" makes a visible
         // change here: the output moves to the receiver.
         return s->currentRoute().outputs[0] ==
                AVAudioSessionPortBuiltInReceiver;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rows share the session, so each starts again from the defaults; otherwise a value set by
    // an earlier row could count as a change in a later one.
    session_->Reset();
    // With a count of 2, the first two calls fail with this status and leave the value alone. The
    // third call, after the loop, has to succeed and take effect.
    session_->SetSetterFailure(c.setter, 560030580, 2);
    for (int i = 0; i < 2; ++i) {
      long error = 0;
      EXPECT_FALSE(c.set(session_, &error));
      EXPECT_EQ(560030580, error);
      EXPECT_FALSE(c.changed(session_));
    }
    long error = 0;
    EXPECT_TRUE(c.set(session_, &error));
    EXPECT_EQ(0, error);
    EXPECT_TRUE(c.changed(session_));
  }
}

TEST_F(AVAudioSessionTest, SystemSideAndVersionAreSettable) {
  session_->SetOutputVolume(0.8f);
  session_->SetOtherAudioPlaying(true);
  session_->SetCurrentRoute(
      {{AVAudioSessionPortHeadsetMic}, {AVAudioSessionPortHeadphones}});
  // The version is set through a free function and not through the session, yet Reset restores it
  // as well, as the last check shows.
  SetAVAudioSessionSystemVersion("13.3");
  EXPECT_FLOAT_EQ(0.8f, session_->outputVolume());
  EXPECT_TRUE(session_->isOtherAudioPlaying());
  EXPECT_EQ(AVAudioSessionPortHeadphones, session_->currentRoute().outputs[0]);
  EXPECT_EQ("13.3", AVAudioSessionSystemVersion());
  session_->Reset();
  EXPECT_EQ("17.0", AVAudioSessionSystemVersion());
}

// The work thread sets while the audio side reads.
TEST_F(AVAudioSessionTest, SettersRaceReaders) {
  // Atomic because the main thread writes it while the reader polls it.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      (void)session_->IOBufferDuration();
      (void)session_->category();
    }
  });
  // The duration alternates between 0.02 for even and 0.01 for odd `i`, and the options run
  // through 0 to 15, so the stored state keeps changing under the reader. Nothing is asserted
  // about the values; a fault would show as a crash or in a race detector.
  for (int i = 0; i < 1000; ++i) {
    session_->setPreferredIOBufferDuration(i % 2 ? 0.01 : 0.02, nullptr);
    session_->setCategory(AVAudioSessionCategoryPlayAndRecord,
                          AVAudioSessionModeVoiceChat, i % 16, nullptr);
  }
  // Has to come before join, since the reader leaves its loop only on this flag.
  done = true;
  reader.join();
}

}  // namespace
}  // namespace zy_shim
