// post-bench [--pump 0|3] PRODUCERS TASKS: starts a mav_base::Thread on the
// run-loop pump (0, the default) or the kqueue I/O pump (3), posts TASKS
// tasks to it from each of PRODUCERS threads, checks that every producer's
// tasks ran in the order it posted them, and prints
// "tasks=N order_violations=K tasks_per_sec=R" as its last line.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

// What the tasks check, touched only on the posted-to thread except for the
// event.
struct OrderCheck {
  OrderCheck(int producers, int64_t total)
      : next_expected(static_cast<size_t>(producers), 0), expected(total) {}

  std::vector<int64_t> next_expected;
  int64_t violations = 0;
  int64_t ran = 0;
  const int64_t expected;
  mav_base::WaitableEvent all_ran{
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED};
};

void RunOne(OrderCheck* check, int producer, int64_t index) {
  if (check->next_expected[static_cast<size_t>(producer)] != index)
    ++check->violations;
  check->next_expected[static_cast<size_t>(producer)] = index + 1;
  if (++check->ran == check->expected)
    check->all_ran.Signal();
}

}  // namespace

int RunPostBench(const std::vector<std::string>& all_args) {
  std::vector<std::string> args = all_args;
  int pump = 0;
  if (args.size() >= 2 && args[0] == "--pump") {
    if (!mav_base::StringToInt(args[1], &pump) || (pump != 0 && pump != 3))
      return UsageError("post-bench");
    args.erase(args.begin(), args.begin() + 2);
  }
  int producers = 0;
  int64_t tasks_per_producer = 0;
  if (!ParseProducersAndTasks(args, &producers, &tasks_per_producer))
    return UsageError("post-bench");
  const int64_t total = tasks_per_producer * producers;

  OrderCheck check(producers, total);
  double seconds = 0;
  int64_t refused = 0;
  {
    mav_base::Thread thread("KoraProbePostBench");
    if (!thread.StartWithOptions(mav_base::Thread::Options(
            static_cast<mav_base::MessagePumpType>(pump), 0))) {
      fprintf(stderr, "kora-probe: the thread did not start\n");
      return 1;
    }
    const mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
        thread.task_runner();
    std::vector<int64_t> refused_by(static_cast<size_t>(producers), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        for (int64_t i = 0; i < tasks_per_producer; ++i) {
          if (!runner->PostTask(FROM_HERE,
                                mav_base::BindOnce(&RunOne, &check, p, i))) {
            ++refused_by[static_cast<size_t>(p)];
          }
        }
      });
    }
    for (std::thread& producer : threads)
      producer.join();
    for (int64_t n : refused_by)
      refused += n;
    if (total > 0 && refused == 0)
      check.all_ran.Wait();
    seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  }
  if (refused) {
    fprintf(stderr, "kora-probe: %lld posts refused\n",
            static_cast<long long>(refused));
    return 1;
  }

  const double rate =
      seconds > 0 ? static_cast<double>(check.ran) / seconds : 0;
  printf("tasks=%lld order_violations=%lld tasks_per_sec=%.0f\n",
         static_cast<long long>(check.ran),
         static_cast<long long>(check.violations), rate);
  return check.violations == 0 ? 0 : 1;
}

}  // namespace kora_probe
