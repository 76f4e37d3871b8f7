/*
 * Replaces the global operator new and delete with versions built on malloc and free, which count
 * allocations while the calling thread has counting switched on. The counter's constructor zeroes
 * two thread-local counts and raises a thread-local flag; each operator new hands its own count to
 * a helper that bumps it only under that flag. The getters read the calling thread's counts, so
 * call them on the constructing thread.
 */
#include "testing/allocation_counter.h"

#include <stdlib.h>

#include <cstddef>
#include <new>

namespace {

thread_local bool g_counting = false;
thread_local int g_objects = 0;
thread_local int g_arrays = 0;

void* Allocate(size_t size, int* counter) {
  if (g_counting)
    ++*counter;
  // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes asks
  // for 1.
  void* p = malloc(size ? size : 1);
  // The throwing forms must not return null; running out of memory ends the process instead of
  // throwing std::bad_alloc.
  if (!p)
    abort();
  return p;
}

void* AllocateNoThrow(size_t size, int* counter) noexcept {
  // Counted before malloc runs, so a failed attempt counts too.
  if (g_counting)
    ++*counter;
  return malloc(size ? size : 1);
}

}  // namespace

namespace mav_testing {

ScopedAllocationCounter::ScopedAllocationCounter() {
  g_objects = 0;
  g_arrays = 0;
  g_counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() {
  g_counting = false;
}

int ScopedAllocationCounter::objects() const {
  return g_objects;
}

int ScopedAllocationCounter::arrays() const {
  return g_arrays;
}

}  // namespace mav_testing

// Not inlined, so that the compiler does not pair malloc with delete.
__attribute__((noinline)) void* operator new(size_t size) {
  return Allocate(size, &g_objects);
}
__attribute__((noinline)) void* operator new[](size_t size) {
  return Allocate(size, &g_arrays);
}
__attribute__((noinline)) void* operator new(size_t size,
                                             const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, &g_objects);
}
__attribute__((noinline)) void* operator new[](size_t size,
                                               const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, &g_arrays);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete(void* p,
                                               const std::nothrow_t&) noexcept {
  free(p);
}
__attribute__((noinline)) void operator delete[](
    void* p,
    const std::nothrow_t&) noexcept {
  free(p);
}
