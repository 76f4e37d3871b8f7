/*
 * Drives a receiver with a hand-set clock and checks which numbers it asks for, when, and what
 * stays listed. The table cases are lists of steps that Run plays against a fresh receiver,
 * comparing the delegate's record after every step, so an unexpected request fails just as a
 * missing one does. The other receiver tests call it directly where they need timestamps, list
 * sizes, number jumps or a second thread. Expected times follow from the initial RTT of 20 unless
 * a case sets another.
 */
#include "vexa/arq/arq_receiver.h"

#include <stdint.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace arq_receiver_test {
namespace {

using mav_base::TimeDelta;
using Seqs = std::vector<uint32_t>;

// Keeps each SendArq call as its own entry, so one call with two numbers differs from two calls
// with one.
class RecordingDelegate : public ArqReceiver::Delegate {
 public:
  void SendArq(const std::vector<uint32_t>& seqs) override {
    sent.push_back(seqs);
  }
  std::vector<Seqs> sent;
};

class FakeLoggable : public Loggable {
 public:
  std::string ToString() const override { return "[video 42]"; }
};

// One step of a case: at `ms` after the start, one operation.
struct Step {
  enum Op { kAdd, kProcess, kRtt, kLoss, kRemove, kReset } op;
  // Counted from the start of the case, not from the step before; steps with the same value run at
  // one instant.
  int64_t ms;
  uint32_t value = 0;  // sequence number, RTT or loss
  bool key = false;
  bool recovered = false;
  uint8_t index = 0;
  std::optional<uint32_t> drop;
  // What SendArq got during this step (nothing: no call).
  std::vector<Seqs> want = {};
};

Step Add(int64_t ms, uint32_t seq, std::vector<Seqs> want = {}) {
  return {Step::kAdd, ms, seq, false, false, 0, std::nullopt, want};
}
Step Process(int64_t ms, std::vector<Seqs> want = {}) {
  return {Step::kProcess, ms, 0, false, false, 0, std::nullopt, want};
}

struct Case {
  const char* name;
  bool audio;
  std::vector<Step> steps;
  size_t losses_at_end;
};

class ArqReceiverTest : public testing::Test {
 protected:
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    const mav_base::TimeTicks start = clock.NowTicks();
    RecordingDelegate delegate;
    FakeLoggable loggable;
    ArqReceiver arq(&delegate, &loggable,
                    c.audio ? kStreamTypeAudio : kStreamTypeBigVideo, &clock);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "step at " << s.ms << " ms");
      clock.SetNowTicks(start + TimeDelta::FromMilliseconds(s.ms));
      // Emptied per step, so the comparison sees just this step's calls. AddPacket can send as
      // well, which is why add steps are checked too.
      delegate.sent.clear();
      switch (s.op) {
        case Step::kAdd: {
          ArqReceiver::ReceiveInfo info;
          info.sequence_number = s.value;
          info.key_frame = s.key;
          info.recovered = s.recovered;
          info.packet_index = s.index;
          info.drop_until = s.drop;
          // Twenty per number matches the default step. In the audio case number 2 is then
          // expected at 40 against a fallback playout position of 20; the 20 left is not below the
          // RTT, so it stays listed.
          info.timestamp = s.value * 20;
          arq.AddPacket(info);
          break;
        }
        case Step::kProcess:
          arq.ProcessArq(s.drop, std::nullopt);
          break;
        case Step::kRtt:
          arq.OnRttUpdated(static_cast<int>(s.value));
          break;
        case Step::kLoss:
          arq.OnLossRatioUpdated(s.value);
          break;
        case Step::kRemove:
          arq.RemovePacket(s.value);
          break;
        case Step::kReset:
          arq.Reset();
          break;
      }
      EXPECT_EQ(delegate.sent, s.want);
    }
    EXPECT_EQ(arq.loss_count(), c.losses_at_end);
  }
};

// Requests `seq` at each of `times` (ms), starting from a loss detected at
// 0 ms with the RTT `rtt`; checks nothing goes out 1 ms before each.
std::vector<Step> RequestsAt(uint32_t seq, const std::vector<int64_t>& times) {
  std::vector<Step> steps;
  for (int64_t t : times) {
    // The receiver's interval test is strict: after a request at 11 with RTT 20 nothing goes out
    // at 31, and the next follows at 32.
    steps.push_back(Process(t - 1));
    steps.push_back(Process(t, {{seq}}));
  }
  return steps;
}

