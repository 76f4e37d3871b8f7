/*
 * Stands in for the thread under a manager and never runs anything. Requests for immediate work
 * are counted and requested delayed run times are listed, so that a test can look at them
 * afterwards. The other calls do nothing or give a fixed answer, such as a null pump.
 */
#ifndef BASE_TASK_SEQUENCE_MANAGER_TEST_RECORDING_THREAD_CONTROLLER_H_
#define BASE_TASK_SEQUENCE_MANAGER_TEST_RECORDING_THREAD_CONTROLLER_H_

#include <atomic>
#include <memory>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/thread_controller.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

// A thread controller that only records what the manager, its queues and
// its time domains ask of the thread; for tests that drive a manager by
// hand. Bound to the creating thread, used on it.
class RecordingThreadController : public ThreadController {
 public:
  // The clock is borrowed and must outlive the controller. The thread id is bound here, so the
  // object has to be made on the thread that will act as the manager's.
  explicit RecordingThreadController(const TickClock* clock)
      : clock_(clock), associated_thread_(AssociatedThreadId::CreateBound()) {}

  void SetWorkBatchSize(int) override {}
  void WillQueueTask(PendingTask*, const char*) override {}
  void ScheduleWork() override { ++schedule_work_count; }
  // Each request is appended, repeated or not, and `lazy_now` is left unread.
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) override {
    delayed_do_work_times.push_back(run_time);
  }
  void SetSequencedTaskSource(SequencedTaskSource*) override {}
  void SetTimerSlack(TimerSlack) override {}
  void BindToCurrentThread(std::unique_ptr<MessagePump>) override {}
  void SetTaskExecutionAllowed(bool) override {}
  bool IsTaskExecutionAllowed() const override { return true; }
  MessagePump* GetBoundMessagePump() const override { return nullptr; }
  bool ShouldQuitRunLoopWhenIdle() override { return false; }
  void AttachToMessagePump() override {}
  // Answers true on whichever thread asks; the caller is not compared with the associated thread.
  bool RunsTasksInCurrentSequence() override { return true; }
  const TickClock* GetClock() override { return clock_; }
  void SetDefaultTaskRunner(scoped_refptr<SingleThreadTaskRunner>) override {}
  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override {
    return nullptr;
  }
  void RestoreDefaultTaskRunner() override {}
  void AddNestingObserver(RunLoop::NestingObserver*) override {}
  void RemoveNestingObserver(RunLoop::NestingObserver*) override {}
  // Hands out a reference to the member, valid as long as this controller is.
  const scoped_refptr<AssociatedThreadId>& GetAssociatedThread()
      const override {
    return associated_thread_;
  }

  // Atomic, so requests made from several threads at once are all counted.
  std::atomic<int> schedule_work_count{0};
  // A plain vector without a lock, so it must be written and read on one thread.
  std::vector<TimeTicks> delayed_do_work_times;

 private:
  const TickClock* const clock_;
  const scoped_refptr<AssociatedThreadId> associated_thread_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TEST_RECORDING_THREAD_CONTROLLER_H_
