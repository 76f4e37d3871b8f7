/*
 * Checks the run loop from outside, through its public calls: run results, wake-ups, timers,
 * observers, nesting, modes, ownership and idle cost. Callbacks reach the test through `info`,
 * which points at a local struct holding a lambda, so one plain function per object kind serves
 * many tests. Loops mostly live on short-lived threads, and results written there are read after
 * the join, which is why plain variables suffice for them. Tests that need a second thread go
 * through a helper that acts once the run is about to sleep. Long run limits such as 10 or 20
 * seconds are there to turn a missed event into a wrong result or a late return instead of a hang.
 */
#include "shims/runloop/cf_run_loop.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/threading/test/scoped_signal_storm.h"

namespace zy_shim {
namespace cf_run_loop_test {
namespace {

// A mode outside the common set: an object added in the common modes is not in it, and an object
// added here is not seen by a run of the default mode.
constexpr char kPrivateMode[] = "kMessageLoopExclusiveRunLoopMode";

// Monotonic time in whole microseconds, unaffected by changes of the wall clock. The seconds are
// widened before the multiplication, and nanoseconds are cut, not rounded: 2 s and 1500999 ns give
// 2001500.
int64_t NowUs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// CPU time used by the calling thread, so it must be read on the loop's own thread. A blocked wait
// adds almost nothing to it while a busy loop adds its full duration, which is how the idle tests
// tell the two apart.
int64_t ThreadCpuUs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Each test body runs on a thread of its own, so that it gets a fresh run
// loop, released (with what is left in it) when the thread ends.
void OnFreshThread(std::function<void()> body) {
  // The join lets `body` capture the caller's locals by reference. It also waits for the thread's
  // end-of-thread cleanup, so the loop is already released when this function returns.
  std::thread thread(std::move(body));
  thread.join();
}

// Callback targets: `info` points at one of these.
struct Action {
  // Looked up at each call, so a test may replace it after the source has been created, as several
  // cases below do.
  std::function<void()> run;
};
void PerformAction(void* info) {
  static_cast<Action*>(info)->run();
}

// The zeroed context means version 0 with no retain, release, schedule or cancel callback. The
// source therefore just borrows `action`, which has to outlive every run that may perform it;
// releasing the source later doesn't touch it.
CFRunLoopSourceRef MakeSource(Action* action, CFIndex order = 0) {
  CFRunLoopSourceContext context = {};
  context.info = action;
  context.perform = &PerformAction;
  return CFRunLoopSourceCreate(kCFAllocatorDefault, order, &context);
}

struct TimerAction {
  std::function<void(CFRunLoopTimerRef)> run;
};
void FireTimerAction(CFRunLoopTimerRef timer, void* info) {
  static_cast<TimerAction*>(info)->run(timer);
}

// The default interval is above 0, so the timer counts as repeating and is not invalidated after
// it fires, yet its next date is too far ahead to come. That leaves it in its mode for a callout
// to re-arm. As with sources, `action` is borrowed.
CFRunLoopTimerRef MakeTimer(TimerAction* action,
                            CFAbsoluteTime fire_date,
                            CFTimeInterval interval = DBL_MAX) {
  CFRunLoopTimerContext context = {};
  context.info = action;
  return CFRunLoopTimerCreate(kCFAllocatorDefault, fire_date, interval, 0, 0,
                              &FireTimerAction, &context);
}

// `seen` keeps the activities in call order; `also` is an optional extra step for tests that must
// act from inside the observer.
struct ActivityLog {
  std::vector<CFRunLoopActivity> seen;
  std::function<void(CFRunLoopActivity)> also;
};
void RecordActivity(CFRunLoopObserverRef,
                    CFRunLoopActivity activity,
                    void* info) {
  auto* log = static_cast<ActivityLog*>(info);
  // Recorded before `also` runs, so during the first call `also` already finds one entry in
  // `seen`.
  log->seen.push_back(activity);
  if (log->also)
    log->also(activity);
}

CFRunLoopObserverRef MakeObserver(ActivityLog* log,
                                  CFOptionFlags activities,
                                  CFIndex order = 0,
                                  bool repeats = true) {
  CFRunLoopObserverContext context = {};
  context.info = log;
  return CFRunLoopObserverCreate(kCFAllocatorDefault, activities, repeats,
                                 order, &RecordActivity, &context);
}

// Runs `body` on a loop thread and, once that thread's run is about to
// sleep for the first time, `poke` on the calling thread.
void PokeWhenWaiting(std::function<void(CFRunLoopRef)> body,
                     std::function<void(CFRunLoopRef)> poke) {
  // Hands the loop pointer to the calling thread at the moment of the first sleep. A promise takes
  // one value and throws on a second, hence the `told` flag, which needs no lock because observer
  // callbacks run on the loop's thread.
  std::promise<CFRunLoopRef> waiting;
  std::thread loop([&] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    bool told = false;
    ActivityLog log;
    log.also = [&](CFRunLoopActivity) {
      if (!told) {
        told = true;
        waiting.set_value(rl);
      }
    };
    CFRunLoopObserverRef observer = MakeObserver(&log, kCFRunLoopBeforeWaiting);
    // The common modes stand for the default mode, so `body` has to run the loop in that mode for
    // its sleep to be noticed. The loop's own reference keeps the observer alive after the release
    // below.
    CFRunLoopAddObserver(rl, observer, kCFRunLoopCommonModes);
    CFRelease(observer);
    body(rl);
    // When the run never slept, the null value unblocks the caller, which skips `poke` and fails
    // the expectation at the end instead of waiting forever.
    if (!told)
      waiting.set_value(nullptr);
  });
  std::future<CFRunLoopRef> ready = waiting.get_future();
  // Returns once the observer has been called, which is just before the sleep itself. `poke` may
  // thus land shortly before or during the wait, and the loop has to notice it in both cases.
  CFRunLoopRef rl = ready.get();
  if (rl)
    poke(rl);
  loop.join();
  EXPECT_NE(rl, nullptr) << "the run never waited";
}

TEST(CFRunLoopTest, CurrentLoopBelongsToTheThread) {
  CFRunLoopRef first = nullptr;
  CFRunLoopRef other = nullptr;
  OnFreshThread([&] {
    first = CFRunLoopGetCurrent();
    EXPECT_EQ(first, CFRunLoopGetCurrent());
    // Nested inside the outer body so that both loops exist at the same time; had the first thread
    // ended already, the second loop could have been given the same address.
    OnFreshThread([&] { other = CFRunLoopGetCurrent(); });
  });
  // The loops are gone by now; the pointers are just compared, never followed.
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, other);
}

TEST(CFRunLoopTest, RunReturnsEachOfItsResults) {
  struct Case {
    const char* name;
    // Given the loop and an unsignalled source of the default mode, runs
    // the loop and returns the result.
    std::function<SInt32(CFRunLoopRef, CFRunLoopSourceRef, Action*)> run;
    // Most cases allow 10 seconds but expect another result than a time-out, so a loop that
    // overlooks the event fails on this value.
    SInt32 expected;
  };
  const Case kCases[] = {
      {"a mode without sources is finished",
       [](CFRunLoopRef rl, CFRunLoopSourceRef source, Action*) {
         // The source was the one object in the mode. The test still holds its own reference, so
         // the pointer stays valid after the removal.
         CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
       },
       kCFRunLoopRunFinished},
      {"a mode never used is finished",
       [](CFRunLoopRef, CFRunLoopSourceRef, Action*) {
         return CFRunLoopRunInMode(kPrivateMode, 10, false);
       },
       kCFRunLoopRunFinished},
      {"the common pseudo-mode is never run",
       [](CFRunLoopRef, CFRunLoopSourceRef, Action*) {
         // The source is in the default mode, which is what the common set resolves to when
         // adding, but running under the common name must not resolve the same way.
         return CFRunLoopRunInMode(kCFRunLoopCommonModes, 10, false);
       },
       kCFRunLoopRunFinished},
      {"removing the last source finishes the run",
       [](CFRunLoopRef rl, CFRunLoopSourceRef source, Action* action) {
         // The source takes itself out while it is being performed. The run then has to see that
         // the mode has become empty and end, not sleep out its 10 seconds.
         action->run = [rl, source] {
           CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
         };
         CFRunLoopSourceSignal(source);
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
       },
       kCFRunLoopRunFinished},
      {"stop inside a source",
       [](CFRunLoopRef rl, CFRunLoopSourceRef source, Action* action) {
         action->run = [rl] { CFRunLoopStop(rl); };
         CFRunLoopSourceSignal(source);
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
       },
       kCFRunLoopRunStopped},
      {"a stop while no run is active stops the next run",
       [](CFRunLoopRef rl, CFRunLoopSourceRef, Action*) {
         // No run is active here, so the request has to be remembered until the next run starts.
         CFRunLoopStop(rl);
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
       },
       kCFRunLoopRunStopped},
      {"nothing happens for the seconds given",
       [](CFRunLoopRef, CFRunLoopSourceRef, Action*) {
         // Both readings and the loop's time-out use the monotonic clock, so the 0.02 s run may
         // not measure less than 20000 microseconds.
         const int64_t start = NowUs();
         const SInt32 result =
             CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
         EXPECT_GE(NowUs() - start, 20000);
         return result;
       },
       kCFRunLoopRunTimedOut},
      {"zero seconds is one pass",
       [](CFRunLoopRef, CFRunLoopSourceRef, Action*) {
         // The unsignalled source keeps the mode from being empty, so the single pass ends as
         // timed out and not as finished.
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
       },
       kCFRunLoopRunTimedOut},
      {"a handled source ends a run that asked for it",
       [](CFRunLoopRef, CFRunLoopSourceRef source, Action*) {
         CFRunLoopSourceSignal(source);
         return CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, true);
       },
       kCFRunLoopRunHandledSource},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      // A lambda that does nothing, not an empty function: calling an empty std::function would
      // throw from inside the loop's callback.
      Action action{[] {}};
      CFRunLoopSourceRef source = MakeSource(&action);
      CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
      EXPECT_EQ(c.expected, c.run(rl, source, &action));
      CFRunLoopSourceInvalidate(source);
      CFRelease(source);
    });
  }
}

