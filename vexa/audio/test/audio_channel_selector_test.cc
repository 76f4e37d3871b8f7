/*
 * Checks how AudioChannelSelector gives a limited number of places to channels by their level
 * reports. While a place is free, one report selects an added channel; once the set is full, a
 * newcomer needs five reports and a member that is weak, flat or stale enough to give way. Time
 * comes from a test clock that moves only when a test advances it. The last selector test lets two
 * newcomers report from different threads at once.
 */
#include "vexa/audio/audio_channel_selector.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace {

using internal::InnerChannelId;
using mav_base::TimeDelta;

InnerChannelId Id(uint64_t tinyid) {
  return InnerChannelId(tinyid, 1);
}

class AudioChannelSelectorTest : public testing::Test {
 protected:
  AudioChannelSelectorTest()
      : selector_(mav_base::MakeRefCounted<AudioChannelSelector>(nullptr,
                                                                 &clock_)) {}
  // Channels 1..n, each selected by a report of `level`.
  void AddSelected(int n, uint16_t level) {
    for (int i = 1; i <= n; ++i) {
      // Each first report has to succeed at once, so the selector must have room for all n
      // channels.
      selector_->AddChannel(Id(i));
      EXPECT_TRUE(selector_->SetEnergy(Id(i), level));
    }
  }
  // Declared before selector_, which is given its address. Members are destroyed in reverse order,
  // so the fixture drops its reference to the selector first.
  mav_base::SimpleTestTickClock clock_;
  scoped_refptr<AudioChannelSelector> selector_;
};

TEST_F(AudioChannelSelectorTest, CountsAndPriorities) {
  // Default-selected users are taken off the count: 6 - 2 = 4. With 2 and 3 the result stops at 0;
  // the unsigned subtraction must not wrap.
  struct Case {
    uint32_t count;
    size_t users;
    size_t max;
  } kCases[] = {{6, 2, 4}, {2, 3, 0}, {6, 0, 6}, {0, 0, 0}};
  for (const Case& c : kCases) {
    AudioChannelSelector::Params p;
    p.max_count = c.count;
    for (size_t i = 0; i < c.users; ++i)
      p.default_selected.push_back(100 + i);
    selector_->SetParams(p, true);
    EXPECT_EQ(selector_->GetMaxSelectedChannelCount(), c.max);
  }
  // After the application has set with reset, the server is refused.
  EXPECT_FALSE(selector_->SetServerConfig(3));
  auto fresh = mav_base::MakeRefCounted<AudioChannelSelector>(nullptr, &clock_);
  EXPECT_TRUE(fresh->SetServerConfig(3));
  AudioChannelSelector::Params p;
  p.max_count = 4;
  // Without reset the server's 3 stands and the call reports failure; with reset the application's
  // 4 replaces it.
  EXPECT_FALSE(fresh->SetParams(p, false));
  EXPECT_EQ(fresh->GetMaxSelectedChannelCount(), 3u);
  EXPECT_TRUE(fresh->SetParams(p, true));
  EXPECT_EQ(fresh->GetMaxSelectedChannelCount(), 4u);
}

TEST_F(AudioChannelSelectorTest, LoudNewcomerReplacesWeakestOnFifthReport) {
  AddSelected(6, 1000);
  // Fifty reports give each member a spread of levels. Channel 3 runs from 1100 to 2080 and the
  // others from 3000 to 27500, so channel 3 is the weakest. The clock stands still, so no member
  // grows stale.
  for (int i = 1; i <= 6; ++i) {
    for (int r = 0; r < 50; ++r)
      selector_->SetEnergy(Id(i), static_cast<uint16_t>(i == 3 ? 1100 + 20 * r
                                                               : 3000 + 500 * r));
  }
  selector_->AddChannel(Id(7));
  EXPECT_FALSE(selector_->IsChannelSelected(Id(7)));
  for (int r = 0; r < 4; ++r)
    EXPECT_FALSE(selector_->SetEnergy(Id(7), 20000));
  EXPECT_TRUE(selector_->SetEnergy(Id(7), 20000));
  EXPECT_TRUE(selector_->IsChannelSelected(Id(7)));
  EXPECT_FALSE(selector_->IsChannelSelected(Id(3)));
  // A quiet newcomer does not get in once every member has a history.
  for (int r = 0; r < 50; ++r)
    selector_->SetEnergy(Id(7), static_cast<uint16_t>(3000 + 500 * r));
  selector_->AddChannel(Id(8));
  for (int r = 0; r < 5; ++r)
    EXPECT_FALSE(selector_->SetEnergy(Id(8), 10));
  // Unknown channels are never selected by a report.
  EXPECT_FALSE(selector_->SetEnergy(Id(99), 30000));
}

