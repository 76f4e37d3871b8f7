#include "mavel_base/core/pts.h"

#include <stdint.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "testing/console_log_capture.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

using mav_base::Time;
using mav_base::TimeDelta;

// Keeps what is submitted, with how and its delay; runs tasks only when told
// to, except that RunAsync runs at once when the caller plays the queue's own
// thread.
class RecordingDispatchQueue : public DispatchQueue {
 public:
  enum Kind { kRunAsync, kForceAsync, kRunDelayAsync };
  struct Posted {
    Kind kind;
    mav_base::OnceClosure task;
    TimeDelta delay;
  };

  void RunAsync(const mav_base::Location& location,
                mav_base::OnceClosure task) override {
    if (on_queue_thread_) {
      std::move(task).Run();
      return;
    }
    posted_.push_back({kRunAsync, std::move(task), TimeDelta()});
  }
  void RunAsync(const mav_base::Location& location,
                std::function<void()> task) override {
    RunAsync(location, mav_base::BindOnce(std::move(task)));
  }
  void ForceAsync(const mav_base::Location& location,
                  mav_base::OnceClosure task) override {
    posted_.push_back({kForceAsync, std::move(task), TimeDelta()});
  }
  void ForceAsync(const mav_base::Location& location,
                  std::function<void()> task) override {
    ForceAsync(location, mav_base::BindOnce(std::move(task)));
  }
  void RunDelayAsync(const mav_base::Location& location,
                     mav_base::OnceClosure task,
                     TimeDelta delay) override {
    posted_.push_back({kRunDelayAsync, std::move(task), delay});
  }
  void RunDelayAsync(const mav_base::Location& location,
                     std::function<void()> task,
                     TimeDelta delay) override {
    RunDelayAsync(location, mav_base::BindOnce(std::move(task)), delay);
  }
  void SetClient(std::weak_ptr<Client> client) override {}
  void AssertInQueue() override {}

  void set_on_queue_thread(bool on) { on_queue_thread_ = on; }
  size_t size() const { return posted_.size(); }
  Kind front_kind() const { return posted_.front().kind; }
  TimeDelta front_delay() const { return posted_.front().delay; }
  void RunFront() {
    Posted posted = std::move(posted_.front());
    posted_.pop_front();
    std::move(posted.task).Run();
  }

 private:
  bool on_queue_thread_ = false;
  std::deque<Posted> posted_;
};

struct FakeWallClock {
  Time now = Time::UnixEpoch() + TimeDelta::FromSeconds(1700000000);
};

uint64_t MsSince1601(Time time) {
  return static_cast<uint64_t>(
      time.ToDeltaSinceWindowsEpoch().InMilliseconds());
}

class PtsTest : public ::testing::Test {
 protected:
  PtsTest()
      : storage_(mav_base::MakeRefCounted<PersistStorageApple>(
            PersistStorageFactory::kGlobalDomain)) {}

  std::unique_ptr<InternalPts> MakePts() {
    return std::make_unique<InternalPts>(
        &ticks_, mav_base::BindRepeating(
                     [](const FakeWallClock* wall) { return wall->now; },
                     mav_base::Unretained(&wall_)));
  }

  void Advance(TimeDelta delta) {
    ticks_.Advance(delta);
    wall_.now += delta;
  }

  test::ScopedSandboxRoot sandbox_;
  scoped_refptr<PersistStorage> storage_;
  mav_base::SimpleTestTickClock ticks_;
  FakeWallClock wall_;
};