TEST(CFRunLoopTest, SignalFromAnotherThreadWakesBlockedRun) {
  std::atomic<int> performed{0};
  // Written on the loop thread and read after it has been joined, so the thread ids need no
  // atomics.
  std::thread::id performed_on;
  std::thread::id loop_thread;
  Action action{[&] {
    performed_on = std::this_thread::get_id();
    performed.fetch_add(1);
  }};
  CFRunLoopSourceRef source = MakeSource(&action);
  SInt32 result = 0;
  int64_t elapsed_us = 0;
  PokeWhenWaiting(
      [&](CFRunLoopRef rl) {
        loop_thread = std::this_thread::get_id();
        CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
        const int64_t start = NowUs();
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 20, true);
        elapsed_us = NowUs() - start;
      },
      [&](CFRunLoopRef rl) {
        // The signal has to come before the wake-up. The other way round, the loop could wake,
        // find nothing signalled and go back to sleep before the signal arrives.
        CFRunLoopSourceSignal(source);
        CFRunLoopWakeUp(rl);
      });
  EXPECT_EQ(kCFRunLoopRunHandledSource, result);
  EXPECT_EQ(1, performed.load());
  EXPECT_EQ(loop_thread, performed_on);
  // Half of the 20 second limit, so a run that performed the source only when its time ran out
  // would not pass.
  EXPECT_LT(elapsed_us, 10 * 1000000);
  CFRelease(source);
}

