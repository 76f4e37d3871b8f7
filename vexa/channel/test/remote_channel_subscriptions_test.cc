/*
 * Checks how receive wishes, server pushes and arriving packets turn into channels being added or
 * removed and subscriptions being sent. Most tests are text scripts: a script line gives a time in
 * ms and an event, RemoteSubsScript plays it on a simulated timeline, and RunCases compares the
 * printed lines with an ordered list of expected ones and a list of forbidden ones. Media values
 * in the scripts are hex bits that return in the subscribe lines: 8 goes with stream 1, 1 with
 * stream 2 and 2 with stream 3. Exact times matter, because heartbeats run at whole seconds.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/remote_subs/remote_subs_script.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/internal/user_info.h"

namespace vexa {
namespace {

using mav_testing::RemoteSubsScript;

struct Case {
  const char* name;
  // A plain pointer, so the text must outlive the RunCases call. Strings built inside the braces
  // of such a call do, because temporaries live until the full expression ends.
  const char* script;
  // Lines that must appear, in this order.
  std::vector<std::string> expected;
  // Lines that must not appear.
  std::vector<std::string> absent;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Every case gets a fresh script object, so no state passes between cases. A script that fails to
// run ends the whole function, since ASSERT_TRUE returns from it, and the remaining cases are not
// reached.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteSubsScript script;
    std::string error;
    ASSERT_TRUE(script.Run(c.script, &error)) << error;
    const std::vector<std::string>& lines = script.lines();
    size_t at = 0;
    // The scan moves forward and skips lines that were not asked for: wanting A, C passes on the
    // output A, B, C and fails on C, A.
    for (const std::string& want : c.expected) {
      while (at < lines.size() && lines[at] != want)
        ++at;
      EXPECT_LT(at, lines.size()) << "missing in order: " << want << "\n"
                                  << Joined(lines);
      if (at == lines.size())
        break;
      // Step past the match so that one output line cannot satisfy two expected lines; a line
      // expected twice must be printed twice.
      ++at;
    }
    for (const std::string& never : c.absent) {
      for (const std::string& line : lines)
        EXPECT_NE(never, line) << Joined(lines);
    }
  }
}

// The checks on s form a sequence in which each step builds on the state left by the ones before,
// so they cannot be reordered. Big and small video share their state: a view set on the small
// stream is read back through the big one.
TEST(AvSubscriptionStateTest, StatesHoldsAndChanges) {
  AvSubscriptionState s;
  // Ten seconds from the zero tick keeps t0 distinct from a default-constructed TimeTicks.
  const mav_base::TimeTicks t0 =
      mav_base::TimeTicks() + mav_base::TimeDelta::FromSeconds(10);
  EXPECT_EQ(0u, s.GetStreamSubscription(kStreamTypeBigVideo));
  s.SetSoftSubscribed(true, kStreamTypeSmallVideo);
  EXPECT_EQ(3u, s.GetStreamSubscription(kStreamTypeBigVideo));
  s.SetVideoSubscribed(false);
  // Hard states win over view states.
  EXPECT_EQ(2u, s.GetStreamSubscription(kStreamTypeSmallVideo));
  EXPECT_FALSE(s.IsNeedChangeChannel(true, kStreamTypeBigVideo));
  // Turning the view off moves the answer from 2 to 4, although nothing has subscribed the video
  // again since the call above.
  s.SetSoftSubscribed(false, kStreamTypeBigVideo);
  EXPECT_EQ(4u, s.GetStreamSubscription(kStreamTypeBigVideo));
  EXPECT_EQ(0x0u, s.flags);
  s.SetAudioSubscribed(true);
  // The second call replaces the first, so 0x40 is the one bit left in flags and asking for the
  // same state again counts as no change.
  s.SetAudioSubscribed(false);
  EXPECT_EQ(0x40u, s.flags);
  EXPECT_FALSE(s.IsSubscribeStateChanged(false, kStreamTypeAudio));
  EXPECT_TRUE(s.IsSubscribeStateChanged(true, kStreamTypeAudio));
  s.SetCustomDataSubscribed(false);
  EXPECT_FALSE(s.IsNeedChangeChannel(true, kStreamTypeCustomData));

  AvSubscriptionState fresh;
  struct Hold {
    int64_t after_us;
    int hold;
    bool need_video_auto;
  };
  // The hold covers 5 s from the create time with the end excluded: at 4999999 us the answer is
  // still 2, at 5000000 us it is 1. Before a create time is set the answer is 0.
  const Hold kHolds[] = {{0, 2, true}, {4999999, 2, true}, {5000000, 1, false}};
  EXPECT_EQ(0, fresh.InHoldTime(kStreamTypeBigVideo, t0));
  for (const Hold& h : kHolds) {
    fresh.SetCreateTime(kStreamTypeBigVideo, t0);
    const mav_base::TimeTicks now =
        t0 + mav_base::TimeDelta::FromMicroseconds(h.after_us);
    EXPECT_EQ(h.hold, fresh.InHoldTime(kStreamTypeBigVideo, now));
    EXPECT_EQ(h.need_video_auto, fresh.IsStreamNeedHoldSubscription(
                                     kStreamTypeBigVideo, true, false, now));
    // Audio is kept in automatic receive; nothing without it.
    EXPECT_TRUE(
        fresh.IsStreamNeedHoldSubscription(kStreamTypeAudio, true, false, now));
    EXPECT_FALSE(fresh.IsStreamNeedHoldSubscription(kStreamTypeBigVideo, false,
                                                    true, now));
  }
}

// The channels open at 10, so the 5 s hold ends at 5010 and the first heartbeat after that, at
// 6000, removes the unviewed video. A view requested at 3000 prevents this, and switching all
// video off removes the channel at 1000 without waiting for the hold or a heartbeat.
TEST(RemoteChannelSubscriptionsTest, AutomaticReceiveHoldsNewVideo) {
  const char* kPublish =
      "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
      "20 packet 5 1 2\n";
  RunCases({
      {"video held 5 s, then reason 5; audio stays",
       "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
       "20 packet 5 2 300\n7100 end\n",
       {"t=10 added alice 1", "t=10 added alice 2",
        "t=6000 removed alice 2 reason=5", "t=6000 subscribe 5:0x8"},
       {"t=6000 removed alice 1 reason=5"}},
      {"viewing inside the hold keeps the video",
       (std::string(kPublish) + "3000 sub alice 2 on view\n7100 end\n").c_str(),
       {"t=10 added alice 2"},
       {"t=6000 removed alice 2 reason=5"}},
      {"audio only receive holds no video",
       "0 mode audio\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
       "2000 end\n",
       {"t=10 added alice 1", "t=10 subscribe 5:0x8"},
       {"t=10 added alice 2"}},
      {"all video off ends every hold at once",
       (std::string(kPublish) + "40 packet 5 2 10\n1000 all video off\n"
                                "1100 end\n")
           .c_str(),
       {"t=1000 removed alice 2 reason=2"},
       {}},
  });
}

// The removal reason tells which switch ended the stream: 2 for mute, 1 for view. A first change
// is sent at once, but one that follows 50 ms later waits 100 ms: the change at 2050 goes out at
// 2150.
TEST(RemoteChannelSubscriptionsTest, MuteAndStopViewingAreSentAtOnce) {
  const std::string kViewing =
      "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
      "20 sub alice 1 on mute\n30 sub alice 2 on view\n"
      "40 packet 5 2 10\n";
  RunCases({
      {"mute: reason 2",
       (kViewing + "2000 sub alice 2 off mute\n2200 end\n").c_str(),
       {"t=30 added alice 2", "t=2000 removed alice 2 reason=2",
        "t=2000 subscribe 5:0x8"},
       {}},
      {"stop viewing: reason 1",
       (kViewing + "2000 sub alice 2 off view\n2200 end\n").c_str(),
       {"t=30 added alice 2", "t=2000 removed alice 2 reason=1",
        "t=2000 subscribe 5:0x8"},
       {}},
      {"two changes 50 ms apart: at once and 100 ms after the second",
       (kViewing + "2000 sub alice 2 off view\n2050 sub alice 1 off mute\n"
                   "2300 end\n")
           .c_str(),
       {"t=2000 subscribe 5:0x8", "t=2150 subscribe 5:0x0"},
       {"t=2050 subscribe 5:0x0"}},
  });
}

// The wish made at 0 is remembered while bob is unknown. At 600 he publishes 8, audio without
// video, so there is still nothing to open; the change to 9 at 1500 adds bit 1 and opens the
// channel at once. Bit 8 is not subscribed, because manual mode had no wish for his audio.
TEST(RemoteChannelSubscriptionsTest, WishesAheadOfTheUser) {
  RunCases({
      {"no channel until the user publishes",
       "0 mode manual\n0 sub bob 2 on view\n500 host enter 6:bob\n"
       "600 av enter 6:bob:8\n1500 av change 6:bob:9\n1600 end\n",
       {"t=1500 added bob 2", "t=1500 subscribe 6:0x1"},
       {"t=0 added bob 2", "t=600 added bob 2"}},
  });
}

// The subscription moves to bit 2 at 500, but the channel for stream 3 appears at 700, with its
// first packets. The switch is reported in place of a removal of stream 2.
TEST(RemoteChannelSubscriptionsTest, SmallVideoPreferred) {
  RunCases({
      {"big removed unreported, small announced, switch reported",
       "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:b\n"
       "20 sub alice 2 on view\n30 packet 5 2 5\n500 sub alice 3 on view\n"
       "700 packet 5 3 2\n800 end\n",
       {"t=20 added alice 2", "t=500 subscribe 5:0x2", "t=700 added alice 3",
        "t=700 switched alice 3"},
       {"t=700 removed alice 2 reason=6"}},
  });
}

// The robots line says that robot 9 mixes alice's audio. Her channel still receives packets at
// 800, yet the heartbeat at 1000 removes it and sends 0 for her and 8 for the robot in one
// subscription.
TEST(RemoteChannelSubscriptionsTest, MixingRobotReplacesMemberAudio) {
  RunCases({
      {"member audio bit dropped, receiving channel removed with reason 5",
       "0 mode auto\n0 host enter 5:alice 9:mix\n10 av enter 5:alice:8\n"
       "20 packet 5 1 5\n100 av enter 9:mix:8:robot\n"
       "110 robots 9:mix=5/alice/8\n120 packet 9 1 2\n"
       "800 packet 5 1 10\n1100 end\n",
       {"t=10 added alice 1", "t=100 added mix 1",
        "t=1000 removed alice 1 reason=5", "t=1000 subscribe 5:0x0,9:0x8"},
       {}},
  });
}

// The media value 89 is the 9 of the other tests with 0x80 added. The channel is reported as
// removed and added again, and the absent key path line is what tells hiding from destroying.
TEST(RemoteChannelSubscriptionsTest, PkUsersAreHiddenAndShown) {
  RunCases({
      {"hidden on unsubscribe, shown again, never destroyed",
       "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:89\n"
       "20 sub alice 2 on view\n30 packet 5 2 5\n500 sub alice 2 off view\n"
       "600 packet 5 2 2\n1000 sub alice 2 on view\n1100 end\n",
       {"t=20 added alice 2", "t=500 removed alice 2 reason=1",
        "t=1000 added alice 2"},
       {"t=500 keypath 32009 tinyid=5 type=2"}},
  });
}

// The flag clears at 600 in the first three cases, so the 500 ms grace ends at 1100. An explicitly
// subscribed stream ignores that deadline and waits for silence instead: its packets start at 20,
// so at 3000 less than 3 s have passed and the heartbeat at 4000 removes it.
TEST(RemoteChannelSubscriptionsTest, DataFlagCleared) {
  // Audio neither subscribed nor unsubscribed: its channel comes from the
  // packets.
  const std::string kAuto =
      "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
      "15 sub alice 2 on view\n20 packet 5 1 20\n";
  RunCases({
      {"subscribed stream: first heartbeat 3 s after the last packet",
       "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
       "15 sub alice 1 on mute\n20 packet 5 1 25\n600 av change 5:alice:0\n"
       "4100 end\n",
       {"t=4000 removed alice 1 reason=5"},
       {"t=3000 removed alice 1 reason=5", "t=1100 removed alice 1 reason=4"}},
      {"audio kept when the flag returns within 500 ms",
       (kAuto + "600 av change 5:alice:0\n900 av change 5:alice:8\n"
                "1500 end\n")
           .c_str(),
       {"t=600 available alice 1 0", "t=900 available alice 1 1"},
       {"t=1100 removed alice 1 reason=4"}},
      {"audio removed 500 ms after the flag cleared",
       (kAuto + "600 av change 5:alice:0\n1500 end\n").c_str(),
       {"t=1100 removed alice 1 reason=4"},
       {}},
      {"a user who leaves loses audio 500 ms later, video at once",
       "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
       "600 av exit 5:alice:9\n1200 end\n",
       {"t=600 removed alice 2 reason=3", "t=1100 removed alice 1 reason=3"},
       {}},
  });
}

// Media value 48 keeps the audio bit 8 and adds 0x40. Both this and the local mute give status 3,
// and the reason tells them apart: 3 for the remote change, 2 for the local one.
TEST(RemoteChannelSubscriptionsTest, OutputStates) {
  RunCases({
      {"remote publishing, local mute and data flow",
       "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
       "20 sub alice 1 on mute\n30 packet 5 1 3\n500 sub alice 1 off mute\n"
       "600 sub alice 1 on mute\n700 av change 5:alice:48\n800 end\n",
       {"t=30 output alice 1 status=2 reason=2",
        "t=500 output alice 1 status=3 reason=2",
        "t=600 output alice 1 status=2 reason=2",
        "t=700 output alice 1 status=3 reason=3"},
       {}},
  });
}

TEST(RemoteChannelSubscriptionsTest, ExitedUsersForgottenAfter5001Ms) {
  RemoteSubsScript script;
  std::string error;
  ASSERT_TRUE(
      script.Run("0 mode manual\n0 host enter 5:alice\n"
                 "10 av enter 5:alice:8\n20 sub alice 1 on mute\n"
                 "100 av exit 5:alice:8\n100 host exit 5:alice\n",
                 &error))
      << error;
  struct Step {
    int64_t at_ms;
    bool kept;
  };
  // Heartbeats run at whole seconds; 5001 ms after 100 is first seen at
  // 6000.
  const Step kSteps[] = {{5000, true}, {5999, true}, {6000, false}};
  // AdvanceTo takes absolute times, so the steps must ascend. The user left at 100 and is due at
  // 5101, which is why 5999 still finds the entry.
  for (const Step& s : kSteps) {
    script.AdvanceTo(s.at_ms);
    EXPECT_EQ(s.kept, script.manager()->HasSubscriptionForTesting("alice"))
        << s.at_ms;
  }
}

// The wish for audio survives the reset. What has already been sent is forgotten, so start sends
// 5:0x8 again although nothing changed.
TEST(RemoteChannelSubscriptionsTest, ResetSendsEveryUserAgain) {
  RunCases({
      {"after reset and start",
       "0 mode manual\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
       "20 sub alice 1 on mute\n500 reset\n600 start\n700 end\n",
       {"t=20 subscribe 5:0x8", "t=600 subscribe 5:0x8"},
       {}},
  });
}

}  // namespace
}  // namespace vexa
