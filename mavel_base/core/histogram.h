// Histogram: counts values into intervals with fixed bounds and prints the
// distribution for logs. A plain value owned by the module that measures;
// no lock, the owner serialises access.
#ifndef MAVEL_BASE_CORE_HISTOGRAM_H_
#define MAVEL_BASE_CORE_HISTOGRAM_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"

namespace mavel {

class Histogram {
 public:
  struct IntervalStats {
    // Exclusive upper bound; 0 for the final interval, which has none.
    uint32_t bound = 0;
    uint64_t sum = 0;
    uint32_t count = 0;
    mav_base::Optional<uint32_t> max;
    mav_base::Optional<uint32_t> min;
  };

  struct Stats {
    Stats();
    Stats(const Stats& other);
    Stats& operator=(const Stats& other);
    ~Stats();

    std::vector<IntervalStats> intervals;
    uint32_t average = 0;
    mav_base::Optional<uint32_t> max;
    mav_base::Optional<uint32_t> min;
  };

  // `bounds` are expected ascending; one interval per bound, then a final
  // one for everything above the last.
  explicit Histogram(const std::vector<uint32_t>& bounds);
  Histogram(const Histogram& other);
  Histogram& operator=(const Histogram& other);
  ~Histogram();

  void Append(uint32_t value);
  Stats GetStats() const;
  std::string ToString() const;

 private:
  std::vector<IntervalStats> intervals_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_HISTOGRAM_H_
