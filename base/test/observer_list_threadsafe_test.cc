/*
 * Tests a ref-counted observer list that delivers each notification on the sequence where the
 * observer was added. The test's own thread and a SequenceThread each have a task runner that runs
 * tasks only when told to, so a test can look at the state between Notify and delivery.
 * Registration happens on the thread that should receive the calls, Notify queues the work, and
 * RunUntilIdle or RunPendingTasksAndWait carries it out. Since every handover is waited for, the
 * recorded values can be read without a lock.
 */
#include "base/observer_list_threadsafe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "testing/console_log_capture.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void OnValue(const std::string& value) = 0;
};

// Remembers what it was told and where. Read only after the delivering
// thread has been waited for.
class RecordingListener : public Listener {
 public:
  void OnValue(const std::string& value) override {
    // The two vectors grow together, so threads[i] is the thread on which values[i] arrived.
    values.push_back(value);
    threads.push_back(PlatformThread::CurrentId());
    if (on_value)
      on_value();
  }

  std::vector<std::string> values;
  std::vector<PlatformThreadId> threads;
  // Runs on the delivering thread after the value has been stored, so a test can change the list
  // in the middle of a delivery.
  std::function<void()> on_value;
};

// A thread with a TestSimpleTaskRunner of its own, as its current runner.
// The test hands it work and waits for it to finish.
class SequenceThread {
 public:
  // Waits until the thread has set up its runner, so scoped_ and thread_id_ are valid as soon as
  // the constructor returns.
  SequenceThread() : thread_([this] { ThreadMain(); }) { done_.Wait(); }
  ~SequenceThread() {
    // Set before the signal and read by the thread only after its wait, so the event orders the
    // two accesses. The join then keeps the members alive until the thread has finished with them.
    stop_ = true;
    command_ready_.Signal();
    thread_.join();
  }

  PlatformThreadId thread_id() const { return thread_id_; }

  // Blocks until the command has returned, which is why callers may capture locals by reference.
  // There is one command slot, so calls must not overlap, and a command must not call this again
  // on its own thread: nobody would be left to signal.
  void RunAndWait(std::function<void()> command) {
    command_ = std::move(command);
    command_ready_.Signal();
    done_.Wait();
  }

  void RunPendingTasksAndWait() {
    RunAndWait([this] { scoped_->task_runner()->RunUntilIdle(); });
  }

 private:
  void ThreadMain() {
    // Lives on this thread's stack, so the runner is made and destroyed on the thread it serves.
    ScopedTestSimpleTaskRunner scoped;
    scoped_ = &scoped;
    thread_id_ = PlatformThread::CurrentId();
    done_.Signal();
    while (true) {
      command_ready_.Wait();
      if (stop_)
        break;
      command_();
      done_.Signal();
    }
    // Whatever is left is destroyed here, on its own sequence.
    scoped.task_runner()->ClearPendingTasks();
    scoped_ = nullptr;
  }

  // With automatic reset each signal releases one wait and is used up by it. The same pair of
  // events can therefore serve command after command.
  WaitableEvent command_ready_{WaitableEvent::ResetPolicy::AUTOMATIC};
  WaitableEvent done_{WaitableEvent::ResetPolicy::AUTOMATIC};
  std::function<void()> command_;
  bool stop_ = false;
  // Points into the stack of ThreadMain, so it is to be used only from a command, while the loop
  // is running.
  ScopedTestSimpleTaskRunner* scoped_ = nullptr;
  PlatformThreadId thread_id_ = 0;
  // Declared last on purpose: members are initialized in declaration order, and the thread uses
  // all the others as soon as it starts.
  std::thread thread_;
};

using Values = std::vector<std::string>;

TEST(ObserverListThreadSafeTest, DeliversOnEachObserversSequence) {
  ScopedTestSimpleTaskRunner main_sequence;
  SequenceThread other_sequence;
  auto list = MakeRefCounted<ObserverListThreadSafe<Listener>>();
  RecordingListener on_main, on_other;

  list->AddObserver(&on_main);
  // Adding from inside the command makes the other thread's runner the one that belongs to
  // on_other.
  other_sequence.RunAndWait([&] { list->AddObserver(&on_other); });

  // From a thread that is neither; the argument is copied before it goes.
  std::thread notifier([&] {
    std::string value = "level 3";
    list->Notify(FROM_HERE, &Listener::OnValue, value);
  });
  notifier.join();
  // Notify has returned and its thread is gone, but delivery waits for the runner, so nothing has
  // arrived yet.
  EXPECT_TRUE(on_main.values.empty());

  main_sequence.task_runner()->RunUntilIdle();
  EXPECT_EQ((Values{"level 3"}), on_main.values);
  EXPECT_EQ(PlatformThread::CurrentId(), on_main.threads[0]);

  other_sequence.RunPendingTasksAndWait();
  EXPECT_EQ((Values{"level 3"}), on_other.values);
  EXPECT_EQ(other_sequence.thread_id(), on_other.threads[0]);
  // Running the other queue must not deliver to on_main a second time.
  EXPECT_EQ(1u, on_main.values.size());
}

