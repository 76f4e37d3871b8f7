/*
 * Drives ZyThreadManager through handing out, naming and reusing queues, and through the watchdog
 * reports that update queue status, exception records and summaries. Most tests call the report
 * callbacks directly with a null watchdog and move a manual clock, so results don't depend on real
 * timing. Reading the exception records also clears them, so a check sees only what was recorded
 * since the previous read. Tests that cross threads wait on events or join before they look at
 * results.
 */
#include "mavel_base/core/thread_manager.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"
#include "testing/simple_test_tick_clock.h"

namespace core {
namespace thread_manager_test {
namespace {

using mav_base::TimeDelta;
using mav_base::WaitableEvent;
using Id = ZyThreadManager::ZyBusinessID;
using Option = QueueWatchDog::Option;

// Real time, unaffected by the manual clock. It bounds the waits for work posted to the main
// queue, so that a lost broadcast fails the test instead of hanging it.
constexpr TimeDelta kWaitLimit = TimeDelta::FromSeconds(10);

// Combining options with | gives an int, and some cases need values that match no single option,
// such as 0 or 255; the cast lets both through.
Option Bits(int bits) {
  return static_cast<Option>(bits);
}

// Sets only the watch option and leaves the other creation options at their defaults. Watching(0)
// asks for no watching, so the reports a test makes by hand are the ones that count.
ZyThreadManager::QueueCreationOptions Watching(int option) {
  ZyThreadManager::QueueCreationOptions options;
  options.watch_option = Bits(option);
  return options;
}

// The name the queue's thread carries.
std::string ThreadNameOf(mavel::DispatchQueue* queue) {
  std::string name;
  WaitableEvent done;
  queue->ForceAsync(FROM_HERE, std::function<void()>([&] {
                      name = mav_base::PlatformThread::GetName();
                      done.Signal();
                    }));
  // The task writes to locals of this function by reference, so the function must not return
  // before the task has run. The wait also orders the write of the name before the read.
  done.Wait();
  return name;
}

// "key:count:max" for every record, sorted.
std::vector<std::string> Records(ZyThreadManager* manager) {
  // Reading through this helper empties the manager's records. "306_4:3:5" means business id 306,
  // option 4, three reports, largest value 5. Sorting is by text, so "101_32" comes before
  // "101_4".
  std::vector<std::string> result;
  for (const auto& info : manager->GetThenClearExceptionInfos()) {
    result.push_back(std::to_string(info.business_id) + "_" +
                     std::to_string(static_cast<int>(info.watch_option)) + ":" +
                     std::to_string(info.count) + ":" +
                     std::to_string(info.max_value));
  }
  std::sort(result.begin(), result.end());
  return result;
}

class ZyThreadManagerTest : public testing::Test {
 protected:
  // The manager is given the address of clock_, so clock_ must stay declared before manager_: it
  // is then built first and destroyed last.
  ZyThreadManagerTest()
      : manager_(std::make_shared<ZyThreadManager>(&clock_, true)) {}

