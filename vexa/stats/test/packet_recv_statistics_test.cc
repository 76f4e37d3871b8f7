#include "vexa/stats/packet_recv_statistics.h"

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace {

// One step of a receive script: at `t` ms after the start, add `seq` as
// 'r'aw, 'f'ec or 'a'rq, or 'g'et the statistics.
struct Step {
  int64_t t;
  char op;
  uint32_t seq;
};

class PacketRecvStatisticsTest : public ::testing::Test {
 protected:
  // Runs `steps` on fresh statistics and returns the last GetStats().
  PacketReceiveStatistics Run(int64_t window_ms,
                              const std::vector<Step>& steps) {
    mav_base::SimpleTestTickClock clock;
    const mav_base::TimeTicks start = clock.NowTicks();
    PacketRecvStatistics stats(window_ms, &clock);
    PacketReceiveStatistics last;
    for (const Step& s : steps) {
      clock.AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(s.t));
      switch (s.op) {
        case 'r':
          stats.AddRawReceivedPacket(s.seq);
          break;
        case 'f':
          stats.AddFecRecoveredPacket(s.seq);
          break;
        case 'a':
          stats.AddArqRecoveredPacket(s.seq);
          break;
        default:
          last = stats.GetStats();
      }
    }
    return last;
  }

  static std::vector<Step> Raw(int64_t t, uint32_t from, uint32_t to) {
    std::vector<Step> steps;
    for (uint64_t s = from; s <= to; ++s)
      steps.push_back({t, 'r', static_cast<uint32_t>(s)});
    return steps;
  }

  static std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (auto& p : parts)
      all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

std::string Str(const PacketReceiveStatistics& s) {
  return std::to_string(s.expected) + " " + std::to_string(s.fec_recovered) +
         " " + std::to_string(s.arq_recovered) + " " + std::to_string(s.lost) +
         " " + std::to_string(s.final_lost) + " " + std::to_string(s.received);
}

TEST_F(PacketRecvStatisticsTest, Scripts) {
  std::vector<Step> gaps = Raw(0, 1, 10);
  gaps.erase(gaps.begin() + 6);  // 7
  gaps.erase(gaps.begin() + 3);  // 4
  const std::vector<Step> gaps_no_4_7 = gaps;
  struct Case {
    const char* name;
    int64_t window_ms;
    std::vector<Step> steps;
    const char* expected;  // expected fec arq lost final_lost received
  };
  const Case kCases[] = {
      {"nothing received", 1000, {{0, 'g', 0}}, "0 0 0 0 0 0"},
      {"first window, one FEC recovery", 1000,
       Join({gaps_no_4_7, {{0, 'f', 4}, {500, 'g', 0}}}), "10 1 0 2 1 8"},
      // A read before the first packet does not use up the first window.
      {"read before the first packet", 1000,
       Join({{{0, 'g', 0}}, gaps_no_4_7, {{600, 'f', 4}, {700, 'g', 0}}}),
       "10 1 0 2 1 8"},
      {"refreshed at most every 400 ms", 1000,
       Join({Raw(0, 1, 3), {{100, 'g', 0}}, Raw(150, 4, 5), {{200, 'g', 0}}}),
       "3 0 0 0 0 3"},
      {"refreshed after 400 ms", 1000,
       Join({Raw(0, 1, 3), {{100, 'g', 0}}, Raw(150, 4, 5), {{501, 'g', 0}}}),
       "5 0 0 0 0 5"},
      {"both FEC and ARQ count once, as FEC", 1000,
       Join({Raw(0, 1, 3),
             Raw(0, 5, 5),
             {{0, 'a', 4}, {0, 'f', 4}, {100, 'g', 0}}}),
       "5 1 0 1 0 4"},
      {"ARQ recovery counts", 1000,
       Join({Raw(0, 1, 3), Raw(0, 5, 5), {{0, 'a', 4}, {100, 'g', 0}}}),
       "5 0 1 1 0 4"},
      {"recovery older than 5 s forgotten", 6000,
       Join({Raw(0, 1, 3),
             Raw(0, 5, 5),
             {{0, 'a', 4}, {100, 'g', 0}, {5500, 'g', 0}}}),
       "5 0 0 1 1 4"},
      // Windows close at 1000, 2000 and 3000 ms; the third read counts the
      // second window from the seam after 100.
      {"seam after the last window", 1000,
       Join({Raw(0, 91, 100),
             {{1000, 'g', 0}},
             Raw(1100, 105, 110),
             {{2000, 'g', 0}, {3000, 'g', 0}}}),
       "10 0 0 4 4 6"},
      // A copy of the previous window's first packet stays with it.
      {"copy of the previous low end", 1000,
       Join({Raw(0, 1, 3),
             {{1000, 'g', 0}},
             Raw(1100, 10, 12),
             {{1200, 'r', 1}, {2000, 'g', 0}, {3000, 'g', 0}}}),
       "9 0 0 6 6 3"},
      {"late packet counted for its window", 1000,
       Join({Raw(0, 10, 11),
             Raw(0, 13, 13),
             {{1000, 'g', 0}},
             {{1100, 'r', 12}, {1200, 'r', 5}},
             Raw(1300, 14, 15),
             {{2000, 'g', 0}}}),
       "4 0 0 0 0 4"},
      // ... and one below the range is dropped, not stretching the next.
      {"packet below the range dropped", 1000,
       Join({Raw(0, 10, 11),
             Raw(0, 13, 13),
             {{1000, 'g', 0}},
             {{1100, 'r', 12}, {1200, 'r', 5}},
             Raw(1300, 14, 15),
             {{2000, 'g', 0}, {3000, 'g', 0}}}),
       "2 0 0 0 0 2"},
      {"duplicates count once", 1000,
       Join({Raw(0, 1, 3), Raw(0, 2, 3), Raw(0, 5, 5), {{100, 'g', 0}}}),
       "5 0 0 1 1 4"},
      {"reordered packets", 1000,
       Join({Raw(0, 5, 5),
             Raw(0, 1, 1),
             Raw(0, 3, 3),
             Raw(0, 2, 2),
             {{100, 'g', 0}}}),
       "5 0 0 1 1 4"},
      // A recovery of a packet that also arrived is no recovery.
      {"FEC of a received packet", 1000,
       Join({Raw(0, 1, 3),
             Raw(0, 5, 5),
             {{0, 'f', 3}, {0, 'f', 4}, {100, 'g', 0}}}),
       "5 1 0 1 0 4"},
      {"duplicates and reordering across the wrap", 1000,
       Join({Raw(0, 0xFFFFFFFFu, 0xFFFFFFFFu),
             Raw(0, 1, 1),
             Raw(0, 0xFFFFFFFEu, 0xFFFFFFFEu),
             Raw(0, 1, 1),
             Raw(0, 0xFFFFFFFFu, 0xFFFFFFFFu),
             Raw(0, 2, 2),
             {{100, 'g', 0}}}),
       "5 0 0 1 1 4"},
      {"sequence numbers across the 32-bit wrap", 1000,
       Join({Raw(0, 0xFFFFFFFEu, 0xFFFFFFFFu), Raw(0, 1, 1), {{100, 'g', 0}}}),
       "4 0 0 1 1 3"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.expected, Str(Run(c.window_ms, c.steps))) << c.name;
}

// A stream of 1000 packets, 20 ms apart, of which every 20th is lost, every
// 60th of those rebuilt by FEC and every 60th + 20 resent; whatever the
// read schedule and wherever the windows fell, the totals count each packet
// once.
TEST_F(PacketRecvStatisticsTest, TotalsCountEachPacketOnce) {
  struct Case {
    const char* name;
    int64_t read_every_ms;  // 0: never read before the totals
    int64_t read_offset_ms;
    int64_t end_ms;  // the totals read, after the last packet at 19980 ms
  } const kCases[] = {
      {"never read", 0, 0, 19980},
      {"read at every heartbeat", 500, 0, 19980},
      {"read every 2 s", 2000, 0, 19980},
      {"read every 2 s and between", 2000, 1300, 19980},
      {"read every 10 ms", 10, 0, 19980},
      {"reads go on after the stream", 700, 0, 26000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    const mav_base::TimeTicks start = clock.NowTicks();
    PacketRecvStatistics stats(1950, &clock);
    auto at = [&](int64_t ms) {
      clock.AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(ms));
    };
    int64_t next_read = c.read_every_ms ? c.read_offset_ms : INT64_MAX;
    auto reads_until = [&](int64_t ms) {
      for (; next_read <= ms; next_read += c.read_every_ms) {
        at(next_read);
        stats.GetStats();
      }
    };
    for (uint32_t seq = 1; seq <= 1000; ++seq) {
      const int64_t t = int64_t{seq - 1} * 20;
      reads_until(t);
      at(t);
      if (seq % 20 != 0) {
        stats.AddRawReceivedPacket(seq);
      } else if (seq % 60 == 0) {
        stats.AddFecRecoveredPacket(seq);
      } else if (seq % 60 == 20) {
        stats.AddArqRecoveredPacket(seq);
      }
      // A late copy of the packet before, now and then.
      if (seq % 97 == 0)
        stats.AddRawReceivedPacket(seq - 1);
    }
    reads_until(c.end_ms);
    at(c.end_ms);
    // Up to 999, the last number seen: 49 lost, 16 rebuilt by FEC (60 ...
    // 960), 17 resent (20 ... 980).
    EXPECT_EQ("999 16 17 49 16 950", Str(stats.GetTotals()));
    // The totals change nothing: the windows read the same after them.
    const PacketReceiveStatistics before = stats.GetStats();
    stats.GetTotals();
    EXPECT_EQ(Str(before), Str(stats.GetStats()));
  }
}

TEST_F(PacketRecvStatisticsTest, TotalsBeforeAnyPacketAreZero) {
  mav_base::SimpleTestTickClock clock;
  PacketRecvStatistics stats(1950, &clock);
  EXPECT_EQ("0 0 0 0 0 0", Str(stats.GetTotals()));
  stats.AddFecRecoveredPacket(3);
  EXPECT_EQ("0 0 0 0 0 0", Str(stats.GetTotals()));
}

// FEC recoveries come from the decoding thread while packets arrive and
// statistics are read on the channel's thread.
TEST(PacketRecvStatisticsThreadTest, FecFromAnotherThread) {
  mav_base::SimpleTestTickClock clock;
  PacketRecvStatistics stats(1000, &clock);
  // Even numbers arrive; odd ones are rebuilt on the other thread.
  std::thread fec([&stats] {
    for (uint32_t s = 1; s < 2000; s += 2)
      stats.AddFecRecoveredPacket(s);
  });
  for (uint32_t s = 0; s < 2000; s += 2) {
    stats.AddRawReceivedPacket(s);
    if (s % 100 == 0)
      stats.GetStats();
  }
  fec.join();
  stats.AddRawReceivedPacket(2000);
  clock.Advance(mav_base::TimeDelta::FromMilliseconds(500));
  const PacketReceiveStatistics r = stats.GetStats();
  EXPECT_EQ(2001u, r.expected);
  EXPECT_EQ(1001u, r.received);
  EXPECT_EQ(1000u, r.fec_recovered);
  EXPECT_EQ(0u, r.final_lost);
}

}  // namespace
}  // namespace vexa
