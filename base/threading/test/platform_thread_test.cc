/*
 * Tests PlatformThread against the running kernel: thread ids, sleeping, creation, names and
 * priorities. Work on another thread writes its findings into locals or into a RecordingDelegate.
 * The test reads them after joining that thread or, where it can't be joined, after waiting for
 * the delegate's event, so the plain fields need no lock. The timing tests rely on a steady clock,
 * so a change of the wall clock can't upset them.
 */
#include "base/threading/platform_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "base/synchronization/waitable_event.h"
#include "base/threading/test/scoped_signal_storm.h"
#include "base/threading/thread_id_name_manager.h"

namespace mav_base {
namespace platform_thread_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PlatformThreadTest, CurrentIdIsTheKernelThreadId) {
  // The main thread's id is the process id.
  EXPECT_EQ(PlatformThread::CurrentId(), getpid());
  EXPECT_EQ(PlatformThread::CurrentId(), PlatformThread::CurrentId());

  // Zero is no valid thread id, so the later check against 0 shows that the thread wrote here.
  PlatformThreadId first = 0;
  PlatformThreadId again = 0;
  std::thread([&] {
    first = PlatformThread::CurrentId();
    // Gives the scheduler a chance to switch threads, and perhaps cores, between the two reads;
    // the id must not depend on either.
    PlatformThread::YieldCurrentThread();
    again = PlatformThread::CurrentId();
  }).join();
  EXPECT_NE(first, 0);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, PlatformThread::CurrentId());
}

// fork() copies the parent's memory, so an id remembered there would turn up in the child. The
// child must report its own: as its only thread, it has an id equal to its process id.
TEST(PlatformThreadTest, ForkedChildSeesItsOwnId) {
  const PlatformThreadId parent = PlatformThread::CurrentId();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok = PlatformThread::CurrentId() == getpid() &&
                    PlatformThread::CurrentId() != parent;
    // The exit status carries the verdict, because a failed expectation in the child would not
    // reach the parent's test result. _exit also skips the exit handlers and buffered output
    // copied from the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PlatformThreadTest, SleepLastsAtLeastTheDuration) {
  struct Case {
    TimeDelta duration;
    std::chrono::microseconds at_least;
  };
  const Case kCases[] = {
      {TimeDelta::FromMicroseconds(1), std::chrono::microseconds(1)},
      {TimeDelta::FromMilliseconds(5), std::chrono::milliseconds(5)},
      {TimeDelta::FromMillisecondsD(12.5), std::chrono::microseconds(12500)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.duration.InMicroseconds());
    const auto start = Clock::now();
    PlatformThread::Sleep(c.duration);
    // Checks the lower bound alone, since the scheduler may wake a sleeper late by any amount.
    EXPECT_GE(Clock::now() - start, c.at_least);
  }
}

TEST(PlatformThreadTest, NonPositiveSleepReturnsAtOnce) {
  // Zero, a plain negative and the lowest value, which would overflow if an implementation negated
  // it or added it carelessly.
  const TimeDelta kDurations[] = {TimeDelta(), TimeDelta::FromSeconds(-1),
                                  TimeDelta::Min()};
  for (TimeDelta duration : kDurations) {
    const auto start = Clock::now();
    PlatformThread::Sleep(duration);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  }
}