  ZyThreadManager::QueueStatus StatusOf(
      const std::shared_ptr<mavel::DispatchQueue>& queue) {
    ZyThreadManager::QueueStatus status;
    // A queue the manager does not know fails the test here, but the test goes on with a status
    // that was never filled in.
    EXPECT_TRUE(manager_->GetQueueStatusForTesting(queue, &status));
    return status;
  }

  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<ZyThreadManager> manager_;
};

TEST_F(ZyThreadManagerTest, QueueNamesByBusinessId) {
  struct Case {
    int id;
    const char* name;
  };
  // The ids are plain ints cast to the enum, so that numbers without a queue name, such as 104 and
  // 9999, can be tried as well. 306 is left out because its name changes with each call; the next
  // test covers it.
  const Case kCases[] = {
      {0, "mavel_main_queue"},
      {100, "mavel_audio_platform_api_queue"},
      {101, "mavel_audio_preprocess_queue"},
      {102, "mavel_audio_local_stream_queue"},
      {103, "mavel_audio_engine_bgm_queue"},
      {104, "mavel_unknown"},
      {105, "mavel_remote_audio_queue"},
      {300, "mavel_camera_platform_api_queue"},
      {301, "mavel_screen_capture_queue"},
      {302, "mavel_virtual_camera_capturer_queue"},
      {303, "mavel_video_preprocess_queue"},
      {304, "mavel_video_render_queue"},
      {305, "mavel_video_encoder_queue"},
      {307, "mavel_remote_video_queue"},
      {500, "mavel_local_media_transcoding_blender_queue"},
      {501, "mavel_ugc_joiner_queue"},
      {700, "mavel_low_priority_queue"},
      {9999, "mavel_unknown"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.name, manager_->QueueNameFromBusinessID(static_cast<Id>(c.id)));
}

// Decoder queues are numbered in the order their names are made, and the
// exception log line about business id 306 makes a name too; the line is
// gated to one per 5000 ms.
TEST_F(ZyThreadManagerTest, DecoderNumbersCountNamesIncludingLogLines) {
  // Asking for a name is not a pure read: each call uses up a decoder number.
  auto name = [this] {
    return manager_->QueueNameFromBusinessID(ZyThreadManager::kDecoderQueue);
  };
  EXPECT_EQ("mavel_decoder_queue_0", name());
  EXPECT_EQ("mavel_decoder_queue_1", name());
  // Logged: uses number 2.
  manager_->RecordExceptionalQueueStatusInfo(
      ZyThreadManager::kDecoderQueue, QueueWatchDog::kPendingTaskCount, 5);
  // Numbers 0 and 1 went to the two calls above and 2 to the log line, so this call gets 3.
  EXPECT_EQ("mavel_decoder_queue_3", name());
  // Within the gate's interval: not logged.
  clock_.Advance(TimeDelta::FromMilliseconds(5000));
  manager_->RecordExceptionalQueueStatusInfo(
      ZyThreadManager::kDecoderQueue, QueueWatchDog::kPendingTaskCount, 5);
  EXPECT_EQ("mavel_decoder_queue_4", name());
  // At exactly 5000 ms the gate was still shut, so that report used no number. One millisecond
  // more opens it: the log line takes 5 and the next name is 6.
  clock_.Advance(TimeDelta::FromMilliseconds(1));
  manager_->RecordExceptionalQueueStatusInfo(
      ZyThreadManager::kDecoderQueue, QueueWatchDog::kPendingTaskCount, 5);
  EXPECT_EQ("mavel_decoder_queue_6", name());
  // The records are kept whether logged or not.
  EXPECT_EQ((std::vector<std::string>{"306_4:3:5"}), Records(manager_.get()));

  // Creating the queue makes its name once, so the thread carries the next free number, 7.
  auto queue =
      manager_->GetTaskQueue(ZyThreadManager::kDecoderQueue, 0, Watching(0));
  EXPECT_EQ("mavel_decoder_queue_7", ThreadNameOf(queue.get()));
}

// The business id and sub-id together identify a queue. Asking again with the same pair returns
// the same object and raises its hand-out count, even when the options differ.
TEST_F(ZyThreadManagerTest, SamePairSameQueueOtherSubIdNewQueue) {
  auto first = manager_->GetTaskQueue(ZyThreadManager::kAudioPreprocessQueue, 0,
                                      Watching(QueueWatchDog::kLoad));
  auto again = manager_->GetTaskQueue(ZyThreadManager::kAudioPreprocessQueue, 0,
                                      Watching(QueueWatchDog::kMaxTaskCost));
  auto other = manager_->GetTaskQueue(ZyThreadManager::kAudioPreprocessQueue, 1,
                                      Watching(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);

  const ZyThreadManager::QueueStatus status = StatusOf(first);
  // Two hand-outs of the pair with sub-id 0 count as 2; the queue with sub-id 1 keeps a count of
  // its own.
  EXPECT_EQ(2, status.ref_count);
  EXPECT_EQ(101, status.business_id);
  // The option of the first hand-out stays, and the queue is not watched
  // again.
  EXPECT_EQ(QueueWatchDog::kLoad, status.watch_option);
  EXPECT_FALSE(status.reusable);
  EXPECT_EQ(1, StatusOf(other).ref_count);

  EXPECT_EQ("mavel_audio_preprocess_queue", ThreadNameOf(first.get()));
  EXPECT_EQ("mavel_audio_preprocess_queue", ThreadNameOf(other.get()));
  // The queue is held only by a temporary, which lives until the end of the full expression, so
  // the raw pointer stays valid during the call.
  EXPECT_EQ(
      "mavel_unknown",
      ThreadNameOf(
          manager_->GetTaskQueue(static_cast<Id>(104), 0, Watching(0)).get()));
}

// The watchdog's load report reaches the queue's status.
TEST_F(ZyThreadManagerTest, WatchedQueueGetsItsLoadStatus) {
  auto queue = manager_->GetTaskQueue(ZyThreadManager::kLowPriorityQueue, 0,
                                      Watching(QueueWatchDog::kLoad));
  // 0 means that no load report has arrived yet, which is different from being judged light.
  EXPECT_EQ(0, StatusOf(queue).load_status);
  std::shared_ptr<QueueWatchDog> watchdog = manager_->watchdog_for_testing();
  ASSERT_TRUE(watchdog);
  // The manual clock moves one watch period and the tick is made by hand, so no real waiting is
  // needed. The queue ran no tasks in that period and is judged light.
  clock_.Advance(ZyThreadManager::kWatchPeriod);
  watchdog->TickForTesting();
  EXPECT_EQ(QueueWatchDog::kLight, StatusOf(queue).load_status);
}

// Reusable business ids may get an existing queue under a new sub-id: only
// one judged light and handed out at most twice.
TEST_F(ZyThreadManagerTest, ReuseOfLightQueues) {
  struct Case {
    int id;
    // 0 = never reported.
    int load_status;
    int hand_outs;
    bool reused;
  };
  // Each row differs from a reusable case in one condition: 306 with load 1 is reused after one or
  // two hand-outs but not after three, nor with load 2 or without a report. 105 is reusable as
  // well, while 305 is not, even when light.
  const Case kCases[] = {
      {306, 1, 1, true},  {306, 1, 2, true},  {306, 1, 3, false},
      {306, 2, 1, false}, {306, 0, 1, false}, {105, 1, 2, true},
      {305, 1, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.id << " load " << c.load_status
                                    << " hand-outs " << c.hand_outs);
    // A new manager for each row keeps hand-out counts and load statuses from leaking into the
    // next one.
    auto manager = std::make_shared<ZyThreadManager>(&clock_, true);
    const Id id = static_cast<Id>(c.id);
    std::shared_ptr<mavel::DispatchQueue> original;
    for (int i = 0; i < c.hand_outs; ++i)
      original = manager->GetTaskQueue(id, 0, Watching(0));
    // Zero skips the report altogether, which leaves the queue in its unreported state.
    if (c.load_status) {
      manager->OnQueueLoadStatusChanged(
          nullptr, original,
          static_cast<QueueWatchDog::QueueLoadStatus>(c.load_status));
    }
    // Sub-id 7 has not been requested before, so getting the original queue back can only come
    // from reuse.
    auto requested = manager->GetTaskQueue(id, 7, Watching(0));
    EXPECT_EQ(c.reused, requested == original);
  }
}

TEST_F(ZyThreadManagerTest, ExceptionalThresholds) {
  struct Case {
    int id;
    int option;
    uint32_t value;
    bool exceptional;
  };
  // The rows sit on both sides of each limit: load 3, pending tasks 3, post interval deviation 100
  // ms, execution delay 3000 us, largest task cost 100 ms and average task cost 66 ms. Option 1,
  // option 0 and the combination 255 have no limit, so even 100000 leaves no record.
  const Case kCases[] = {
      // The encoder's average must pass 66; everyone else's may reach it.
      {305, 64, 66, false},  {305, 64, 67, true},     {306, 64, 66, true},
      {306, 64, 65, false},  {0, 2, 3, true},         {0, 2, 2, false},
      {0, 4, 3, true},       {0, 4, 2, false},        {0, 8, 100, true},
      {0, 8, 99, false},     {0, 16, 3000, true},     {0, 16, 2999, false},
      {0, 32, 100, true},    {0, 32, 99, false},      {0, 1, 100000, false},
      {0, 0, 100000, false}, {0, 255, 100000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.id << "_" << c.option << " = " << c.value);
    manager_->RecordExceptionalQueueStatusInfo(static_cast<Id>(c.id),
                                               Bits(c.option), c.value);
    // The read clears the records, so each row starts from none and the size is 0 or 1.
    EXPECT_EQ(c.exceptional ? 1u : 0u,
              manager_->GetThenClearExceptionInfos().size());
  }
}

TEST_F(ZyThreadManagerTest, RepeatedExceptionsShareOneRecord) {
  // The larger value comes first on purpose: the later 120 raises the count to 2 but must not
  // replace the maximum of 150. The load report has another option and so gets its own record.
  manager_->RecordExceptionalQueueStatusInfo(ZyThreadManager::kMainQueue,
                                             QueueWatchDog::kMaxTaskCost, 150);
  manager_->RecordExceptionalQueueStatusInfo(ZyThreadManager::kMainQueue,
                                             QueueWatchDog::kMaxTaskCost, 120);
  manager_->RecordExceptionalQueueStatusInfo(ZyThreadManager::kMainQueue,
                                             QueueWatchDog::kLoad, 3);
  EXPECT_EQ((std::vector<std::string>{"0_2:1:3", "0_32:2:150"}),
            Records(manager_.get()));
  EXPECT_TRUE(manager_->GetThenClearExceptionInfos().empty());
}

// Watchdog reports are stored in the queue's status and checked against the
// thresholds; reports about queues the manager never handed out, or that
// are gone, are ignored.
TEST_F(ZyThreadManagerTest, WatchdogReportsUpdateStatusAndRecords) {
  auto queue = manager_->GetTaskQueue(ZyThreadManager::kAudioPreprocessQueue, 0,
                                      Watching(0));
  struct Case {
    int task_count;
    uint32_t total_delay_us;
    std::vector<std::string> records;
  };
  // The limit is applied to the average delay per task: 6000 / 2 = 3000 reaches it and 5998 / 2 =
  // 2999 does not. A report with no tasks must not divide by zero and leaves no record.
  const Case kCases[] = {
      {2, 6000, {"101_16:1:3000"}},
      {2, 5998, {}},
      {0, 0, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.total_delay_us);
    manager_->OnQueueExecutionDelayChanged(nullptr, queue,
                                           {c.task_count, c.total_delay_us});
    EXPECT_EQ(c.task_count, StatusOf(queue).execution_delay.task_count);
    EXPECT_EQ(c.records, Records(manager_.get()));
  }

  manager_->OnQueuePendingTaskCountChanged(nullptr, queue, 4);
  // The deviation, not the mean, is checked against the limit, and it is cut to a whole number for
  // the record: 120.9 becomes 120.
  manager_->OnQueuePostIntervalSmoothnessChanged(nullptr, queue, 40.0, 120.9);
  manager_->OnQueueMaxTaskCostChanged(nullptr, queue, 101);
  const ZyThreadManager::QueueStatus status = StatusOf(queue);
  EXPECT_EQ(4, status.pending_task_count);
  EXPECT_DOUBLE_EQ(40.0, status.post_interval_mean_ms);
  EXPECT_EQ(
      (std::vector<std::string>{"101_32:1:101", "101_4:1:4", "101_8:1:120"}),
      Records(manager_.get()));

  // This queue is alive, but the manager did not hand it out, so there is no status to update and
  // nothing may be recorded, although 9 is over the limit.
  auto stranger = std::make_shared<mavel::test::ManualDispatchQueue>();
  manager_->OnQueuePendingTaskCountChanged(nullptr, stranger, 9);
  // The only owner is a temporary that is gone at the end of this statement, so the weak pointer
  // has already expired when the report is made.
  std::weak_ptr<mavel::DispatchQueue> gone =
      std::make_shared<mavel::test::ManualDispatchQueue>();
  manager_->OnQueuePendingTaskCountChanged(nullptr, gone, 9);
  EXPECT_TRUE(Records(manager_.get()).empty());
}

// Costs are kept in 2000 ms windows: the first report only makes the
// record; a report that closes a window checks the window's largest cost
// against 100 ms and the closed window's average against 66 ms.
TEST_F(ZyThreadManagerTest, TaskCostWindows) {
  struct Report {
    int at_ms;
    uint32_t cost_ms;
  };
  struct Case {
    int id;
    std::vector<Report> reports;
    uint32_t largest_in_last_round;
    std::vector<std::string> records;
  };
  // The window starts with the first report and is still open at 1999 ms, so nothing is recorded
  // by then. In the third row the report at 2000 ms closes it: the average is (500 + 10) / 2 =
  // 255, without the closing 120, which belongs to the new round. In the last two rows the average
  // is 66, which is recorded for 306 but not for 305, whose average must be above 66.
  const Case kCases[] = {
      {305, {{0, 500}}, 500, {}},
      {305, {{0, 500}, {1000, 10}, {1999, 20}}, 500, {}},
      {305,
       {{0, 500}, {1000, 10}, {2000, 120}},
       120,
       {"305_32:1:120", "305_64:1:255"}},
      {305, {{0, 66}, {2000, 1}}, 1, {}},
      {306, {{0, 66}, {2000, 1}}, 1, {"306_64:1:66"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.reports.size());
    mav_base::SimpleTestTickClock clock;
    auto manager = std::make_shared<ZyThreadManager>(&clock, true);
    const mav_base::TimeTicks start = clock.NowTicks();
    for (const Report& report : c.reports) {
      // at_ms is an offset from the start, not from the previous report, so the reports of a row
      // must be listed in ascending time.
      clock.AdvanceTo(start + TimeDelta::FromMilliseconds(report.at_ms));
      manager->RecordTaskCostMs(report.cost_ms, static_cast<Id>(c.id));
    }
    EXPECT_EQ(c.largest_in_last_round, manager->LargestTaskCostMsInLastRound());
    EXPECT_EQ(c.records, Records(manager.get()));
  }
}

TEST_F(ZyThreadManagerTest, LargestDelayOverQueuesWatchedForDelay) {
  EXPECT_EQ(0u, manager_->LargestDelayUsInLastRound());
  auto a = manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 0,
                                  Watching(QueueWatchDog::kExecutionDelay));
  auto b = manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 1,
                                  Watching(QueueWatchDog::kExecutionDelay));
  auto unwatched = manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 2,
                                          Watching(0));
  // Delays are compared per task: 3000 / 2 = 1500 for the first queue and 2500 / 1 for the second.
  // The third reports far more but isn't watched for delay, so it must not count.
  manager_->OnQueueExecutionDelayChanged(nullptr, a, {2, 3000});
  manager_->OnQueueExecutionDelayChanged(nullptr, b, {1, 2500});
  manager_->OnQueueExecutionDelayChanged(nullptr, unwatched, {1, 90000});
  EXPECT_EQ(2500u, manager_->LargestDelayUsInLastRound());
}

TEST_F(ZyThreadManagerTest, SummaryOfTheLastRound) {
  // No main queue yet: the count is of the queues there are.
  EXPECT_EQ(0u, manager_->GetLastRoundQueueStatusSummary().queue_count);
  auto a =
      manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 0,
                             Watching(QueueWatchDog::kExecutionDelay |
                                      QueueWatchDog::kPostIntervalSmoothness));
  EXPECT_EQ(1u, manager_->GetLastRoundQueueStatusSummary().queue_count);

