// Counts the heap blocks a stretch of test code makes on its own thread.
// The object file that comes with it replaces the global operator new and
// delete of the test binary it is linked into (CMake target
// mav_allocation_counter, an object library), so link it only where a test
// counts. The counts cover operator new and new[], with and without
// nothrow; malloc itself is not seen.
#ifndef TESTING_ALLOCATION_COUNTER_H_
#define TESTING_ALLOCATION_COUNTER_H_

namespace mav_testing {

// Counting starts at construction and ends at destruction, on the
// constructing thread only; one counter at a time per thread.
class ScopedAllocationCounter {
 public:
  ScopedAllocationCounter();
  ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
  ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;
  ~ScopedAllocationCounter();

  // Blocks from operator new (single objects) and new[] (arrays) so far.
  int objects() const;
  int arrays() const;
  int total() const { return objects() + arrays(); }
};

}  // namespace mav_testing

#endif  // TESTING_ALLOCATION_COUNTER_H_