// An interrupted sleep goes on for what is left, neither ending early nor
// starting over.
TEST(PlatformThreadTest, SleepKeepsGoingWhenSignalsArrive) {
  // Declared outside the block so that the limits are checked after the storm's helper thread has
  // been joined.
  std::chrono::steady_clock::duration elapsed;
  {
    ScopedSignalStorm storm(pthread_self());
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    // Waits for a first signal, so that the storm is known to be running before the clock starts;
    // gives up after 10 seconds instead of hanging.
    while (ScopedSignalStorm::delivered() == 0 && Clock::now() < give_up)
      std::this_thread::yield();
    const int delivered_before = ScopedSignalStorm::delivered();
    ASSERT_GT(delivered_before, 0);
    const auto start = Clock::now();
    PlatformThread::Sleep(TimeDelta::FromMilliseconds(30));
    elapsed = Clock::now() - start;
    // Shows that signals came during the sleep; without one, the test would prove nothing about
    // interruption.
    EXPECT_GT(ScopedSignalStorm::delivered(), delivered_before);
  }
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  // Signals come about every 1 ms, so a sleep that began its 30 ms again after each one would
  // hardly ever finish.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// Runs on the new thread: records what it sees there.
class RecordingDelegate : public PlatformThread::Delegate {
 public:
  explicit RecordingDelegate(std::string name = std::string())
      : name_(std::move(name)) {}

  void ThreadMain() override {
    id_ = PlatformThread::CurrentId();
    ref_ = PlatformThread::CurrentRef();
    if (!name_.empty()) {
      PlatformThread::SetName(name_);
      seen_name_ = PlatformThread::GetName();
      // The path needs id_, so it is set first, and the entry exists only while the thread lives,
      // so the thread reads it itself. getline drops the newline the kernel puts after the name.
      std::ifstream comm("/proc/self/task/" + std::to_string(id_) + "/comm");
      std::getline(comm, system_name_);
    }
    // Comes after all the writes above, because a waiter reads the fields as soon as it wakes.
    done_.Signal();
  }

  PlatformThreadId id_ = kInvalidThreadId;
  PlatformThreadRef ref_;
  std::string seen_name_;
  std::string system_name_;
  WaitableEvent done_;

 private:
  const std::string name_;
};

TEST(PlatformThreadTest, CreateRunsTheDelegateOnANewThread) {
  RecordingDelegate delegate;
  PlatformThreadHandle handle;
  ASSERT_TRUE(PlatformThread::Create(0, &delegate, &handle));
  EXPECT_FALSE(handle.is_null());
  PlatformThread::Join(handle);
  EXPECT_NE(kInvalidThreadId, delegate.id_);
  EXPECT_NE(PlatformThread::CurrentId(), delegate.id_);
  EXPECT_NE(PlatformThread::CurrentRef(), delegate.ref_);
  EXPECT_EQ(PlatformThread::CurrentRef(), PlatformThread::CurrentRef());
}

TEST(PlatformThreadTest, NonJoinableThreadRunsToItsEnd) {
  RecordingDelegate delegate;
  ASSERT_TRUE(PlatformThread::CreateNonJoinable(0, &delegate));
  // There is no handle to join, so this event is what orders the thread's writes before the read
  // of id_.
  delegate.done_.Wait();
  EXPECT_NE(kInvalidThreadId, delegate.id_);
}

// The system keeps at most 15 bytes of a name; the runtime keeps it whole.
TEST(PlatformThreadTest, NamesAreCutForTheSystemOnly) {
  struct Case {
    std::string name;
    std::string system_name;
  };
  // Below the limit, exactly at it, and beyond it: 40 bytes go in and the system gives back the
  // first 15.
  const Case kCases[] = {
      {"short", "short"},
      {"exactly15_bytes", "exactly15_bytes"},
      {std::string(40, 'q'), std::string(15, 'q')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDelegate delegate(c.name);
    PlatformThreadHandle handle;
    ASSERT_TRUE(PlatformThread::Create(0, &delegate, &handle));
    PlatformThread::Join(handle);
    EXPECT_EQ(c.name, delegate.seen_name_);
    EXPECT_EQ(c.system_name, delegate.system_name_);
  }
}

TEST(PlatformThreadTest, RefusedCreationReturnsANullHandle) {
  RecordingDelegate delegate;
  // Starts as a non-null handle, so that the null check below proves the failed call reset it.
  PlatformThreadHandle handle(pthread_self());
  // More stack than any address space holds.
  EXPECT_FALSE(PlatformThread::Create(size_t{1} << 50, &delegate, &handle));
  EXPECT_TRUE(handle.is_null());
  EXPECT_FALSE(PlatformThread::CreateNonJoinable(size_t{1} << 50, &delegate));
}

TEST(PlatformThreadTest, PriorityIsRememberedPerThread) {
  // Both start at a value that neither expectation accepts, so each must have been overwritten on
  // the thread. A separate thread also keeps the lowered priority away from the test's own.
  ThreadPriority seen = ThreadPriority::REALTIME;
  ThreadPriority after = ThreadPriority::REALTIME;
  std::thread([&] {
    seen = PlatformThread::GetCurrentThreadPriority();
    PlatformThread::SetCurrentThreadPriority(ThreadPriority::BACKGROUND);
    after = PlatformThread::GetCurrentThreadPriority();
  }).join();
  EXPECT_EQ(ThreadPriority::NORMAL, seen);
  EXPECT_EQ(ThreadPriority::BACKGROUND, after);
  EXPECT_TRUE(
      PlatformThread::CanIncreaseThreadPriority(ThreadPriority::REALTIME));
}

}  // namespace
}  // namespace platform_thread_test
}  // namespace mav_base