  auto b = manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 1,
                                  Watching(QueueWatchDog::kExecutionDelay));
  auto c =
      manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 2,
                             Watching(QueueWatchDog::kPostIntervalSmoothness));
  // From here on a main queue exists. It is left out of the queue count, which is therefore 3 and
  // not 4, and its delay is reported in a field of its own.
  auto main = manager_->MainQueue();
  manager_->OnQueueExecutionDelayChanged(nullptr, main, {2, 1000});
  manager_->OnQueueExecutionDelayChanged(nullptr, a, {2, 4000});
  manager_->OnQueueExecutionDelayChanged(nullptr, b, {2, 2000});
  manager_->OnQueuePostIntervalSmoothnessChanged(nullptr, a, 1.0, 10.7);
  manager_->OnQueuePostIntervalSmoothnessChanged(nullptr, c, 1.0, 20.2);
  manager_->OnQueueAbnormal(nullptr, b, FROM_HERE);
  manager_->OnQueueBackToNormal(nullptr, b);

  const ZyThreadManager::QueueStatusSummary summary =
      manager_->GetLastRoundQueueStatusSummary();
  EXPECT_EQ(3u, summary.queue_count);
  // The two watched queues average 4000 / 2 = 2000 and 2000 / 2 = 1000, which gives 1500.
  // Including the main queue's 500 would pull the result down to 1166.
  EXPECT_EQ(1500u, summary.avg_execution_delay_us);
  EXPECT_EQ(500u, summary.main_queue_execution_delay_us);
  // Only the queues watched for smoothness take part: 10.7 and 20.2 give 15 as a whole number.
  EXPECT_EQ(15u, summary.avg_post_interval_deviation_ms);
  // Going abnormal counts as an event; the return to normal does not add a second one.
  EXPECT_EQ(1u, summary.abnormal_event_count);
}

