// The dispatch stand-in's concurrent path: 1 and 8 producer threads submit
// empty blocks to one concurrent queue with dispatch_group_async, then wait
// on the group. Reports blocks per second, heap allocations per block and
// the number of pool threads alive after the run.
#include <stdint.h>

#include <thread>
#include <vector>

#include "bench/common/allocation_counter.h"
#include "benchmark/benchmark.h"
#include "shims/dispatch/dispatch.h"

namespace {

constexpr int64_t kBlocksPerProducer = 100000;

void BM_ConcurrentGroupAsync(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  zy_shim::dispatch_queue_t queue = zy_shim::dispatch_queue_create(
      "bench.concurrent", zy_shim::DISPATCH_QUEUE_CONCURRENT);
  zy_shim::dispatch_group_t group = zy_shim::dispatch_group_create();
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t allocations_before = mav_bench::AllocationCount();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(producers));
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([queue, group] {
        for (int64_t i = 0; i < kBlocksPerProducer; ++i)
          zy_shim::dispatch_group_async(group, queue, [] {});
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    zy_shim::dispatch_group_wait(group, zy_shim::DISPATCH_TIME_FOREVER);
    // The producer threads and their vector are not blocks.
    allocations += mav_bench::AllocationCount() - allocations_before -
                   static_cast<uint64_t>(producers) - 1;
  }
  const double blocks = static_cast<double>(state.iterations()) *
                        static_cast<double>(kBlocksPerProducer * producers);
  state.SetItemsProcessed(static_cast<int64_t>(blocks));
  state.counters["allocs_per_block"] =
      static_cast<double>(allocations) / blocks;
  state.counters["pool_threads"] =
      static_cast<double>(zy_shim::DispatchPoolThreadCount());
  zy_shim::dispatch_release(group);
  zy_shim::dispatch_release(queue);
}

}  // namespace

BENCHMARK(BM_ConcurrentGroupAsync)
    ->ArgName("producers")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