std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The steps with extra fields are built first because Add and Process leave those at their
// defaults. A video loss detected at 0 is first requested at 11: RTT 20 dates it back to -10, and
// 11 is the first whole millisecond past -10 + 20.
TEST_F(ArqReceiverTest, EdgeCases) {
  Step key = Add(0, 100);
  key.key = true;
  key.index = 3;
  Step recovered = Add(20, 3);
  recovered.recovered = true;
  // 6 opens a gap at 5 that is detected at 20, so its first request is expected at 31.
  Step recovered_new = Add(20, 6);
  recovered_new.recovered = true;
  // 9 is not newer than 9, so the gap from 2 to 8 is skipped although the newest number moves to
  // 9.
  Step drop_add = Add(5, 9);
  drop_add.drop = 9;
  Step drop_process = Process(30);
  drop_process.drop = 50;

  // The ten-request case ends with a pass at 1000 because the entry leaves on the pass after its
  // tenth request at 600. In the two-second case the age test is strict, so 2000 keeps the entry
  // and 2001 drops it; with RTT 1000 a second request would not be due until after 2011. After the
  // reset 100 counts as a first packet, which leaves just 101 missing.
  const Case kCases[] = {
      {"first request 10 ms after detection, then every RTT",
       false,
       {Add(0, 1), Add(0, 2), Add(0, 5), Process(10), Process(11, {{3, 4}}),
        Process(30), Process(32, {{3, 4}})},
       2},
      {"a late packet leaves the list",
       false,
       {Add(0, 1), Add(0, 4), Process(11, {{2, 3}}), Add(12, 3),
        Process(32, {{2}}), Add(40, 2), Process(80)},
       0},
      {"ten requests at most",
       false,
       Concat({Add(0, 1), Add(0, 3)},
              Concat(RequestsAt(2, {11, 32, 53, 74, 95}),
                     Concat(RequestsAt(2, {196, 297, 398, 499, 600}),
                            {Process(1000)}))),
       0},
      {"two seconds at most",
       false,
       {Add(0, 1), Add(0, 3), Step{Step::kRtt, 0, 1000}, Process(1011, {{2}}),
        Process(2000), Process(2001)},
       0},
      {"interval after five requests: loss 10, RTT 20: 100 ms",
       false,
       Concat({Add(0, 1), Add(0, 3), Step{Step::kLoss, 0, 10}},
              RequestsAt(2, {11, 32, 53, 74, 95, 196, 297})),
       1},
      {"interval after five requests: loss 50, RTT 20: 60 ms",
       false,
       Concat({Add(0, 1), Add(0, 3), Step{Step::kLoss, 0, 50}},
              RequestsAt(2, {11, 32, 53, 74, 95, 156, 217})),
       1},
      {"interval after five requests: loss 50, RTT 80: 80 ms",
       false,
       Concat({Step{Step::kRtt, 0, 80}, Add(0, 1), Add(0, 3),
               Step{Step::kLoss, 0, 50}},
              RequestsAt(2, {11, 92, 173, 254, 335, 416, 497})),
       1},
      {"numbers around the wrap are in order",
       false,
       {Add(0, 0xFFFFFFFC), Add(0, 0xFFFFFFFF), Add(0, 0), Add(0, 2),
        Process(11, {{0xFFFFFFFD, 0xFFFFFFFE, 1}}), Add(12, 0xFFFFFFFE),
        Add(12, 1), Process(32, {{0xFFFFFFFD}})},
       1},
      {"a gap across the wrap records no losses",
       false,
       {Add(0, 0xFFFFFFF0), Add(0, 5), Process(11), Add(12, 7),
        Process(23, {{6}})},
       1},
      {"a jump over 2,000 adds nothing but moves on",
       false,
       {Add(0, 1), Add(0, 2003), Process(11), Add(12, 2005),
        Process(23, {{2004}})},
       1},
      {"a jump of exactly 2,000 is recorded",
       false,
       {Add(0, 1), Add(0, 2002)},
       2000},
      {"the first packet of a key frame with index 3",
       false,
       {key, Process(11, {{97, 98, 99}})},
       3},
      {"drop-until newer than every loss empties the list",
       false,
       {Add(0, 1), Add(0, 5), drop_process},
       0},
      {"a packet not newer than its drop-until records no losses",
       false,
       {Add(0, 1), drop_add, Process(20)},
       0},
      {"a recovered packet fills its gap, a new one never processes",
       false,
       {Add(0, 1), Add(0, 2), Add(0, 4), recovered, recovered_new,
        Process(30), Process(31, {{5}})},
       1},
      {"remove and reset",
       false,
       {Add(0, 1), Add(0, 5), Step{Step::kRemove, 1, 3},
        Process(11, {{2, 4}}), Step{Step::kReset, 12}, Add(12, 100),
        Add(12, 102), Process(23, {{101}})},
       1},
      {"audio: requests every 0.6 RTT",
       true,
       {Add(0, 1), Add(0, 3), Process(11, {{2}}), Process(23),
        Process(24, {{2}})},
       1},
  };
  for (const Case& c : kCases)
    Run(c);
}