TEST(CFRunLoopTest, SourceSignalledBeforeSleepRunsWithoutWakeUp) {
  // An observer that signals a source on its way to sleep (as the idle
  // work of a pump does) must not leave the source unperformed.
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    int performed = 0;
    Action action{[&] { ++performed; }};
    CFRunLoopSourceRef source = MakeSource(&action);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    ActivityLog log;
    // Signals on the first sleep only: `seen` already holds the current activity, so its size is 1
    // then. No wake-up follows, which means the loop must check its sources again after this
    // observer and before it blocks.
    log.also = [&](CFRunLoopActivity) {
      if (log.seen.size() == 1)
        CFRunLoopSourceSignal(source);
    };
    CFRunLoopObserverRef observer = MakeObserver(&log, kCFRunLoopBeforeWaiting);
    CFRunLoopAddObserver(rl, observer, kCFRunLoopDefaultMode);
    const int64_t start = NowUs();
    EXPECT_EQ(kCFRunLoopRunHandledSource,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, true));
    // A missed signal would leave the run asleep until its 10 second limit; 5 seconds separates
    // the two outcomes with room for a slow machine.
    EXPECT_LT(NowUs() - start, 5 * 1000000);
    EXPECT_EQ(1, performed);
    CFRelease(source);
    CFRelease(observer);
  });
}

TEST(CFRunLoopTest, SourcesRunByOrderOncePerSignal) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::string ran;
    Action late{[&] { ran += "2"; }};
    Action early{[&] { ran += "0"; }};
    Action middle{[&] { ran += "1"; }};
    // Created and added in the order 2, 0, 1, so the result "012" can come from the `order` values
    // but not from the order of insertion.
    CFRunLoopSourceRef sources[] = {MakeSource(&late, 2), MakeSource(&early, 0),
                                    MakeSource(&middle, 1)};
    for (CFRunLoopSourceRef source : sources) {
      CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
      CFRunLoopSourceSignal(source);
      // The second signal merges with the first, which has not been performed yet. Counting
      // signals instead would perform each source twice and give six characters, not three.
      CFRunLoopSourceSignal(source);
    }
    // Zero seconds without returnAfterSourceHandled is a single pass, and that pass performs the
    // three signalled sources before it reports a time-out.
    EXPECT_EQ(kCFRunLoopRunTimedOut,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false));
    EXPECT_EQ("012", ran);
    // With returnAfterSourceHandled, one source per run.
    for (CFRunLoopSourceRef source : sources)
      CFRunLoopSourceSignal(source);
    ran.clear();
    // The source with order 0 is performed and ends the run, so just "0" is recorded although the
    // sources with orders 1 and 2 are signalled too.
    EXPECT_EQ(kCFRunLoopRunHandledSource,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true));
    EXPECT_EQ("0", ran);
    for (CFRunLoopSourceRef source : sources)
      CFRelease(source);
  });
}

TEST(CFRunLoopTest, TimerFiresAtItsFireDate) {
  const int64_t kDelaysUs[] = {1000, 5000, 20000};
  for (const int64_t delay_us : kDelaysUs) {
    SCOPED_TRACE(delay_us);
    OnFreshThread([delay_us] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      int fired = 0;
      int64_t fired_at = 0;
      TimerAction action{[&](CFRunLoopTimerRef) {
        ++fired;
        fired_at = NowUs();
        CFRunLoopStop(rl);
      }};
      // Read before the fire date is worked out, so time spent between the two clock readings
      // counts as lateness, not as an early fire. A delay of 5000 gives `due` 5000 microseconds
      // ahead and a date 0.005 s ahead.
      const int64_t due = NowUs() + delay_us;
      CFRunLoopTimerRef timer =
          MakeTimer(&action, CFAbsoluteTimeGetCurrent() + delay_us / 1e6);
      CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);
      EXPECT_EQ(kCFRunLoopRunStopped,
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false));
      EXPECT_EQ(1, fired);
      // Never early (beyond the reading of two clocks); lateness is only
      // reported: it depends on the machine.
      const int64_t late_us = fired_at - due;
      EXPECT_GE(late_us, -100);
      // A bound of one second, far above normal lateness, so that a busy machine doesn't fail the
      // test.
      EXPECT_LT(late_us, 1000000);
      RecordProperty("late_us_" + std::to_string(delay_us),
                     std::to_string(late_us));
      CFRelease(timer);
    });
  }
}

