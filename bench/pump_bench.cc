// The message pumps on real threads (mav_base::Thread), against bare
// equivalents in the same binary:
//  - the kqueue pump alone ping-ponging between two threads, to tell its
//    share of a round trip from that of the sequence manager;
//  - an idle post round trip: two threads hand one task back and forth, each
//    asleep in its pump until the other's post wakes it; the comparison is
//    two threads that wake each other through an eventfd each, asleep in
//    epoll_wait;
//  - posting from 1 and 8 producers to one thread, with the per-producer
//    order check of bench/post_bench.cc, against the same bare queue (one
//    mutex, one condition variable, a std::deque<std::function>).
//
// A round trip's time depends more on which two processors its threads land
// on (how far apart their caches are) than on either side's code. With
// MAV_BENCH_PIN=A,B the two threads of every round-trip benchmark run on
// processors A and B, so that the benchmarks compare on equal terms.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/threading/thread.h"
#include "bench/common/producer_bench.h"
#include "benchmark/benchmark.h"

namespace {

constexpr int kRoundTrips = 2000;

// The processor of round-trip side `side` (0 or 1) from MAV_BENCH_PIN, or -1.
int PinnedCpu(int side) {
  const char* pin = getenv("MAV_BENCH_PIN");
  int cpus[2];
  if (!pin || sscanf(pin, "%d,%d", &cpus[0], &cpus[1]) != 2)
    return -1;
  return cpus[side];
}

// Pins the calling thread as MAV_BENCH_PIN asks for `side`.
void PinCurrentThread(int side) {
  const int cpu = PinnedCpu(side);
  if (cpu < 0)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// Pins the thread that runs `runner`'s tasks, before the benchmark starts.
void PinRunnerThread(mav_base::SingleThreadTaskRunner* runner, int side);

// Signalled once by the thread that finishes a run; waited by the
// benchmark's thread.
class Done {
 public:
  void Signal() {
    std::lock_guard<std::mutex> lock(lock_);
    done_ = true;
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait(lock, [this] { return done_; });
    done_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
};

void PinRunnerThread(mav_base::SingleThreadTaskRunner* runner, int side) {
  if (PinnedCpu(side) < 0)
    return;
  Done pinned;
  runner->PostTask(FROM_HERE, mav_base::BindOnce(
                                  [](int side, Done* pinned) {
                                    PinCurrentThread(side);
                                    pinned->Signal();
                                  },
                                  side, &pinned));
  pinned.Wait();
}

// --- Round trips -------------------------------------------------------

struct PingPong {
  mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> a;
  mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> b;
  // Touched on thread a only.
  int remaining = 0;
  Done done;
};

void Pong(PingPong* pp);

// On thread a.
void Ping(PingPong* pp) {
  if (pp->remaining-- == 0) {
    pp->done.Signal();
    return;
  }
  pp->b->PostTask(FROM_HERE, mav_base::BindOnce(&Pong, pp));
}

// On thread b.
void Pong(PingPong* pp) {
  pp->a->PostTask(FROM_HERE, mav_base::BindOnce(&Ping, pp));
}

void BM_ThreadRoundTrip(benchmark::State& state) {
  const auto type = static_cast<mav_base::MessagePumpType>(state.range(0));
  mav_base::Thread a("bench_ping");
  mav_base::Thread b("bench_pong");
  a.StartWithOptions(mav_base::Thread::Options(type, 0));
  b.StartWithOptions(mav_base::Thread::Options(type, 0));
  PingPong pp;
  pp.a = a.task_runner();
  pp.b = b.task_runner();
  PinRunnerThread(pp.a.get(), 0);
  PinRunnerThread(pp.b.get(), 1);
  for (auto _ : state) {
    // Set before the first post; read on a after it.
    pp.remaining = kRoundTrips;
    pp.a->PostTask(FROM_HERE, mav_base::BindOnce(&Ping, &pp));
    pp.done.Wait();
  }
  a.Stop();
  b.Stop();
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRoundTrips,
                         benchmark::Counter::kIsRate);
}

// The kqueue pump alone, without a sequence manager: each side's delegate
// passes a ball (an atomic flag) and wakes the other pump. Tells the pump's
// share of BM_ThreadRoundTrip from the task machinery's.
class BallDelegate : public mav_base::MessagePump::Delegate {
 public:
  void BeforeDoInternalWork() override {}
  NextWorkInfo DoSomeWork() override {
    if (ball.exchange(false, std::memory_order_acq_rel)) {
      if (stop.load(std::memory_order_acquire)) {
        pump->Quit();
      } else {
        if (counts_round_trips && ++round_trips == kRoundTrips) {
          round_trips = 0;
          done->Signal();
        } else {
          other->ball.store(true, std::memory_order_release);
          other->pump->ScheduleWork();
        }
      }
    }
    return NextWorkInfo{mav_base::TimeTicks::Max(), mav_base::TimeTicks()};
  }
  bool DoWork() override { return false; }
  bool DoDelayedWork(mav_base::TimeTicks* next) override { return false; }
  bool DoIdleWork() override { return false; }

  std::atomic<bool> ball{false};
  std::atomic<bool> stop{false};
  mav_base::MessagePumpKqueue* pump = nullptr;
  BallDelegate* other = nullptr;
  bool counts_round_trips = false;
  int round_trips = 0;
  Done* done = nullptr;
};

void BM_KqueuePumpOnlyRoundTrip(benchmark::State& state) {
  BallDelegate a;
  BallDelegate b;
  a.other = &b;
  b.other = &a;
  a.counts_round_trips = true;
  Done done;
  a.done = &done;
  // Each pump is made and run on its own thread.
  Done ready;
  std::atomic<int> made{0};
  auto run = [&](BallDelegate* side) {
    PinCurrentThread(side == &a ? 0 : 1);
    mav_base::MessagePumpKqueue pump;
    side->pump = &pump;
    if (made.fetch_add(1) == 1)
      ready.Signal();
    pump.Run(side);
  };
  std::thread ta(run, &a);
  std::thread tb(run, &b);
  ready.Wait();
  for (auto _ : state) {
    a.ball.store(true, std::memory_order_release);
    a.pump->ScheduleWork();
    done.Wait();
  }
  for (BallDelegate* side : {&a, &b}) {
    side->stop.store(true, std::memory_order_release);
    side->ball.store(true, std::memory_order_release);
    side->pump->ScheduleWork();
  }
  ta.join();
  tb.join();
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRoundTrips,
                         benchmark::Counter::kIsRate);
}

// Two threads, each asleep in epoll_wait on its own eventfd.
class EventfdEndpoint {
 public:
  EventfdEndpoint()
      : event_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {
    struct epoll_event event = {};
    event.events = EPOLLIN;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, event_fd_, &event);
  }
  ~EventfdEndpoint() {
    close(epoll_fd_);
    close(event_fd_);
  }