TEST_F(ArqReceiverTest, NeedProcessArqFollowsTheList) {
  mav_base::SimpleTestTickClock clock;
  RecordingDelegate delegate;
  // The first packet of a key frame records the frame's missing first
  // packets; the channel starts its ARQ timer on NeedProcessArq.
  for (uint8_t index : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "key frame index " << int{index});
    ArqReceiver first(&delegate, nullptr, kStreamTypeBigVideo, &clock);
    ArqReceiver::ReceiveInfo key;
    key.sequence_number = 100;
    key.key_frame = true;
    key.packet_index = index;
    first.AddPacket(key);
    EXPECT_EQ(first.loss_count(), size_t{index});
    EXPECT_EQ(first.NeedProcessArq(), index > 0);
  }
  ArqReceiver arq(&delegate, nullptr, kStreamTypeBigVideo, &clock);
  EXPECT_FALSE(arq.NeedProcessArq());
  ArqReceiver::ReceiveInfo info;
  for (uint32_t s : {1u, 2u, 5u}) {
    info.sequence_number = s;
    arq.AddPacket(info);
  }
  EXPECT_TRUE(arq.NeedProcessArq());
  ASSERT_NE(arq.FindLoss(3), nullptr);
  // The clock stands still, so now is also the detection time; 20 is the RTT a new receiver starts
  // with.
  EXPECT_EQ(arq.FindLoss(3)->last_request_time,
            clock.NowTicks() + TimeDelta::FromMilliseconds(10 - 20));
  // The two losses go one at a time: the flag must hold while 4 is left and fall with it.
  arq.RemovePacket(3);
  EXPECT_TRUE(arq.NeedProcessArq());
  arq.RemovePacket(4);
  EXPECT_FALSE(arq.NeedProcessArq());
  EXPECT_EQ(arq.ToString(), "[ArqReceiver]");
}

// Audio losses carry their expected timestamp; one whose time to play is
// below the RTT is no longer worth asking for.
TEST_F(ArqReceiverTest, AudioDropsLossesPastTheirPlayTime) {
  mav_base::SimpleTestTickClock clock;
  RecordingDelegate delegate;
  ArqReceiver arq(&delegate, nullptr, kStreamTypeAudio, &clock);
  ArqReceiver::ReceiveInfo info;
  info.sequence_number = 10;
  info.timestamp = 1000;
  arq.AddPacket(info);
  info.sequence_number = 14;
  info.timestamp = 1080;
  // Numbers 11 to 13 are expected at 1020, 1040 and 1060. Against playout 1000 the tightest has 20
  // left, which is not below the RTT, so all three survive the pass inside AddPacket.
  info.playout_position = 1000;
  arq.AddPacket(info);
  ASSERT_EQ(arq.loss_count(), 3u);
  EXPECT_EQ(arq.FindLoss(11)->expected_timestamp, 1020u);
  EXPECT_EQ(arq.FindLoss(13)->time_to_play, 60u);
  // Playout has reached 1,025: 11 is past (0), 12 has 15 < RTT 20 left.
  clock.Advance(TimeDelta::FromMilliseconds(11));
  arq.ProcessArq(std::nullopt, 1025);
  ASSERT_EQ(delegate.sent.size(), 1u);
  EXPECT_EQ(delegate.sent[0], Seqs{13});
  EXPECT_EQ(arq.loss_count(), 1u);
}