TEST_F(AudioChannelSelectorTest, SilentAndStaleMembersGoFirst) {
  // All levels equal: no entry lies between lo + 1 and hi - 2.
  AddSelected(6, 1000);
  selector_->AddChannel(Id(7));
  // Level 5 is far below the members' 1000 and still wins on the fifth report, because the
  // members' equal levels show no movement. Compare channel 8 in the test above.
  for (int r = 0; r < 4; ++r)
    selector_->SetEnergy(Id(7), 5);
  EXPECT_TRUE(selector_->SetEnergy(Id(7), 5));
  EXPECT_TRUE(selector_->IsChannelSelected(Id(7)));

  selector_->Clean();
  AddSelected(6, 1000);
  // The six members now have had no report for 600 ms, and even level 1 gets in on its fifth.
  clock_.Advance(TimeDelta::FromMilliseconds(600));
  selector_->AddChannel(Id(8));
  for (int r = 0; r < 4; ++r)
    selector_->SetEnergy(Id(8), 1);
  EXPECT_TRUE(selector_->SetEnergy(Id(8), 1));
}

TEST_F(AudioChannelSelectorTest, ZeroCountSelectsAllAndRemoveFrees) {
  AddSelected(6, 1000);
  AudioChannelSelector::Params p;
  // A max_count of 0 lifts the limit: channel 9 is selected as soon as it is added, without any
  // report.
  p.max_count = 0;
  EXPECT_TRUE(selector_->SetParams(p, false));
  selector_->AddChannel(Id(9));
  EXPECT_TRUE(selector_->IsChannelSelected(Id(9)));
  p.max_count = 6;
  selector_->SetParams(p, false);
  AddSelected(6, 1000);
  selector_->RemoveChannel(Id(2));
  // Removing channel 2 leaves one of six places free. Channel 9 then counts as selected, and a
  // single report at level 10 is enough, without the wait for five.
  EXPECT_TRUE(selector_->IsChannelSelected(Id(9)));
  selector_->AddChannel(Id(9));
  EXPECT_TRUE(selector_->SetEnergy(Id(9), 10));
}

// Two newcomers racing for one stale member: only one gets in.
TEST_F(AudioChannelSelectorTest, ReplacementAdmitsOneWhenRacing) {
  // One round may miss the critical interleaving, so the race is run fifty times.
  for (int round = 0; round < 50; ++round) {
    selector_->Clean();
    AudioChannelSelector::Params p;
    p.max_count = 1;
    selector_->SetParams(p, false);
    selector_->AddChannel(Id(1));
    selector_->SetEnergy(Id(1), 1000);
    // Makes channel 1 stale. Both newcomers then get four reports, so the fifth, which can admit
    // them, comes from two threads together. If check and replacement were separate steps, both
    // could take the same place.
    clock_.Advance(TimeDelta::FromMilliseconds(600));
    selector_->AddChannel(Id(2));
    selector_->AddChannel(Id(3));
    for (int r = 0; r < 4; ++r) {
      selector_->SetEnergy(Id(2), 9000);
      selector_->SetEnergy(Id(3), 9000);
    }
    std::atomic<int> admitted{0};
    std::thread a([&] { admitted += selector_->SetEnergy(Id(2), 9000); });
    std::thread b([&] { admitted += selector_->SetEnergy(Id(3), 9000); });
    std::thread c([&] {
      for (int i = 0; i < 20; ++i)
        selector_->IsChannelSelected(Id(1));
    });
    a.join();
    b.join();
    c.join();
    int selected = 0;
    for (int i = 1; i <= 3; ++i) {
      // With a full set of one, IsChannelSelected tells membership.
      selected += selector_->IsChannelSelected(Id(i)) ? 1 : 0;
    }
    EXPECT_EQ(selected, 1);
  }
}

TEST(AudioChannelSelectorDbTest, LevelToDb) {
  // Level 0 has no logarithm and gets the floor of -90. For 1000, 20 * log10(1000 / 32767) is
  // about -30.3, and for 1 about -90.3.
  EXPECT_EQ(AudioChannelSelector::LevelToDb(0), -90);
  EXPECT_EQ(AudioChannelSelector::LevelToDb(32767), 0);
  EXPECT_EQ(AudioChannelSelector::LevelToDb(1), -90);
  EXPECT_EQ(AudioChannelSelector::LevelToDb(1000), -30);
}

}  // namespace
}  // namespace vexa