TEST(CFRunLoopTest, TimerReArmsAndCancels) {
  struct Case {
    const char* name;
    // Above 0 the timer stays in its mode after firing; 0 makes it a one-shot that is invalidated.
    // So the last case empties the mode and ends as finished well before its 10 seconds.
    CFTimeInterval interval;
    // What the callout does on fire number `n` (1-based); returns whether
    // to stop the run.
    std::function<bool(CFRunLoopTimerRef, int n)> on_fire;
    // 10 seconds where the run should end by itself, and a short 0.05 where the time-out is the
    // expected end.
    CFTimeInterval run_seconds;
    int expected_fires;
    SInt32 expected_result;
  };
  const Case kCases[] = {
      {"re-armed from its callout", DBL_MAX,
       [](CFRunLoopTimerRef timer, int n) {
         // Fires 1 to 3 each set a new date 2 ms ahead and the fourth stops the run, which makes
         // four fires. The interval alone would not bring a second one.
         if (n == 4)
           return true;
         CFRunLoopTimerSetNextFireDate(timer,
                                       CFAbsoluteTimeGetCurrent() + 0.002);
         return false;
       },
       10, 4, kCFRunLoopRunStopped},
      {"cancelled by a far-future date from its callout", DBL_MAX,
       [](CFRunLoopTimerRef timer, int) {
         // A far date silences the timer without removing it. It still counts as an object of the
         // mode, so the run waits out its 0.05 seconds and times out instead of finishing.
         CFRunLoopTimerSetNextFireDate(timer, DBL_MAX);
         return false;
       },
       0.05, 1, kCFRunLoopRunTimedOut},
      {"repeating by its interval", 0.002,
       [](CFRunLoopTimerRef, int n) { return n == 3; }, 10, 3,
       kCFRunLoopRunStopped},
      {"one-shot leaves the mode after firing", 0,
       [](CFRunLoopTimerRef, int) { return false; }, 10, 1,
       kCFRunLoopRunFinished},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      int fires = 0;
      TimerAction action{[&](CFRunLoopTimerRef timer) {
        // Incremented before the call, which makes `n` start at 1.
        if (c.on_fire(timer, ++fires))
          CFRunLoopStop(rl);
      }};
      CFRunLoopTimerRef timer =
          MakeTimer(&action, CFAbsoluteTimeGetCurrent() + 0.002, c.interval);
      CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
      EXPECT_EQ(c.expected_result, CFRunLoopRunInMode(kCFRunLoopDefaultMode,
                                                      c.run_seconds, false));
      EXPECT_EQ(c.expected_fires, fires);
      CFRelease(timer);
    });
  }
}

TEST(CFRunLoopTest, RepeatingTimerAdvancesItsFireDate) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::vector<CFAbsoluteTime> dates;
    TimerAction action{[&](CFRunLoopTimerRef timer) {
      // Read inside the callout, where the timer must already carry its following date: the loop
      // has to advance the date before it calls out. This order also lets a date set by a callout
      // stand.
      dates.push_back(CFRunLoopTimerGetNextFireDate(timer));
      if (dates.size() == 3)
        CFRunLoopStop(rl);
    }};
    const CFAbsoluteTime first = CFAbsoluteTimeGetCurrent() + 0.001;
    CFRunLoopTimerRef timer = MakeTimer(&action, first, 0.003);
    CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
    EXPECT_EQ(kCFRunLoopRunStopped,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false));
    ASSERT_EQ(3u, dates.size());
    // Each next date is a whole number of intervals after the first one.
    for (size_t i = 0; i < dates.size(); ++i) {
      // Dates are laid out from `first`, not from the moment of firing. If a fire is handled 0.007
      // s after `first`, the next date is first + 0.009, three periods. The tolerance of 1e-3
      // period is 3 microseconds and absorbs floating-point rounding.
      const double periods = (dates[i] - first) / 0.003;
      EXPECT_NEAR(periods, std::round(periods), 1e-3);
      // The first callout must see at least one period, the second two, the third three. More is
      // allowed, since a late loop skips the dates it has missed.
      EXPECT_GE(periods, static_cast<double>(i + 1) - 1e-3);
    }
    CFRelease(timer);
  });
}

TEST(CFRunLoopTest, TimerSetFromAnotherThreadWakesBlockedRun) {
  int fires = 0;
  SInt32 result = 0;
  TimerAction action{[&](CFRunLoopTimerRef) { ++fires; }};
  // A timer that never comes due still fills the mode, so the run blocks instead of finishing at
  // once.
  CFRunLoopTimerRef timer = MakeTimer(&action, DBL_MAX);
  PokeWhenWaiting(
      [&](CFRunLoopRef rl) {
        // The callout needs the loop pointer, which exists only on this thread. It is replaced
        // before the timer joins the loop, so no fire can meet the change halfway.
        action.run = [&, rl](CFRunLoopTimerRef) {
          ++fires;
          CFRunLoopStop(rl);
        };
        CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 20, false);
      },
      [&](CFRunLoopRef) {
        // No CFRunLoopWakeUp follows: the setter itself must make the blocked run work out its
        // wait again, or the run would sleep on to its 20 second limit.
        CFRunLoopTimerSetNextFireDate(timer,
                                      CFAbsoluteTimeGetCurrent() + 0.005);
      });
  EXPECT_EQ(kCFRunLoopRunStopped, result);
  EXPECT_EQ(1, fires);
  CFRelease(timer);
}