TEST_F(PtsTest, BaseFollowsTheGapSinceTheLastSave) {
  struct Case {
    const char* name;
    bool stored_utc;
    bool stored_pts;
    // Whole milliseconds, as saved; the wall clock reads 999 us past a
    // millisecond, so the elapsed time is this plus 0.999 ms.
    int64_t gap_ms;
    uint32_t last_pts;
    uint32_t expected_base;
    bool wraps;
  };
  const Case kCases[] = {
      {"first run", false, false, 0, 0, 100, false},
      {"ten minutes", true, true, 600000, 5000000, 5600000, false},
      {"ten minutes and a bit", true, true, 601234, 5000000, 5601234, false},
      // 17,999,999,999 us: the longest gap that continues.
      {"just under five hours", true, true, 17999999, 5000000,
       5000000 + 17999999, false},
      {"five hours", true, true, 18000000, 5000000, 100, false},
      {"a day", true, true, 86400000, 5000000, 100, false},
      {"no stored time", false, true, 0, 5000000, 100, false},
      {"count wraps at 32 bits", true, true, 100, 0xFFFFFFF0u, 84, false},
      // Elapsed is -1 us.
      {"stored time in the future", true, true, -1, 5000000, 100, true},
  };
  wall_.now += TimeDelta::FromMicroseconds(999);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    storage_->Clear(InternalPts::kLastUtcTimeKey);
    storage_->Clear(InternalPts::kLastPtsTimeKey);
    if (c.stored_utc) {
      storage_->Put(InternalPts::kLastUtcTimeKey,
                    MsSince1601(wall_.now) - c.gap_ms);
    }
    if (c.stored_pts)
      storage_->Put(InternalPts::kLastPtsTimeKey, c.last_pts);

    std::unique_ptr<InternalPts> pts = MakePts();
    mav_testing::CaptureConsoleLog();
    pts->Initialize(storage_, nullptr);
    const std::string log = mav_testing::GetCapturedConsoleLog();

    EXPECT_EQ(c.expected_base, pts->base_pts());
    EXPECT_EQ(c.expected_base, pts->NowMs());
    EXPECT_EQ(c.wraps, log.find("UTC time wrap around") != std::string::npos)
        << log;
    // Start-up saves the anchor at once.
    EXPECT_EQ(MsSince1601(wall_.now),
              storage_->GetUint64(InternalPts::kLastUtcTimeKey).value_or(0));
    EXPECT_EQ(c.expected_base,
              storage_->GetUint32(InternalPts::kLastPtsTimeKey).value_or(0));
  }
}

TEST_F(PtsTest, CountContinuesAfterARestart) {
  std::unique_ptr<InternalPts> first_run = MakePts();
  first_run->Initialize(storage_, nullptr);
  ASSERT_EQ(100u, first_run->base_pts());
  Advance(TimeDelta::FromSeconds(1800));
  first_run->StorePts();
  const uint32_t saved = first_run->NowMs();
  EXPECT_EQ(100u + 30 * 60 * 1000, saved);

  // The app quits and starts again ten minutes later; the monotonic clock
  // of the new run has nothing to do with the old one.
  wall_.now += TimeDelta::FromSeconds(600);
  mav_base::SimpleTestTickClock new_ticks;
  new_ticks.Advance(TimeDelta::FromSeconds(360000));
  InternalPts second_run(
      &new_ticks, mav_base::BindRepeating(
                      [](const FakeWallClock* wall) { return wall->now; },
                      mav_base::Unretained(&wall_)));
  second_run.Initialize(storage_, nullptr);
  EXPECT_EQ(saved + 10 * 60 * 1000u, second_run.base_pts());
  new_ticks.Advance(TimeDelta::FromMicroseconds(2500999));
  EXPECT_EQ(saved + 10 * 60 * 1000u + 2500, second_run.NowMs());
}

TEST_F(PtsTest, NowMsBeforeInitializeIsTheMonotonicMilliseconds) {
  std::unique_ptr<InternalPts> pts = MakePts();
  EXPECT_EQ(0u, pts->base_pts());
  EXPECT_EQ(static_cast<uint32_t>(ticks_.NowMs()), pts->NowMs());
  ticks_.Advance(TimeDelta::FromMilliseconds(7));
  EXPECT_EQ(static_cast<uint32_t>(ticks_.NowMs()), pts->NowMs());
}

TEST_F(PtsTest, SecondInitializeKeepsTheFirstBase) {
  std::unique_ptr<InternalPts> pts = MakePts();
  pts->Initialize(storage_, nullptr);
  const uint32_t base = pts->base_pts();
  Advance(TimeDelta::FromSeconds(3));
  storage_->Put(InternalPts::kLastPtsTimeKey, static_cast<uint32_t>(999999));
  mav_testing::CaptureConsoleLog();
  pts->Initialize(storage_, nullptr);
  const std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_NE(std::string::npos, log.find("PTS generator has been Initialized"))
      << log;
  EXPECT_EQ(base, pts->base_pts());
  EXPECT_EQ(base + 3000, pts->NowMs());
}