  void Wake() {
    const uint64_t one = 1;
    while (write(event_fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
  }
  void Wait() {
    struct epoll_event event;
    while (epoll_wait(epoll_fd_, &event, 1, -1) < 0 && errno == EINTR) {
    }
    uint64_t value;
    while (read(event_fd_, &value, sizeof(value)) < 0 && errno == EINTR) {
    }
  }

 private:
  const int event_fd_;
  const int epoll_fd_;
};

void BM_BareEventfdEpollRoundTrip(benchmark::State& state) {
  EventfdEndpoint a;
  EventfdEndpoint b;
  // b answers every wake-up until told to stop (a round count of -1).
  std::atomic<int> rounds{0};
  cpu_set_t allowed;
  pthread_getaffinity_np(pthread_self(), sizeof(allowed), &allowed);
  PinCurrentThread(0);
  std::thread pong([&] {
    PinCurrentThread(1);
    for (;;) {
      b.Wait();
      if (rounds.load(std::memory_order_relaxed) < 0)
        return;
      a.Wake();
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      b.Wake();
      a.Wait();
    }
  }
  rounds.store(-1);
  b.Wake();
  pong.join();
  // The benchmark's own thread goes back to where it may run.
  pthread_setaffinity_np(pthread_self(), sizeof(allowed), &allowed);
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRoundTrips,
                         benchmark::Counter::kIsRate);
}

// --- Producers ---------------------------------------------------------

using mav_bench::BareQueue;
using mav_bench::OrderCheck;
using mav_bench::RunOne;
using mav_bench::RunProducers;

// Args: pump type, producers.
void BM_ThreadPost(benchmark::State& state) {
  const auto type = static_cast<mav_base::MessagePumpType>(state.range(0));
  const int producers = static_cast<int>(state.range(1));
  OrderCheck check(producers);
  mav_base::Thread thread("bench_consumer");
  thread.StartWithOptions(mav_base::Thread::Options(type, 0));
  const mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      thread.task_runner();
  RunProducers(
      state, producers, &check, [&runner](OrderCheck* c, int p, int64_t i) {
        runner->PostTask(FROM_HERE, mav_base::BindOnce(&RunOne, c, p, i));
      });
  thread.Stop();
}

void BM_BareQueuePost(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  OrderCheck check(producers);
  BareQueue queue;
  RunProducers(state, producers, &check,
               [&queue](OrderCheck* c, int p, int64_t i) {
                 queue.Post([c, p, i] { RunOne(c, p, i); });
               });
}

BENCHMARK(BM_ThreadRoundTrip)
    ->ArgName("pump")
    ->Arg(0)
    ->Arg(3)
    ->Arg(4)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_KqueuePumpOnlyRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareEventfdEpollRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ThreadPost)
    ->ArgNames({"pump", "producers"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({3, 1})
    ->Args({3, 8})
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_BareQueuePost)
    ->ArgName("producers")
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