// The clock never advances, so no entry ages out or comes due, and the counts show the cap and the
// making of room alone.
TEST_F(ArqReceiverTest, LossListStaysUnderTenThousand) {
  mav_base::SimpleTestTickClock clock;
  RecordingDelegate delegate;
  ArqReceiver arq(&delegate, nullptr, kStreamTypeBigVideo, &clock);
  ArqReceiver::ReceiveInfo info;
  uint32_t seq = 1;
  info.sequence_number = seq;
  arq.AddPacket(info);
  // Without key frames: five gaps of 2,000 fill the list, the next adds
  // nothing.
  for (int i = 0; i < 6; ++i) {
    seq += 2001;
    info.sequence_number = seq;
    arq.AddPacket(info);
    EXPECT_LE(arq.loss_count(), ArqReceiver::kMaxLossPackets);
  }
  EXPECT_EQ(arq.loss_count(), 10000u);
  // A key-frame packet: the losses before it go first to make room.
  info.key_frame = true;
  seq += 1;
  info.sequence_number = seq;
  arq.AddPacket(info);
  const uint32_t key = seq;
  info.key_frame = false;
  // Asks for 100 places in a full list. The single key frame lies after every old loss, so all
  // 10,000 go.
  seq += 101;
  info.sequence_number = seq;
  arq.AddPacket(info);
  EXPECT_EQ(arq.loss_count(), 100u);
  EXPECT_NE(arq.FindLoss(key + 1), nullptr);
  EXPECT_EQ(arq.key_frame_count(), 1u);
  // Audio has no key frames: the cap alone.
  ArqReceiver audio(&delegate, nullptr, kStreamTypeAudio, &clock);
  seq = 1;
  info.sequence_number = seq;
  audio.AddPacket(info);
  for (int i = 0; i < 6; ++i) {
    seq += 2001;
    info.sequence_number = seq;
    // Playout stays at 0 while the expected timestamps grow, so no entry is dropped for its play
    // time.
    info.playout_position = 0;
    info.timestamp = seq * 20;
    audio.AddPacket(info);
  }
  EXPECT_LE(audio.loss_count(), ArqReceiver::kMaxLossPackets);
}

// A sender that renumbers (a jump beyond the gap rule) leaves nothing of
// its old numbers in the lists; one that goes back is late until it passes
// the newest number. Either way, making room in a full loss list then drops
// the losses before the oldest key frame still within the window.
TEST_F(ArqReceiverTest, NumberJumps) {
  struct Case {
    const char* name;
    uint32_t step;  // from the newest number, modulo 2^32
    bool restarts;
  };
  const Case kCases[] = {
      {"2,000 missing: recorded", 2001, false},
      {"2,001 missing", 2002, true},
      {"2^15", 1u << 15, true},
      {"2^31, to a larger number", 1u << 31, true},
      {"back 2^15", 0u - (1u << 15), false},
      {"back 2^31 - 1", (1u << 31) + 1, false},
  };
  constexpr uint32_t kBase = 1000;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    RecordingDelegate delegate;
    ArqReceiver arq(&delegate, nullptr, kStreamTypeBigVideo, &clock);
    ArqReceiver::ReceiveInfo info;
    auto add = [&](uint32_t seq, bool key) {
      info.sequence_number = seq;
      info.key_frame = key;
      arq.AddPacket(info);
    };
    // Old numbers: key frames at kBase and kBase + 6, three losses.
    add(kBase, true);
    add(kBase + 1, false);
    add(kBase + 5, false);
    add(kBase + 6, true);
    ASSERT_EQ(arq.loss_count(), 3u);
    // The addition is modulo 2^32, so the backward steps land behind the newest number: 1006 -
    // 2^15 wraps to a large value and is still taken as late.
    const uint32_t jump = kBase + 6 + c.step;
    add(jump, true);
    uint32_t newest = kBase + 6;
    if (c.restarts) {
      newest = jump;
      EXPECT_EQ(arq.loss_count(), 0u);
      EXPECT_EQ(arq.key_frame_count(), 1u);
      EXPECT_FALSE(arq.NeedProcessArq());
    } else if (c.step <= ArqReceiver::kMaxJump + 1) {
      newest = jump;
      EXPECT_EQ(arq.loss_count(), 3u + c.step - 1);
      EXPECT_EQ(arq.key_frame_count(), 3u);
    } else {
      // A late packet returns before its key flag is looked at, so the key frames stay at two.
      EXPECT_EQ(arq.loss_count(), 3u);
      EXPECT_EQ(arq.key_frame_count(), 2u);
    }
    // Five gaps of 2,000 from the followed numbers, key frames after the
    // first and the fourth; the last gap of ten needs room.
    const struct {
      uint32_t offset;
      bool key;
    } kFill[] = {{2001, true}, {4002, false},  {6003, false},
                 {8004, true}, {10005, false}, {10016, false}};
    // After a restart the five gaps give 10,000 losses, and the last ten force out the 2,000
    // before newest + 2001. After a backward step the cap is met sooner: at offset 10005, 8,003
    // listed plus 2,000 is too many, so the three old losses and the first gap go, and the last
    // gap then fits. Either way 8,000 + 10 remain.
    for (const auto& f : kFill)
      add(newest + f.offset, f.key);
    // The first gap, before the oldest key frame of the window, made room.
    EXPECT_EQ(arq.loss_count(), 8010u);
    EXPECT_EQ(arq.key_frame_count(), 2u);
    EXPECT_EQ(arq.FindLoss(kBase + 3), nullptr);
    EXPECT_EQ(arq.FindLoss(newest + 2000), nullptr);
    EXPECT_NE(arq.FindLoss(newest + 8005), nullptr);
    EXPECT_NE(arq.FindLoss(newest + 10015), nullptr);
  }
}