TEST_F(PtsTest, WithoutStorageNothingIsReadSavedOrScheduled) {
  storage_->Put(InternalPts::kLastUtcTimeKey, MsSince1601(wall_.now));
  storage_->Put(InternalPts::kLastPtsTimeKey, static_cast<uint32_t>(5000));
  auto queue = std::make_shared<RecordingDispatchQueue>();
  std::unique_ptr<InternalPts> pts = MakePts();
  pts->Initialize(nullptr, queue);
  EXPECT_EQ(100u, pts->base_pts());
  EXPECT_EQ(0u, queue->size());
  pts->StorePts();
  EXPECT_EQ(5000u,
            storage_->GetUint32(InternalPts::kLastPtsTimeKey).value_or(0));
}

TEST_F(PtsTest, SavesEveryHourOnTheSaveQueue) {
  auto queue = std::make_shared<RecordingDispatchQueue>();
  std::unique_ptr<InternalPts> pts = MakePts();
  pts->Initialize(storage_, queue);
  // Start-up hands the queue the timer start, which arms the first hourly
  // save.
  ASSERT_EQ(1u, queue->size());
  EXPECT_EQ(RecordingDispatchQueue::kRunAsync, queue->front_kind());
  queue->RunFront();
  for (int hour = 1; hour <= 3; ++hour) {
    SCOPED_TRACE(hour);
    ASSERT_EQ(1u, queue->size());
    EXPECT_EQ(RecordingDispatchQueue::kRunDelayAsync, queue->front_kind());
    EXPECT_EQ(TimeDelta::FromSeconds(3600), queue->front_delay());
    Advance(TimeDelta::FromSeconds(3600));
    queue->RunFront();
    EXPECT_EQ(100u + hour * 3600000u,
              storage_->GetUint32(InternalPts::kLastPtsTimeKey).value_or(0));
    EXPECT_EQ(MsSince1601(wall_.now),
              storage_->GetUint64(InternalPts::kLastUtcTimeKey).value_or(0));
  }
}

// Start-up on the save queue's own thread: RunAsync runs the timer start
// at once, which must not find the start-up still holding the lock.
TEST_F(PtsTest, InitializeOnTheSaveQueueThreadArmsTheTimer) {
  auto queue = std::make_shared<RecordingDispatchQueue>();
  queue->set_on_queue_thread(true);
  std::unique_ptr<InternalPts> pts = MakePts();
  pts->Initialize(storage_, queue);
  ASSERT_EQ(1u, queue->size());
  EXPECT_EQ(RecordingDispatchQueue::kRunDelayAsync, queue->front_kind());
  EXPECT_EQ(TimeDelta::FromSeconds(3600), queue->front_delay());
}

TEST_F(PtsTest, NowMsMayRunWhileInitializeAnchors) {
  std::unique_ptr<InternalPts> pts = MakePts();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const uint32_t now = pts->NowMs();
        // Either the raw clock (before) or the anchored count (after).
        EXPECT_TRUE(now == 100u || now == static_cast<uint32_t>(ticks_.NowMs()))
            << now;
      }
    });
  }
  pts->Initialize(storage_, nullptr);
  stop.store(true);
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(100u, pts->NowMs());
}

TEST_F(PtsTest, ProcessWideClockAnchorsFromTheGlobalStore) {
  PTS::Initialize();
  EXPECT_NE(0u, InternalPts::GetInstance()->base_pts());
  const uint32_t first = PTS::NowMs();
  EXPECT_GE(PTS::NowMs(), first);
  mav_testing::CaptureConsoleLog();
  PTS::Initialize();
  EXPECT_NE(std::string::npos, mav_testing::GetCapturedConsoleLog().find(
                                   "PTS generator has been Initialized"));
}

}  // namespace
}  // namespace mavel