TEST(CFRunLoopTest, TimerKeepsItsTolerance) {
  TimerAction action{[](CFRunLoopTimerRef) {}};
  CFRunLoopTimerRef timer = MakeTimer(&action, DBL_MAX);
  EXPECT_EQ(0.0, CFRunLoopTimerGetTolerance(timer));
  CFRunLoopTimerSetTolerance(timer, 0.05);
  EXPECT_EQ(0.05, CFRunLoopTimerGetTolerance(timer));
  // A negative tolerance is stored as 0, not rejected, so the earlier 0.05 must be gone
  // afterwards.
  CFRunLoopTimerSetTolerance(timer, -1);
  EXPECT_EQ(0.0, CFRunLoopTimerGetTolerance(timer));
  CFRelease(timer);
}

TEST(CFRunLoopTest, ObserversSeeActivitiesInOrder) {
  struct Case {
    const char* name;
    CFOptionFlags mask;
    bool signal_first;
    CFTimeInterval seconds;
    bool return_after_source;
    // The exact sequence. Before-waiting and after-waiting appear as a pair around a real sleep
    // and are absent when the pass ends without one; entry and exit frame the run.
    std::vector<CFRunLoopActivity> expected;
  };
  const Case kCases[] = {
      {"a handled source needs no sleep",
       kCFRunLoopAllActivities,
       true,
       10,
       true,
       {kCFRunLoopEntry, kCFRunLoopBeforeTimers, kCFRunLoopBeforeSources,
        kCFRunLoopExit}},
      {"an idle run sleeps once until its time is up",
       kCFRunLoopAllActivities,
       false,
       0.01,
       false,
       {kCFRunLoopEntry, kCFRunLoopBeforeTimers, kCFRunLoopBeforeSources,
        kCFRunLoopBeforeWaiting, kCFRunLoopAfterWaiting, kCFRunLoopExit}},
      {"a zero-second run never sleeps",
       kCFRunLoopAllActivities,
       false,
       0,
       false,
       {kCFRunLoopEntry, kCFRunLoopBeforeTimers, kCFRunLoopBeforeSources,
        kCFRunLoopExit}},
      {"only the activities asked for",
       kCFRunLoopEntry | kCFRunLoopBeforeWaiting | kCFRunLoopExit,
       false,
       0.01,
       false,
       {kCFRunLoopEntry, kCFRunLoopBeforeWaiting, kCFRunLoopExit}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      Action action{[] {}};
      CFRunLoopSourceRef source = MakeSource(&action);
      // Needed even in the cases that never signal it: with an empty mode the run would return at
      // once.
      CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
      ActivityLog log;
      CFRunLoopObserverRef observer = MakeObserver(&log, c.mask);
      CFRunLoopAddObserver(rl, observer, kCFRunLoopCommonModes);
      if (c.signal_first)
        CFRunLoopSourceSignal(source);
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, c.seconds,
                         c.return_after_source);
      // The whole list is compared, so an extra round of activities after the sleep fails as much
      // as a missing one.
      EXPECT_EQ(c.expected, log.seen);
      CFRelease(source);
      CFRelease(observer);
    });
  }
}

TEST(CFRunLoopTest, ObserversRunByOrderAndOneShotsOnce) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Action action{[] {}};
    CFRunLoopSourceRef source = MakeSource(&action);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    std::string calls;
    ActivityLog second;
    second.also = [&](CFRunLoopActivity) { calls += "2"; };
    ActivityLog first;
    first.also = [&](CFRunLoopActivity) { calls += "1"; };
    ActivityLog once;
    once.also = [&](CFRunLoopActivity) { calls += "o"; };
    // Listed with orders 2, 1 and 3, so insertion order would give a different string. The first
    // run appends "1", "2" and "o"; the one-shot is then invalidated and the second run appends
    // "1" and "2", giving "12o12".
    CFRunLoopObserverRef observers[] = {
        MakeObserver(&second, kCFRunLoopEntry, 2),
        MakeObserver(&first, kCFRunLoopEntry, 1),
        MakeObserver(&once, kCFRunLoopEntry, 3, /*repeats=*/false)};
    for (CFRunLoopObserverRef observer : observers)
      CFRunLoopAddObserver(rl, observer, kCFRunLoopDefaultMode);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ("12o12", calls);
    // The array still holds the creator's reference, so the invalidated observer may be asked
    // about here and released below.
    EXPECT_FALSE(
        CFRunLoopContainsObserver(rl, observers[2], kCFRunLoopDefaultMode));
    for (CFRunLoopObserverRef observer : observers)
      CFRelease(observer);
    CFRelease(source);
  });
}

TEST(CFRunLoopTest, NestedRunStopsOnlyTheInnermost) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Action inner{[rl] { CFRunLoopStop(rl); }};
    CFRunLoopSourceRef inner_source = MakeSource(&inner);
    SInt32 nested_result = 0;
    // The nested run uses the same mode, so the loop has to clear the outer source's signal before
    // it calls this. Otherwise the nested run would perform the outer source again and nest
    // without end.
    Action outer{[&] {
      CFRunLoopSourceSignal(inner_source);
      nested_result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false);
    }};
    CFRunLoopSourceRef outer_source = MakeSource(&outer);
    CFRunLoopAddSource(rl, outer_source, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(rl, inner_source, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(outer_source);
    // The stop is used up by the nested run: the outer one runs on.
    EXPECT_EQ(kCFRunLoopRunTimedOut,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.03, false));
    EXPECT_EQ(kCFRunLoopRunStopped, nested_result);
    CFRelease(inner_source);
    CFRelease(outer_source);
  });
}