// Key frames further back than the window can no longer bound a loss.
TEST_F(ArqReceiverTest, KeyFrameListKeepsTheNewestNumbers) {
  mav_base::SimpleTestTickClock clock;
  RecordingDelegate delegate;
  ArqReceiver arq(&delegate, nullptr, kStreamTypeBigVideo, &clock);
  ArqReceiver::ReceiveInfo info;
  info.key_frame = true;
  info.sequence_number = 0xFFFFFF00;
  arq.AddPacket(info);
  info.key_frame = false;
  // 9,999 past the key frame, the last distance still inside the window; the sum wraps to 9743.
  const uint32_t last_kept =
      0xFFFFFF00 + static_cast<uint32_t>(ArqReceiver::kMaxKeyFramePackets) - 1;
  // Compared with != because the range crosses the wrap, where < would end the loop at once.
  for (uint32_t s = 0xFFFFFF01; s != last_kept + 1; ++s) {
    info.sequence_number = s;
    arq.AddPacket(info);
  }
  EXPECT_EQ(arq.key_frame_count(), 1u);
  // One more makes the distance 10,000. Eviction runs on ordinary packets too, so no new key frame
  // is needed to push the old one out.
  info.sequence_number = last_kept + 1;
  arq.AddPacket(info);
  EXPECT_EQ(arq.key_frame_count(), 0u);
}

// The transport reports RTT and loss from its own thread while the channel
// thread feeds packets and processes.
TEST_F(ArqReceiverTest, RttAndLossFromAnotherThread) {
  mav_base::SimpleTestTickClock clock;
  RecordingDelegate delegate;
  ArqReceiver arq(&delegate, nullptr, kStreamTypeBigVideo, &clock);
  std::atomic<bool> stop{false};
  // Touches just the two atomics and the stop flag; the clock and the lists belong to the test's
  // own thread. RTT 10 to 59 and loss 0 to 59 cross the thresholds that choose the interval.
  std::thread reporter([&] {
    for (int i = 0; !stop.load(); ++i) {
      arq.OnRttUpdated(10 + i % 50);
      arq.OnLossRatioUpdated(static_cast<uint32_t>(i % 60));
    }
  });
  ArqReceiver::ReceiveInfo info;
  // Steps of two leave every even number missing. The 1,500 rounds advance the clock by 1.5
  // seconds, short of the two-second limit.
  for (uint32_t s = 1; s < 3000; s += 2) {
    info.sequence_number = s;
    arq.AddPacket(info);
    clock.Advance(TimeDelta::FromMilliseconds(1));
    arq.ProcessArq(std::nullopt, std::nullopt);
  }
  stop.store(true);
  // Joined before the receiver and the flag that the thread refers to go out of scope.
  reporter.join();
  EXPECT_FALSE(delegate.sent.empty());
}

TEST(SequenceNumberTest, NewerWithWrapAround) {
  struct Case {
    uint32_t a, b;
    bool newer;
  };
  // Pairs 2^31 apart appear in both orders, since exactly one order must be newer for the lists to
  // sort. 0 against 0xFFFFFFFF is a difference of 1 across the wrap.
  const Case kCases[] = {
      {1, 0, true},           {0, 1, false},          {0, 0xFFFFFFFF, true},
      {0x7FFFFFFF, 0, true},  {0x80000000, 0, true},  {0, 0x80000000, false},
      {5, 5, false},          {0x80000005, 5, true},  {5, 0x80000005, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(IsNewerSequenceNumber(c.a, c.b), c.newer) << c.a << " " << c.b;
}

}  // namespace
}  // namespace arq_receiver_test
}  // namespace vexa
