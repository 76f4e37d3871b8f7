/*
 * Sorts values into intervals as they arrive and keeps only a sum, count, minimum and maximum for
 * each, not the values themselves. GetStats derives the overall figures from those, and ToString
 * prints both levels.
 */
#include "mavel_base/core/histogram.h"

#include <sstream>

namespace mavel {

namespace {

void AppendOptional(std::ostringstream& out,
                    const mav_base::Optional<uint32_t>& value) {
  if (value.has_value())
    out << *value;
  else
    out << "null";
}

}  // namespace

Histogram::Stats::Stats() = default;
Histogram::Stats::Stats(const Stats& other) = default;
Histogram::Stats& Histogram::Stats::operator=(const Stats& other) = default;
Histogram::Stats::~Stats() = default;

Histogram::Histogram(const std::vector<uint32_t>& bounds) {
  intervals_.reserve(bounds.size() + 1);
  for (uint32_t bound : bounds) {
    IntervalStats interval;
    interval.bound = bound;
    intervals_.push_back(interval);
  }
  // The final interval is added even when bounds is empty, so intervals_ always has an element and
  // the size() - 1 in Append cannot wrap.
  intervals_.push_back(IntervalStats());
}

Histogram::Histogram(const Histogram& other) = default;
Histogram& Histogram::operator=(const Histogram& other) = default;
Histogram::~Histogram() = default;

void Histogram::Append(uint32_t value) {
  size_t i = 0;
  const size_t last = intervals_.size() - 1;
  // Bounds are exclusive, so a value equal to one moves on: with bounds {10, 20}, 9 lands in the
  // first interval, 10 in the second and 20 in the last. The last interval's bound of 0 is never
  // compared.
  while (i < last && intervals_[i].bound <= value)
    ++i;
  IntervalStats& interval = intervals_[i];
  interval.sum += value;
  ++interval.count;
  if (!interval.max.has_value() || *interval.max < value)
    interval.max = value;
  if (!interval.min.has_value() || *interval.min > value)
    interval.min = value;
}

Histogram::Stats Histogram::GetStats() const {
  Stats stats;
  stats.intervals = intervals_;
  uint64_t total_sum = 0;
  uint64_t total_count = 0;
  for (const IntervalStats& interval : intervals_) {
    total_sum += interval.sum;
    total_count += interval.count;
    // With ascending bounds, the first interval that has values holds the overall minimum and the
    // last one holds the overall maximum.
    if (!stats.min.has_value() && interval.min.has_value())
      stats.min = interval.min;
    if (interval.max.has_value())
      stats.max = interval.max;
  }
  // An empty histogram keeps the average at 0. The division truncates: 5, 12 and 12 give 29 / 3 =
  // 9.
  if (total_count != 0)
    stats.average = static_cast<uint32_t>(total_sum / total_count);
  return stats;
}

std::string Histogram::ToString() const {
  const Stats stats = GetStats();
  std::ostringstream out;
  out << "|[overall] >> average:" << stats.average << " min:";
  AppendOptional(out, stats.min);
  out << " max:";
  AppendOptional(out, stats.max);
  out << "|";
  // Each interval starts where the previous one ended, so bounds {10, 20} print as [0, 10), [10,
  // 20) and [20, +).
  uint32_t lower = 0;
  for (size_t i = 0; i < intervals_.size(); ++i) {
    const IntervalStats& interval = intervals_[i];
    out << "[" << lower << ", ";
    if (i + 1 == intervals_.size())
      out << "+";
    else
      out << interval.bound;
    out << ") >> sum:" << interval.sum << " count:" << interval.count
        << " min:";
    AppendOptional(out, interval.min);
    out << " max:";
    AppendOptional(out, interval.max);
    out << "|";
    lower = interval.bound;
  }
  return out.str();
}

}  // namespace mavel
