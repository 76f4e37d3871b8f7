// MAV_BENCH_ITERATIONS=N runs each benchmark registered with
// ->Apply(mav_bench::FixedIterations) exactly N times, once: instruction
// counts (valgrind --tool=callgrind) of two runs with different N then give
// the cost of one iteration without the framework's own.
#ifndef BENCH_COMMON_FIXED_ITERATIONS_H_
#define BENCH_COMMON_FIXED_ITERATIONS_H_

#include <stdlib.h>

#include <benchmark/benchmark.h>

namespace mav_bench {

inline void FixedIterations(benchmark::internal::Benchmark* b) {
  const char* n = getenv("MAV_BENCH_ITERATIONS");
  if (!n)
    return;
  const long long iterations = atoll(n);
  if (iterations > 0)
    b->Iterations(iterations)->Repetitions(1);
}

}  // namespace mav_bench

#endif  // BENCH_COMMON_FIXED_ITERATIONS_H_