TEST(ObserverListThreadSafeTest, AddingAgainMovesTheObserverToTheNewSequence) {
  ScopedTestSimpleTaskRunner main_sequence;
  SequenceThread other_sequence;
  auto list = MakeRefCounted<ObserverListThreadSafe<Listener>>();
  RecordingListener listener;

  list->AddObserver(&listener);
  other_sequence.RunAndWait([&] { list->AddObserver(&listener); });
  list->Notify(FROM_HERE, &Listener::OnValue, std::string("moved"));

  // The second registration replaced the first, so Notify posts nothing here; a leftover entry
  // would show as a pending task.
  EXPECT_FALSE(main_sequence.task_runner()->HasPendingTask());
  other_sequence.RunPendingTasksAndWait();
  EXPECT_EQ((Values{"moved"}), listener.values);
  EXPECT_EQ(other_sequence.thread_id(), listener.threads[0]);
}

TEST(ObserverListThreadSafeTest, ObserverRemovedBeforeDeliveryIsNotCalled) {
  ScopedTestSimpleTaskRunner main_sequence;
  SequenceThread other_sequence;
  auto list = MakeRefCounted<ObserverListThreadSafe<Listener>>();
  RecordingListener stays, removed_here, removed_elsewhere;

  list->AddObserver(&stays);
  list->AddObserver(&removed_here);
  other_sequence.RunAndWait([&] { list->AddObserver(&removed_elsewhere); });

  // The notification is queued before the removals, so the deliveries are already on their way.
  // They must look at the membership again when they run.
  list->Notify(FROM_HERE, &Listener::OnValue, std::string("x"));
  list->RemoveObserver(&removed_here);
  // Removal works from any thread, also from one the observer is not on.
  list->RemoveObserver(&removed_elsewhere);

  main_sequence.task_runner()->RunUntilIdle();
  other_sequence.RunPendingTasksAndWait();
  EXPECT_EQ((Values{"x"}), stays.values);
  EXPECT_TRUE(removed_here.values.empty());
  EXPECT_TRUE(removed_elsewhere.values.empty());
}

TEST(ObserverListThreadSafeTest, AddObserverWithoutRunnerWarnsAndDoesNothing) {
  ScopedTestSimpleTaskRunner main_sequence;
  auto list = MakeRefCounted<ObserverListThreadSafe<Listener>>();
  RecordingListener listener;

  mav_testing::CaptureConsoleLog();
  // A bare std::thread has no task runner, so the list would not know where to deliver. The runner
  // of the main thread must not be used in its place.
  std::thread plain([&] { list->AddObserver(&listener); });
  plain.join();
  const std::string output = mav_testing::GetCapturedConsoleLog();
  EXPECT_NE(std::string::npos, output.find("[W]")) << output;
  EXPECT_NE(std::string::npos,
            output.find("ObserverListThreadSafe::AddObserver called on a "
                        "thread without a sequenced task runner"))
      << output;

  list->Notify(FROM_HERE, &Listener::OnValue, std::string("unheard"));
  EXPECT_FALSE(main_sequence.task_runner()->HasPendingTask());
  EXPECT_TRUE(listener.values.empty());
}

TEST(ObserverListThreadSafeTest, ObserverAddedDuringDeliveryFollowsPolicy) {
  struct Case {
    ObserverListPolicy policy;
    Values newcomer_values;
  } const kCases[] = {
      {ObserverListPolicy::ALL, {"first"}},
      {ObserverListPolicy::EXISTING_ONLY, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    ScopedTestSimpleTaskRunner main_sequence;
    auto list = MakeRefCounted<ObserverListThreadSafe<Listener>>(c.policy);
    // Never notified itself, so anything other_newcomer received could only come from a mix-up
    // between the two lists.
    auto other_list = MakeRefCounted<ObserverListThreadSafe<Listener>>();
    RecordingListener existing, newcomer, other_newcomer;
    list->AddObserver(&existing);
    existing.on_value = [&] {
      list->AddObserver(&newcomer);
      // Delivering `list` says nothing about another list.
      other_list->AddObserver(&other_newcomer);
    };

    // Delivery calls "existing", whose hook adds the newcomer while "first" is still being handed
    // out. Under ALL the newcomer gets it too, within the same RunUntilIdle; under EXISTING_ONLY
    // it gets nothing.
    list->Notify(FROM_HERE, &Listener::OnValue, std::string("first"));
    main_sequence.task_runner()->RunUntilIdle();
    // Cleared so that the second notification does not add the newcomers again.
    existing.on_value = nullptr;

    EXPECT_EQ((Values{"first"}), existing.values);
    EXPECT_EQ(c.newcomer_values, newcomer.values);
    EXPECT_TRUE(other_newcomer.values.empty());

    // From now on it is an ordinary member.
    list->Notify(FROM_HERE, &Listener::OnValue, std::string("second"));
    main_sequence.task_runner()->RunUntilIdle();
    // Only the last value is compared, because the newcomer holds "first" and "second" under ALL
    // but just "second" under EXISTING_ONLY.
    EXPECT_EQ("second", newcomer.values.back());
  }
}

}  // namespace
}  // namespace mav_base
