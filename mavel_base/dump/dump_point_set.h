// DumpPointSet: which of the known dump points are enabled, readable from
// any thread without a lock.
//
// Design note. The audio threads ask for every frame whether a point is
// enabled (CheckIfEnabledByConfig, then Write), and almost always it is
// not. A read-locked map find per call made that pair cost about four times
// an atomic load plus one read-locked find (bench/dump_bench.cc, target
// 2x). Only the fixed names of DumpConfigParser::AllPoints() can ever be
// enabled, so the set is one atomic bit mask over them: a name is found by
// its length and at most a few comparisons, and the test is one atomic
// load. The writer still keeps its map of points and suffixes under its
// lock for the dump runner; the mask mirrors the map's keys and is stored
// by the dump runner whenever the map changes.
#ifndef MAVEL_BASE_DUMP_DUMP_POINT_SET_H_
#define MAVEL_BASE_DUMP_DUMP_POINT_SET_H_

#include <stdint.h>

#include <atomic>
#include <set>
#include <string>

namespace mavel {

class DumpPointSet {
 public:
  // The index of `name` in DumpConfigParser::AllPoints(), or -1.
  static int IndexOf(const std::string& name);

  // Any thread.
  bool Contains(const std::string& name) const {
    const int index = IndexOf(name);
    return index >= 0 &&
           (mask_.load(std::memory_order_acquire) >> index & 1u) != 0;
  }
  bool empty() const { return mask_.load(std::memory_order_acquire) == 0; }

  // The set becomes `names` (names that are not dump points are left out).
  // One thread at a time.
  void Assign(const std::set<std::string>& names);

 private:
  std::atomic<uint32_t> mask_{0};
};

}  // namespace mavel

#endif  // MAVEL_BASE_DUMP_DUMP_POINT_SET_H_