TEST(CFRunLoopTest, StopAtNestedExitEndsTheOuterRun) {
  // A pump that was asked to quit while someone else's nested run ran
  // stops its own run from the exit observer of the nested one.
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    int depth = 0;
    bool stop_pending = false;
    ActivityLog log;
    log.also = [&](CFRunLoopActivity activity) {
      if (activity == kCFRunLoopEntry) {
        ++depth;
        return;
      }
      // Reached for exit only. The outer entry makes the depth 1 and the nested entry 2; the
      // nested exit brings it back to 1 with the stop pending, so the loop is stopped there. The
      // outer exit then ends at 0.
      --depth;
      if (depth == 1 && stop_pending) {
        stop_pending = false;
        CFRunLoopStop(rl);
      }
    };
    CFRunLoopObserverRef observer =
        MakeObserver(&log, kCFRunLoopEntry | kCFRunLoopExit);
    CFRunLoopAddObserver(rl, observer, kCFRunLoopCommonModes);
    SInt32 nested_result = 0;
    Action outer{[&] {
      stop_pending = true;
      // Nothing stops the nested run, so it ends by its own 0.01 s limit. The stop made from its
      // exit observer must count for the outer run and leave this result as timed out.
      nested_result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    }};
    CFRunLoopSourceRef source = MakeSource(&outer);
    CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
    CFRunLoopSourceSignal(source);
    const int64_t start = NowUs();
    EXPECT_EQ(kCFRunLoopRunStopped,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10, false));
    EXPECT_LT(NowUs() - start, 5 * 1000000);
    EXPECT_EQ(kCFRunLoopRunTimedOut, nested_result);
    EXPECT_EQ(0, depth);
    CFRelease(observer);
    CFRelease(source);
  });
}

TEST(CFRunLoopTest, StopFromAnotherThreadEndsTheInnermostRun) {
  SInt32 nested_result = 0;
  SInt32 outer_result = 0;
  PokeWhenWaiting(
      [&](CFRunLoopRef rl) {
        Action idle{[] {}};
        CFRunLoopSourceRef idle_source = MakeSource(&idle);
        CFRunLoopAddSource(rl, idle_source, kCFRunLoopDefaultMode);
        // The first sleep is the nested run's.
        Action outer{[&] {
          // This run sleeps first, so the stop from the other thread arrives while it is the
          // innermost one. Its 20 second limit makes a lost stop show up as a time-out.
          nested_result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 20, false);
        }};
        CFRunLoopSourceRef source = MakeSource(&outer);
        CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
        CFRunLoopSourceSignal(source);
        // The time limit covers the nested run as well. A stop that leaked outwards would turn
        // this result into stopped.
        outer_result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.03, false);
        CFRelease(source);
        CFRelease(idle_source);
      },
      [](CFRunLoopRef rl) { CFRunLoopStop(rl); });
  EXPECT_EQ(kCFRunLoopRunStopped, nested_result);
  EXPECT_EQ(kCFRunLoopRunTimedOut, outer_result);
}

TEST(CFRunLoopTest, ObjectsRunOnlyInTheirModes) {
  struct Case {
    // Whether a run of `run_in` should perform a source added to `added_to`. The common name
    // matches the default mode and does not reach the private one.
    CFStringRef added_to;
    CFStringRef run_in;
    bool performed;
  };
  const Case kCases[] = {
      {kCFRunLoopCommonModes, kCFRunLoopDefaultMode, true},
      {kCFRunLoopDefaultMode, kCFRunLoopDefaultMode, true},
      {kPrivateMode, kPrivateMode, true},
      {kCFRunLoopCommonModes, kPrivateMode, false},
      {kPrivateMode, kCFRunLoopDefaultMode, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.added_to) + " run in " + c.run_in);
    OnFreshThread([&] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      // Something in each mode, so no run is simply finished.
      Action nothing{[] {}};
      CFRunLoopSourceRef keeper = MakeSource(&nothing);
      CFRunLoopAddSource(rl, keeper, kCFRunLoopDefaultMode);
      // Adding one source to a second mode of the same loop is allowed; a second loop would be
      // refused.
      CFRunLoopAddSource(rl, keeper, kPrivateMode);
      bool performed = false;
      Action action{[&] { performed = true; }};
      CFRunLoopSourceRef source = MakeSource(&action);
      CFRunLoopAddSource(rl, source, c.added_to);
      // Asking with the common name must work like adding with it: both mean the default mode.
      EXPECT_TRUE(CFRunLoopContainsSource(rl, source, c.added_to));
      CFRunLoopSourceSignal(source);
      CFRunLoopRunInMode(c.run_in, 0, false);
      EXPECT_EQ(c.performed, performed);
      CFRelease(source);
      CFRelease(keeper);
    });
  }
}

// Counts the context callbacks of a source.
struct Tally {
  int retains = 0;
  int releases = 0;
  // Mode names in call order, kept as strings so that they are compared by content and not by
  // pointer.
  std::vector<std::string> scheduled;
  std::vector<std::string> cancelled;
  int performed = 0;
};
const void* RetainTally(const void* info) {
  // The callback type takes a const pointer, but the tally behind it is a non-const object, so
  // casting the const away to count is well defined.
  ++static_cast<Tally*>(const_cast<void*>(info))->retains;
  return info;
}
void ReleaseTally(const void* info) {
  ++static_cast<Tally*>(const_cast<void*>(info))->releases;
}
void ScheduleTally(void* info, CFRunLoopRef, CFStringRef mode) {
  static_cast<Tally*>(info)->scheduled.push_back(mode);
}
void CancelTally(void* info, CFRunLoopRef, CFStringRef mode) {
  static_cast<Tally*>(info)->cancelled.push_back(mode);
}
void PerformTally(void* info) {
  ++static_cast<Tally*>(info)->performed;
}

