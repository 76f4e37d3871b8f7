/*
 * Checks the parser of impairment texts and the link model that turns each packet into one or more
 * copies with a fate and a due time. The statistical tests send thousands of packets at made-up
 * millisecond times, so nothing sleeps, and compare the measured rates with the configured ones.
 * Seeds are fixed, so a run repeats its results. The model keeps state between packets, which is
 * why each test builds its own link and feeds it in time order.
 */
#include "testing/room_sim/impairment.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace room_sim {
namespace {

// Large enough for tight tolerances: at 5% loss the standard deviation of the measured rate is
// about 0.11 points, so the 0.5 allowed below is over four deviations.
constexpr int kPackets = 40000;
constexpr uint64_t kTinyid = 0x100001001ull;

// Builds an uplink model for kTinyid. A bad text is reported with EXPECT because ASSERT cannot be
// used in a function that returns a value.
LinkImpairment Link(const std::string& text, uint64_t seed = 7) {
  ImpairSpec spec;
  std::string error;
  EXPECT_TRUE(ParseImpairSpec(text, &spec, &error)) << error;
  return LinkImpairment(spec, seed, true, kTinyid);
}

TEST(ImpairmentTest, ParsesSpecsAndRules) {
  // `canonical` is what ToString() must print, with defaults written out: "rate=512" becomes
  // "rate=512/16000" and "reorder=2" becomes "reorder=2/20". It is ignored for refused texts,
  // which must leave a message in `error` instead.
  struct Case {
    const char* text;
    bool ok;
    const char* canonical;
  } cases[] = {
      {"loss=5", true, "loss=5"},
      {"ge=2/25,dup=1.5", true, "ge=2/25,dup=1.5"},
      {"rate=512", true, "rate=512/16000"},
      {"rate=8/1000", true, "rate=8/1000"},
      {"delay=40,jitter=10/normal", true, "delay=40,jitter=10/normal"},
      {"jitter=10", true, "jitter=10"},
      {"reorder=2", true, "reorder=2/20"},
      {"reorder=2/35", true, "reorder=2/35"},
      {"blackout=1000+500/4000+200", true, "blackout=1000+500/4000+200"},
      {"loss=101", false, ""},
      {"loss=-1", false, ""},
      {"ge=5/0", false, ""},
      {"rate=0", false, ""},
      {"jitter=5/gauss", false, ""},
      {"blackout=1000", false, ""},
      {"delay=1e3", false, ""},
      {"speed=3", false, ""},
      {"loss", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    ImpairSpec spec;
    std::string error;
    EXPECT_EQ(ParseImpairSpec(c.text, &spec, &error), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(spec.ToString(), c.canonical) << c.text;
    else
      EXPECT_FALSE(error.empty()) << c.text;
  }

  ImpairRule rule;
  std::string error;
  ASSERT_TRUE(ParseImpairRule("down:4294971393:loss=3", &rule, &error));
  EXPECT_FALSE(rule.up);
  // The number is 2^32 + 4097, so an id cut to 32 bits would come out as 4097 and fail here.
  EXPECT_EQ(rule.tinyid, 4294971393u);
  ASSERT_TRUE(ParseImpairRule("up:*:delay=5", &rule, &error));
  EXPECT_TRUE(rule.up);
  // "*" is stored as tinyid 0, and an explicit 0 is refused below, so a rule cannot become a
  // wildcard by accident.
  EXPECT_EQ(rule.tinyid, 0u);
  for (const char* bad : {"sideways:*:loss=1", "up:abc:loss=1", "up:0:loss=1",
                          "up:*", "up:*:", "loss=1"})
    EXPECT_FALSE(ParseImpairRule(bad, &rule, &error)) << bad;
}

TEST(ImpairmentTest, BernoulliLossHitsItsRate) {
  LinkImpairment link = Link("loss=5");
  int lost = 0;
  for (int i = 0; i < kPackets; ++i) {
    std::vector<LinkImpairment::Copy> c = link.Apply(i * 20, 200);
    // A lost packet still yields its one copy, marked kLost, so callers read the fate and not the
    // size of the list.
    ASSERT_EQ(c.size(), 1u);
    lost += c[0].fate == Fate::kLost;
    if (c[0].fate == Fate::kOk) {
      EXPECT_EQ(c[0].due_ms, i * 20);
    }
  }
  EXPECT_NEAR(lost * 100.0 / kPackets, 5.0, 0.5);
  EXPECT_EQ(link.counts().lost, lost);
  EXPECT_EQ(link.counts().packets, kPackets);
}

// In the lossy state each packet has an r percent chance of ending the burst, so burst lengths are
// geometric with mean 100/r: 4 packets for r=25 and 2 for r=50.
TEST(ImpairmentTest, GilbertElliottBurstsLastOneHundredOverR) {
  for (double leave : {25.0, 50.0}) {
    ImpairSpec spec;
    std::string error;
    // The cast keeps the text at "ge=2/25"; std::to_string on the double would give "25.000000".
    ASSERT_TRUE(
        ParseImpairSpec("ge=2/" + std::to_string(int(leave)), &spec, &error));
    LinkImpairment link(spec, 11, false, kTinyid);
    int bursts = 0, lost = 0, run = 0;
    for (int i = 0; i < kPackets; ++i) {
      bool l = link.Apply(i * 10, 100)[0].fate == Fate::kLost;
      lost += l;
      // A burst is counted at its first lost packet; `run` returns to 0 on the next one that gets
      // through.
      if (l && run == 0)
        ++bursts;
      run = l ? run + 1 : 0;
    }
    ASSERT_GT(bursts, 100);
    EXPECT_NEAR(static_cast<double>(lost) / bursts, 100.0 / leave,
                100.0 / leave * 0.15)
        << "leave=" << leave;
  }
}

TEST(ImpairmentTest, DelayAndJitterKeepTheMedian) {
  for (const char* text : {"delay=80,jitter=30", "delay=80,jitter=30/normal"}) {
    LinkImpairment link = Link(text);
    std::vector<int64_t> delays;
    for (int i = 0; i < kPackets; ++i) {
      LinkImpairment::Copy c = link.Apply(i * 5, 100)[0];
      ASSERT_EQ(c.fate, Fate::kOk);
      delays.push_back(c.due_ms - i * 5);
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_NEAR(static_cast<double>(delays[delays.size() / 2]), 80.0, 2.0)
        << text;
    // With normal jitter, zero lies only about 2.7 deviations below 80, so some of the 40000 draws
    // would go negative without a floor; a packet must not be due before it was sent.
    EXPECT_GE(delays.front(), 0) << text;
    if (std::string(text).find("normal") == std::string::npos) {
      // Plain jitter is bounded on both sides: 80 - 30 = 50 and 80 + 30 = 110.
      EXPECT_GE(delays.front(), 50);
      EXPECT_LE(delays.back(), 110);
    } else {
      EXPECT_LT(delays.front(), 50);  // tails beyond one deviation
    }
  }
}

TEST(ImpairmentTest, RateLimitCapsThroughputAndDropsTail) {
  // 1000-byte packets offered at 1600 kbit/s through 800 kbit/s.
  LinkImpairment link = Link("rate=800/20000");
  int64_t first = -1, last = 0, passed = 0;
  for (int i = 0; i < kPackets; ++i) {
    LinkImpairment::Copy c = link.Apply(i * 5, 1000)[0];
    if (c.fate != Fate::kOk) {
      EXPECT_EQ(c.fate, Fate::kRatecap);
      continue;
    }
    ++passed;
    if (first < 0)
      first = c.due_ms;
    last = c.due_ms;
  }
  // N packets span N - 1 intervals between the first and last due times, hence `passed - 1`. Bits
  // per millisecond equal kbit/s.
  const double kbps = (passed - 1) * 1000.0 * 8.0 / (last - first);
  EXPECT_NEAR(kbps, 800.0, 40.0);
  EXPECT_EQ(link.counts().ratecap, kPackets - passed);
  EXPECT_NEAR(link.counts().ratecap, kPackets / 2, kPackets * 0.03);
  // The queue never holds more than its limit: at most 20 packets wait.
  EXPECT_LE(last - (kPackets - 1) * 5, 20 * 10 + 10);
}

TEST(ImpairmentTest, BlackoutsDropOnlyInsideTheirWindows) {
  LinkImpairment link = Link("blackout=1000+500/3000+100");
  int dropped = 0;
  for (int64_t t = 0; t < 5000; ++t) {
    Fate f = link.Apply(t, 100)[0].fate;
    // Windows are start+length and half-open: 1000+500 covers 1000 to 1499. With one packet per
    // millisecond the two windows drop 500 + 100 = 600.
    bool inside = (t >= 1000 && t < 1500) || (t >= 3000 && t < 3100);
    EXPECT_EQ(f, inside ? Fate::kBlackout : Fate::kOk) << t;
    dropped += f == Fate::kBlackout;
  }
  EXPECT_EQ(dropped, 600);
  EXPECT_EQ(link.counts().blackout, 600);
}

TEST(ImpairmentTest, DuplicatesAndReordersAtTheirRates) {
  LinkImpairment link = Link("dup=3,reorder=4/50");
  int dups = 0, late = 0;
  for (int i = 0; i < kPackets; ++i) {
    std::vector<LinkImpairment::Copy> c = link.Apply(i * 10, 100);
    if (c.size() == 2) {
      ++dups;
      EXPECT_TRUE(c[1].duplicate);
    }
    for (const LinkImpairment::Copy& k : c) {
      if (k.reordered) {
        ++late;
        // With no delay or jitter set, a reordered copy is late by exactly the 50 ms of "4/50".
        EXPECT_EQ(k.due_ms, i * 10 + 50);
      }
    }
  }
  EXPECT_NEAR(dups * 100.0 / kPackets, 3.0, 0.4);
  // Each copy, duplicates included, draws its own chance to be reordered, so the base is packets
  // plus duplicates, about 41200.
  EXPECT_NEAR(late * 100.0 / (kPackets + dups), 4.0, 0.4);
  EXPECT_EQ(link.counts().dup, dups);
  EXPECT_EQ(link.counts().reordered, late);
}

// One seed, one set of settings, one packet order: the same fate per
// packet; another seed, direction or tinyid: another stream of fates.
TEST(ImpairmentTest, OneSeedOneFate) {
  const std::string text = "ge=3/30,dup=2,rate=400,delay=20,jitter=8,reorder=3";
  auto run = [&text](uint64_t seed, bool up, uint64_t tinyid) {
    ImpairSpec spec;
    std::string error;
    EXPECT_TRUE(ParseImpairSpec(text, &spec, &error));
    LinkImpairment link(spec, seed, up, tinyid);
    std::vector<int64_t> fates;
    for (int i = 0; i < 5000; ++i) {
      // Sizes run from 60 to 959 bytes every 3 ms, well above 400 kbit/s, so the rate limit takes
      // part in the comparison as well.
      for (const LinkImpairment::Copy& c : link.Apply(i * 3, 60 + i % 900)) {
        // Packs fate and due time into one number. Due times stay far below 1000000 here, since
        // the last packet is sent at 14997 ms, so the two parts cannot overlap.
        fates.push_back(static_cast<int>(c.fate) * 1000000 + c.due_ms);
      }
    }
    return fates;
  };
  EXPECT_EQ(run(42, true, kTinyid), run(42, true, kTinyid));
  EXPECT_NE(run(42, true, kTinyid), run(43, true, kTinyid));
  EXPECT_NE(run(42, true, kTinyid), run(42, false, kTinyid));
  EXPECT_NE(run(42, true, kTinyid), run(42, true, kTinyid + 1));
}

}  // namespace
}  // namespace room_sim
