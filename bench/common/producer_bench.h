// What the posting benchmarks share: many producer threads post numbered
// tasks to one consumer, which checks per-producer order; and the bare
// mutex + condition variable + std::deque<std::function> queue they are
// measured against.
#ifndef BENCH_COMMON_PRODUCER_BENCH_H_
#define BENCH_COMMON_PRODUCER_BENCH_H_

#include <stdint.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/allocation_counter.h"

namespace mav_bench {

constexpr int64_t kTasksPerProducer = 50000;

// Touched on the consumer's thread only, except the done signal.
struct OrderCheck {
  explicit OrderCheck(int producers)
      : next_expected(static_cast<size_t>(producers), 0) {}

  void Reset(int64_t expected_tasks) {
    std::fill(next_expected.begin(), next_expected.end(), 0);
    ran = 0;
    expected = expected_tasks;
  }

  void WaitDone() {
    std::unique_lock<std::mutex> lock(done_lock);
    done_cv.wait(lock, [this] { return done; });
    done = false;
  }

  std::vector<int64_t> next_expected;
  int64_t violations = 0;
  int64_t ran = 0;
  int64_t expected = 0;
  std::mutex done_lock;
  std::condition_variable done_cv;
  bool done = false;
};

// The task every producer posts: task `index` of `producer`.
inline void RunOne(OrderCheck* check, int producer, int64_t index) {
  if (check->next_expected[static_cast<size_t>(producer)] != index)
    ++check->violations;
  check->next_expected[static_cast<size_t>(producer)] = index + 1;
  if (++check->ran == check->expected) {
    std::lock_guard<std::mutex> lock(check->done_lock);
    check->done = true;
    check->done_cv.notify_one();
  }
}

// The comparison: one lock, one condition variable, one deque.
class BareQueue {
 public:
  BareQueue() : consumer_([this] { Consume(); }) {}
  ~BareQueue() {
    Post(nullptr);
    consumer_.join();
  }

  // An empty function stops the consumer.
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void Consume() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(lock_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (!task)
        return;
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::thread consumer_;
};

// Runs `producers` threads that each call post(check, producer, index) for
// kTasksPerProducer indices, then waits until the consumer ran them all.
// Reports tasks per second, allocations per post and order violations.
template <typename PostFunction>
void RunProducers(benchmark::State& state,
                  int producers,
                  OrderCheck* check,
                  const PostFunction& post) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    check->Reset(kTasksPerProducer * producers);
    const uint64_t allocations_before = AllocationCount();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(producers));
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&post, check, p] {
        for (int64_t i = 0; i < kTasksPerProducer; ++i)
          post(check, p, i);
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    check->WaitDone();
    // The producer threads and their vector are not posts.
    allocations += AllocationCount() - allocations_before -
                   static_cast<uint64_t>(producers) - 1;
  }
  const double posts = static_cast<double>(state.iterations()) *
                       static_cast<double>(kTasksPerProducer * producers);
  state.SetItemsProcessed(static_cast<int64_t>(posts));
  state.counters["allocs_per_post"] = static_cast<double>(allocations) / posts;
  state.counters["order_violations"] = static_cast<double>(check->violations);
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_PRODUCER_BENCH_H_