// Sets every callback the loop makes use of, so the tally shows the source's whole life. The tally
// must outlive the source, as freeing the source still calls ReleaseTally on it.
CFRunLoopSourceRef MakeTallySource(Tally* tally) {
  CFRunLoopSourceContext context = {};
  context.info = tally;
  context.retain = &RetainTally;
  context.release = &ReleaseTally;
  context.schedule = &ScheduleTally;
  context.cancel = &CancelTally;
  context.perform = &PerformTally;
  return CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
}

TEST(CFRunLoopTest, LoopHoldsWhatItContains) {
  struct Case {
    const char* name;
    // Takes the source out of the loop, the way the case says.
    std::function<void(CFRunLoopRef, CFRunLoopSourceRef)> take_out;
    // The modes the cancel callback should report, in order. Invalidating has to tell each mode
    // the source was in, just as separate removals do.
    std::vector<std::string> cancelled;
  };
  const Case kCases[] = {
      {"removed from each mode",
       [](CFRunLoopRef rl, CFRunLoopSourceRef source) {
         // The source is now held by the loop alone. This first removal leaves the private mode's
         // reference, which keeps the pointer valid for the second; that one drops the last
         // reference and frees the source.
         CFRunLoopRemoveSource(rl, source, kCFRunLoopCommonModes);
         CFRunLoopRemoveSource(rl, source, kPrivateMode);
       },
       {kCFRunLoopDefaultMode, kPrivateMode}},
      {"invalidated",
       [](CFRunLoopRef, CFRunLoopSourceRef source) {
         CFRunLoopSourceInvalidate(source);
       },
       {kCFRunLoopDefaultMode, kPrivateMode}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared outside the thread, so that callbacks made while the loop is torn down still have a
    // live target.
    Tally tally;
    OnFreshThread([&] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      CFRunLoopSourceRef source = MakeTallySource(&tally);
      EXPECT_EQ(1, tally.retains);
      CFRunLoopAddSource(rl, source, kCFRunLoopCommonModes);
      CFRunLoopAddSource(rl, source, kPrivateMode);
      // The common name is resolved before the callback is made: schedule is told the default
      // mode.
      EXPECT_EQ((std::vector<std::string>{kCFRunLoopDefaultMode, kPrivateMode}),
                tally.scheduled);
      // The loop keeps the source alive after its creator lets go.
      CFRelease(source);
      CFRunLoopSourceSignal(source);
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
      EXPECT_EQ(1, tally.performed);
      EXPECT_EQ(0, tally.releases);
      // Ends the last references, so `source` must not be used after this line; the checks below
      // look at the tally alone.
      c.take_out(rl, source);
      EXPECT_EQ(c.cancelled, tally.cancelled);
      EXPECT_EQ(1, tally.releases);
    });
  }

  // A loop that goes away with its thread lets go of what it holds.
  Tally tally;
  OnFreshThread([&] {
    CFRunLoopSourceRef source = MakeTallySource(&tally);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    CFRelease(source);
  });
  // Thread end counts as leaving the mode: the cancel callback comes as well as the release, and
  // both have happened by the time the join returns.
  EXPECT_EQ((std::vector<std::string>{kCFRunLoopDefaultMode}), tally.cancelled);
  EXPECT_EQ(1, tally.releases);
}

TEST(CFRunLoopTest, ObjectBelongsToOneLoop) {
  Action action{[] {}};
  CFRunLoopSourceRef source = MakeSource(&action);
  TimerAction fire{[](CFRunLoopTimerRef) {}};
  CFRunLoopTimerRef timer = MakeTimer(&fire, DBL_MAX);
  OnFreshThread([&] {
    CFRunLoopRef first = CFRunLoopGetCurrent();
    CFRunLoopAddSource(first, source, kCFRunLoopDefaultMode);
    CFRunLoopAddTimer(first, timer, kCFRunLoopDefaultMode);
    // Runs while the first loop is still alive and holds both objects; once that loop had ended,
    // they might no longer belong to it.
    OnFreshThread([&] {
      CFRunLoopRef second = CFRunLoopGetCurrent();
      CFRunLoopAddSource(second, source, kCFRunLoopDefaultMode);
      CFRunLoopAddTimer(second, timer, kCFRunLoopDefaultMode);
      EXPECT_FALSE(
          CFRunLoopContainsSource(second, source, kCFRunLoopDefaultMode));
      EXPECT_FALSE(
          CFRunLoopContainsTimer(second, timer, kCFRunLoopDefaultMode));
    });
    EXPECT_TRUE(CFRunLoopContainsSource(first, source, kCFRunLoopDefaultMode));
    // The test's own reference keeps the timer valid after the loop lets go, so it can be queried
    // and offered again.
    CFRunLoopTimerInvalidate(timer);
    EXPECT_FALSE(CFRunLoopContainsTimer(first, timer, kCFRunLoopDefaultMode));
    // Invalidated objects can't come back.
    CFRunLoopAddTimer(first, timer, kCFRunLoopDefaultMode);
    EXPECT_FALSE(CFRunLoopContainsTimer(first, timer, kCFRunLoopDefaultMode));
  });
  CFRelease(source);
  CFRelease(timer);
}

