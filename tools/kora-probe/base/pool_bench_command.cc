// pool-bench PRODUCERS TASKS: starts the worker pool as the engine does
// ("mavel", default parameters), posts TASKS tasks by traits from each of
// PRODUCERS threads, waits until the pool has run them all and prints
// "posted=N ran=N tasks_per_sec=R workers=W" as its last line, W being the
// number of distinct threads that ran tasks. Exits 1 when a post was
// refused or a task did not run.
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

// What the tasks record; shared by the pool's threads.
struct Tally {
  std::atomic<int64_t> ran{0};
  mav_base::Lock lock;
  std::set<mav_base::PlatformThreadId> workers;
};

void RunOne(Tally* tally) {
  // Each thread records itself once.
  thread_local Tally* recorded_for = nullptr;
  if (recorded_for != tally) {
    recorded_for = tally;
    mav_base::AutoLock auto_lock(tally->lock);
    tally->workers.insert(mav_base::PlatformThread::CurrentId());
  }
  tally->ran.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int RunPoolBench(const std::vector<std::string>& args) {
  int producers = 0;
  int64_t tasks_per_producer = 0;
  if (!ParseProducersAndTasks(args, &producers, &tasks_per_producer))
    return UsageError("pool-bench");

  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("mavel");
  mav_base::ThreadPoolInstance* const pool =
      mav_base::ThreadPoolInstance::Get();

  Tally tally;
  std::atomic<int64_t> posted{0};
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&tally, &posted, tasks_per_producer] {
      int64_t accepted = 0;
      for (int64_t i = 0; i < tasks_per_producer; ++i) {
        if (mav_base::PostTask(FROM_HERE, {mav_base::ThreadPool()},
                               mav_base::BindOnce(&RunOne, &tally))) {
          ++accepted;
        }
      }
      posted.fetch_add(accepted);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  pool->FlushForTesting();
  const double seconds = (mav_base::TimeTicks::Now() - start).InSecondsF();

  const int64_t ran = tally.ran.load();
  size_t workers = 0;
  {
    mav_base::AutoLock auto_lock(tally.lock);
    workers = tally.workers.size();
  }
  // Every thread of the pool ends before the process does.
  pool->Shutdown();
  mav_base::ThreadPoolInstance::Set(nullptr);

  const double tasks_per_sec = seconds > 0 ? ran / seconds : 0;
  printf("posted=%lld ran=%lld tasks_per_sec=%.0f workers=%zu\n",
         static_cast<long long>(posted.load()), static_cast<long long>(ran),
         tasks_per_sec, workers);
  return posted.load() == tasks_per_producer * producers && ran == posted.load()
             ? 0
             : 1;
}

}  // namespace kora_probe
