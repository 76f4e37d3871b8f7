#include "mavel_base/dump/dump_point_set.h"

#include <string.h>

#include <vector>

#include "mavel_base/dump/dump_config_parser.h"

namespace mavel {

namespace {

constexpr size_t kMaxLength = 48;

// The point indices by name length.
struct LengthTable {
  LengthTable() {
    const std::vector<std::string>& points = DumpConfigParser::AllPoints();
    for (size_t i = 0; i < points.size(); ++i)
      by_length[points[i].size()].push_back(static_cast<int>(i));
  }
  std::vector<int> by_length[kMaxLength + 1];
};

const LengthTable& Table() {
  static const LengthTable* const table = new LengthTable;
  return *table;
}

}  // namespace

static_assert(sizeof(uint32_t) * 8 >= 23, "one bit per dump point");

// static
int DumpPointSet::IndexOf(const std::string& name) {
  if (name.size() > kMaxLength)
    return -1;
  const std::vector<std::string>& points = DumpConfigParser::AllPoints();
  for (int index : Table().by_length[name.size()]) {
    if (memcmp(points[static_cast<size_t>(index)].data(), name.data(),
               name.size()) == 0) {
      return index;
    }
  }
  return -1;
}

void DumpPointSet::Assign(const std::set<std::string>& names) {
  uint32_t mask = 0;
  for (const std::string& name : names) {
    const int index = IndexOf(name);
    if (index >= 0)
      mask |= 1u << index;
  }
  mask_.store(mask, std::memory_order_release);
}

}  // namespace mavel