// Exceptional reports come from the analysis queue and from the codec
// threads at once; none is lost and the shared log gate stays sound.
TEST_F(ZyThreadManagerTest, ConcurrentReportsKeepEveryRecord) {
  constexpr int kThreads = 4;
  constexpr int kReports = 200;
  std::vector<std::thread> reporters;
  for (int i = 0; i < kThreads; ++i) {
    reporters.emplace_back([this, i] {
      for (int n = 0; n < kReports; ++n) {
        // The threads report 3, 4, 5 and 6, all at or over the limit of 3, so each report must be
        // counted: 4 * 200 = 800, with 6 as the largest.
        manager_->RecordExceptionalQueueStatusInfo(
            ZyThreadManager::kMainQueue, QueueWatchDog::kPendingTaskCount,
            static_cast<uint32_t>(3 + i));
        // Exercises the cost windows at the same time as the records. The clock stands still, so
        // no window closes and these reports add no record of their own.
        manager_->RecordTaskCostMs(1, ZyThreadManager::kVideoEncoderQueue);
      }
    });
  }
  // All reporters must be finished before the records are read, since the read also clears them.
  for (std::thread& reporter : reporters)
    reporter.join();
  EXPECT_EQ((std::vector<std::string>{"0_4:800:6"}), Records(manager_.get()));
}