TEST(CFRunLoopTest, IdleRunSleepsWithoutSpinning) {
  OnFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Action action{[] {}};
    CFRunLoopSourceRef source = MakeSource(&action);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    TimerAction fire{[](CFRunLoopTimerRef) {}};
    // A timer without a reachable date must not shorten the wait or make the loop wake up again
    // and again to look at it.
    CFRunLoopTimerRef far_timer = MakeTimer(&fire, DBL_MAX);
    CFRunLoopAddTimer(rl, far_timer, kCFRunLoopDefaultMode);
    ActivityLog log;
    CFRunLoopObserverRef observer = MakeObserver(&log, kCFRunLoopBeforeWaiting);
    CFRunLoopAddObserver(rl, observer, kCFRunLoopDefaultMode);
    const int64_t cpu_start = ThreadCpuUs();
    EXPECT_EQ(kCFRunLoopRunTimedOut,
              CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false));
    // 20 ms of CPU for a 100 ms run: a loop that polled would use close to the whole 100 ms. The
    // count below catches the rarer fault of several short sleeps.
    EXPECT_LT(ThreadCpuUs() - cpu_start, 20000);
    EXPECT_EQ(1u, log.seen.size());
    CFRelease(source);
    CFRelease(far_timer);
    CFRelease(observer);
  });
}

// A wake-up or a timer that ended a sleep leaves its descriptor for the
// loop to clear before it next sleeps: that sleep still lasts.
TEST(CFRunLoopTest, RunSleepsAgainAfterAWakeUpOrATimer) {
  struct Case {
    const char* name;
    // Prepares the event that cuts short a sleep of the first run: a wake-up left pending before
    // the run, or a timer due after 1 ms.
    std::function<void(CFRunLoopRef rl, CFRunLoopTimerRef timer)> before;
  };
  const Case kCases[] = {
      {"after a wake-up",
       [](CFRunLoopRef rl, CFRunLoopTimerRef) { CFRunLoopWakeUp(rl); }},
      {"after a timer",
       [](CFRunLoopRef, CFRunLoopTimerRef timer) {
         CFRunLoopTimerSetNextFireDate(timer,
                                       CFAbsoluteTimeGetCurrent() + 0.001);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&c] {
      CFRunLoopRef rl = CFRunLoopGetCurrent();
      int fired = 0;
      TimerAction fire{[&fired](CFRunLoopTimerRef) { ++fired; }};
      CFRunLoopTimerRef timer = MakeTimer(&fire, DBL_MAX);
      CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
      c.before(rl, timer);
      // Takes in the event and still lasts its full time, since neither a wake-up nor a fire ends
      // a run by itself.
      EXPECT_EQ(kCFRunLoopRunTimedOut,
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false));
      ActivityLog log;
      CFRunLoopObserverRef observer =
          MakeObserver(&log, kCFRunLoopBeforeWaiting);
      // Added after the first run, so the log counts the sleeps of the second run alone.
      CFRunLoopAddObserver(rl, observer, kCFRunLoopDefaultMode);
      const int64_t start = NowUs();
      const int64_t cpu_start = ThreadCpuUs();
      EXPECT_EQ(kCFRunLoopRunTimedOut,
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false));
      EXPECT_GE(NowUs() - start, 50000);
      EXPECT_LT(ThreadCpuUs() - cpu_start, 10000);
      // One sleep, not a loop of waits that end at once.
      EXPECT_EQ(1u, log.seen.size());
      // None in the wake-up case, one in the timer case; a second fire would mean that the expired
      // timer was handled twice.
      EXPECT_LE(fired, 1);
      CFRelease(observer);
      CFRelease(timer);
    });
  }
}

TEST(CFRunLoopTest, SignalStormDisturbsNeitherTimersNorWakeUps) {
  int fires = 0;
  int64_t fired_late_us = -1;
  SInt32 result = 0;
  int64_t elapsed_us = 0;
  std::atomic<int> performed{0};
  Action action{[&] { performed.fetch_add(1); }};
  CFRunLoopSourceRef source = MakeSource(&action);
  PokeWhenWaiting(
      [&](CFRunLoopRef rl) {
        // Declared before the timer and the run, so its scope covers both and ends with this
        // block, while the thread it was given is still running.
        mav_base::ScopedSignalStorm storm(pthread_self());
        const int64_t due = NowUs() + 30000;
        TimerAction fire{[&](CFRunLoopTimerRef) {
          ++fires;
          fired_late_us = NowUs() - due;
        }};
        CFRunLoopTimerRef timer =
            MakeTimer(&fire, CFAbsoluteTimeGetCurrent() + 0.03);
        CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
        CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
        const int64_t start = NowUs();
        // Neither the performed source nor the fired timer ends this run, so it must last its full
        // 60 ms. An interrupted wait has to go on with the time that is left, neither ending early
        // nor starting over.
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.06, false);
        elapsed_us = NowUs() - start;
        CFRelease(timer);
      },
      [&](CFRunLoopRef rl) {
        CFRunLoopSourceSignal(source);
        CFRunLoopWakeUp(rl);
      });
  EXPECT_EQ(kCFRunLoopRunTimedOut, result);
  EXPECT_GE(elapsed_us, 60000);
  // Due at 30 ms within a 60 ms run, so the fire falls well inside it. The interval keeps the
  // timer from coming due again, and an interrupted wait must not be taken for an expiry.
  EXPECT_EQ(1, fires);
  EXPECT_GE(fired_late_us, -100);
  EXPECT_EQ(1, performed.load());
  CFRelease(source);
}

}  // namespace
}  // namespace cf_run_loop_test
}  // namespace zy_shim
