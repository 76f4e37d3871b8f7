/*
 * Routes the global new and delete operators through malloc, posix_memalign and free, so that
 * allocations made with new show up in two running totals, one for the process and one per thread.
 * The new forms defined here all end in one of two counting helpers. Direct malloc calls bypass
 * the totals.
 */
#include "bench/common/allocation_counter.h"

#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace {

// Constant-initialized, so allocations made by static constructors in other files are counted too.
std::atomic<uint64_t> g_allocations{0};
// A benchmark executable, not a library: no TLS model constraint.
thread_local uint64_t t_allocations = 0;

// Counts before allocating, so a failed request is included. A zero size becomes 1 because
// malloc(0) may return null, which the throwing form would report as bad_alloc.
void* CountedAlloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  return malloc(size ? size : 1);
}

void* CountedAlignedAlloc(size_t size, std::align_val_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  void* p = nullptr;
  size_t align = static_cast<size_t>(alignment);
  // posix_memalign rejects alignments below pointer size: with 8-byte pointers, a request for 4 is
  // raised to 8.
  if (align < sizeof(void*))
    align = sizeof(void*);
  return posix_memalign(&p, align, size ? size : 1) == 0 ? p : nullptr;
}

}  // namespace

namespace mav_bench {

uint64_t AllocationCount() {
  return g_allocations.load(std::memory_order_relaxed);
}

// Subtract only readings taken on the same thread.
uint64_t ThreadAllocationCount() {
  return t_allocations;
}

}  // namespace mav_bench

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (void* p = CountedAlloc(size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  // Forwarding counts the block once, inside the scalar form.
  return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = CountedAlignedAlloc(size, alignment))
    return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
// Frees leave the totals alone, so they never fall.
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
// free also accepts posix_memalign blocks, so the alignment is not needed.
void operator delete(void* p, std::align_val_t) noexcept {
  free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  free(p);
}

#pragma GCC diagnostic pop