// The first callers of the main queue race; the queue is made once.
TEST_F(ZyThreadManagerTest, MainQueueIsMadeOnce) {
  constexpr int kCallers = 8;
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<std::shared_ptr<mavel::DispatchQueue>> seen(kCallers);
  WaitableEvent go;
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      go.Wait();
      seen[i] = manager_->MainQueue();
    });
  }
  // One Signal has to release all eight callers, so the event must stay signalled once it is set.
  // Holding the callers back until now makes their first calls overlap.
  go.Signal();
  for (std::thread& caller : callers)
    caller.join();
  for (const auto& queue : seen)
    EXPECT_EQ(seen[0], queue);
  const ZyThreadManager::QueueStatus status = StatusOf(seen[0]);
  // MainQueue was called eight times, yet the count stays at 1: these calls are not counted as
  // hand-outs.
  EXPECT_EQ(1, status.ref_count);
  // 21 is 16 + 4 + 1, so the main queue is watched for execution delay and pending task count
  // without the caller asking for it.
  EXPECT_EQ(21, status.watch_option);
  EXPECT_EQ("mavel_main_queue", ThreadNameOf(seen[0].get()));
}

// A queue that stops or resumes responding is broadcast as notification 56
// or 57 on the main queue, with the queue as argument.
TEST_F(ZyThreadManagerTest, AbnormalAndBackToNormalAreBroadcastOnMainQueue) {
  using QueueCallback = std::function<void(const mavel::DispatchQueue&)>;
  auto main = manager_->MainQueue();
  // The cast gives access to the task runner, which the subscriber uses to check where it runs. It
  // holds only while the main queue is a DefaultDispatchQueue.
  auto* main_runner = static_cast<mavel::DefaultDispatchQueue*>(main.get());
  auto watched = manager_->GetTaskQueue(ZyThreadManager::kVideoRenderQueue, 0,
                                        Watching(0));

  // Identifies the two subscriptions; the same pointer is needed later to remove them.
  auto owner = std::make_shared<int>(0);
  std::vector<std::string> heard;  // Touched on the main queue only.
  WaitableEvent back_to_normal;
  // Posted before the two reports are made, so that both subscriptions are in place on the main
  // queue before the broadcasts run there.
  main->RunAsync(
      FROM_HERE, std::function<void()>([&] {
        for (NotificationId id : {NotificationId::kQueueAbnormal,
                                  NotificationId::kQueueBackToNormal}) {
          // id is captured by value because the loop variable is gone when the callback runs; the
          // other locals are captured by reference and must outlive the subscription.
          SubscribeEvent(
              id, "", Location(__FILE__, __LINE__), owner,
              QueueCallback([&, id](const mavel::DispatchQueue& q) {
                const bool on_main =
                    main_runner->GetTaskRunner()->RunsTasksInCurrentSequence();
                heard.push_back(std::to_string(static_cast<int>(id)) +
                                (&q == watched.get() ? " watched" : " other") +
                                (on_main ? " on main" : " elsewhere"));
                // Signals only on the second notification, so that the first has also been
                // delivered when the test thread wakes.
                if (id == NotificationId::kQueueBackToNormal)
                  back_to_normal.Signal();
              }));
        }
      }));
  manager_->OnQueueAbnormal(nullptr, watched, FROM_HERE);
  manager_->OnQueueBackToNormal(nullptr, watched);
  ASSERT_TRUE(back_to_normal.TimedWait(kWaitLimit));

  std::vector<std::string> result;
  WaitableEvent cleaned;
  // Copies heard on the queue that owns it, and the event then makes the copy visible to the test
  // thread. Unsubscribing matters because the notification center is shared by the whole process,
  // while the callbacks refer to locals of this test.
  main->RunAsync(
      FROM_HERE, std::function<void()>([&] {
        result = heard;
        for (NotificationId id : {NotificationId::kQueueAbnormal,
                                  NotificationId::kQueueBackToNormal})
          NotificationCenter::GetInstance()->UnsubscribeEvent(id, "", owner);
        cleaned.Signal();
      }));
  ASSERT_TRUE(cleaned.TimedWait(kWaitLimit));
  EXPECT_EQ(
      (std::vector<std::string>{"56 watched on main", "57 watched on main"}),
      result);
  // The pair of reports adds one to the abnormal count, as in the summary test, here with
  // subscribers present.
  EXPECT_EQ(1u,
            manager_->GetLastRoundQueueStatusSummary().abnormal_event_count);
}

}  // namespace
}  // namespace thread_manager_test
}  // namespace core
