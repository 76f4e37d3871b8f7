/*
 * Drives a timed output by hand and checks which objects reach its delegate. Objects go in through
 * pushObject and come out one per tick, and each tick runs on the output's queue. The recorded
 * names belong to that queue, so the tests read them through it as well. Two tests also start the
 * real timer, to check stop and setInterval.
 */
#include "video/mac/Utils/Node/zyc_timed_output.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace zyc_timed_output_test {
namespace {

class RecordingDelegate : public ZyCTimedOutputDelegate {
 public:
  // The objects are the strings made by Named, handed over as void pointers, so the cast back is
  // valid only for those.
  void timedOutput(ZyCTimedOutput*,
                   const std::shared_ptr<void>& object) override {
    names.push_back(*static_cast<std::string*>(object.get()));
  }
  std::vector<std::string> names;  // touched on the output's queue only
};

std::shared_ptr<void> Named(const char* name) {
  return std::make_shared<std::string>(name);
}

class ZyCTimedOutputTest : public ::testing::Test {
 protected:
  // The period is 1000 / 30, about 33.3 ms, but a test that never calls start sees only its own
  // ticks.
  std::shared_ptr<ZyCTimedOutput> Make(int64_t cache, bool keep) {
    return ZyCTimedOutput::create(delegate_, queue_, 1000.0 / 30, cache, keep);
  }
  // Ticks by hand: the tests drive emissions, not the clock.
  void Tick(const std::shared_ptr<ZyCTimedOutput>& output) {
    queue_->runSync([&] { output->outputObject(); });
  }
  // Copies on the queue, so the read cannot overlap a tick.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    queue_->runSync([&] { names = delegate_->names; });
    return names;
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("test.timedOutput");
  std::shared_ptr<RecordingDelegate> delegate_ =
      std::make_shared<RecordingDelegate>();
};

TEST_F(ZyCTimedOutputTest, FullCacheDropsTheOldestThenDrains) {
  std::shared_ptr<ZyCTimedOutput> output = Make(3, false);
  // With room for three, pushing D drops A.
  for (const char* name : {"A", "B", "C", "D"})
    output->pushObject(Named(name));
  // One tick more than there are objects: the fourth finds the cache empty and, with keep off,
  // emits nothing.
  for (int i = 0; i < 4; ++i)
    Tick(output);
  EXPECT_EQ(Names(), (std::vector<std::string>{"B", "C", "D"}));
}

TEST_F(ZyCTimedOutputTest, KeepsTheLastObjectUntilANewerOneArrives) {
  std::shared_ptr<ZyCTimedOutput> output = Make(3, true);
  output->pushObject(Named("A"));
  // The first tick takes A out of the cache; the second has nothing new and repeats it.
  Tick(output);
  Tick(output);
  output->pushObject(Named("B"));
  Tick(output);
  Tick(output);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "A", "B", "B"}));
}

TEST_F(ZyCTimedOutputTest, EmptyPushMakesRoomButQueuesNothing) {
  std::shared_ptr<ZyCTimedOutput> output = Make(1, false);
  output->pushObject(Named("A"));
  // The cache holds one object, so even this null push drops A, and nothing takes its place.
  output->pushObject(nullptr);
  Tick(output);
  EXPECT_TRUE(Names().empty());
}

TEST_F(ZyCTimedOutputTest, StopDiscardsThePendingObjects) {
  std::shared_ptr<ZyCTimedOutput> output =
      ZyCTimedOutput::create(delegate_, queue_, 60000, 3, false);
  // The first firing comes at once; then nothing for a minute.
  output->start();
  // Waits for the queue to run what it was handed before this point.
  queue_->runSync([] {});
  // Pushed and stopped in one step on the queue: the first firing, which
  // the timer thread hands to the queue, comes before both or after both.
  queue_->runSync([&] {
    output->pushObject(Named("A"));
    output->stop();
  });
  Tick(output);
  EXPECT_TRUE(Names().empty());
  // Starts at 1, so that the 0 expected below can only come from pendingCount.
  size_t pending = 1;
  queue_->runSync([&] { pending = output->pendingCount(); });
  EXPECT_EQ(pending, 0u);
}

TEST_F(ZyCTimedOutputTest, SetIntervalTakesOnlyNewFinitePositivePeriods) {
  // A rejected period leaves the old one in place: after 0 or -5 the interval is still 1000 / 30.
  struct Case {
    double interval;
    double expected;
  } const kCases[] = {
      {50, 50},
      {1000.0 / 30, 1000.0 / 30},
      {0, 1000.0 / 30},
      {-5, 1000.0 / 30},
      {std::numeric_limits<double>::infinity(), 1000.0 / 30},
      {-std::numeric_limits<double>::infinity(), 1000.0 / 30},
      {std::numeric_limits<double>::quiet_NaN(), 1000.0 / 30},
  };
  for (const Case& c : kCases) {
    // Running, so an accepted period re-arms the timer.
    std::shared_ptr<ZyCTimedOutput> output =
        ZyCTimedOutput::create(delegate_, queue_, 1000.0 / 30, 1, false);
    output->start();
    output->setInterval(c.interval);
    double interval = 0;
    queue_->runSync([&] { interval = output->interval(); });
    EXPECT_EQ(interval, c.expected) << c.interval;
    output->stop();
  }
}

}  // namespace
}  // namespace zyc_timed_output_test
}  // namespace mavel
