// Counts every heap allocation of a benchmark binary, so that allocations
// per operation can be read off a measured region. Linked into every
// benchmark; it replaces the global operator new.
#ifndef BENCH_COMMON_ALLOCATION_COUNTER_H_
#define BENCH_COMMON_ALLOCATION_COUNTER_H_

#include <stdint.h>

namespace mav_bench {

// Allocations made by the process so far (relaxed; read around a region).
uint64_t AllocationCount();
// Allocations made by the calling thread so far.
uint64_t ThreadAllocationCount();

}  // namespace mav_bench

#endif  // BENCH_COMMON_ALLOCATION_COUNTER_H_
