/*
 * Runs Version over two tables of literals. The first checks that parsing yields either the exact
 * component list or an invalid object with no components; the second parses both sides of a pair
 * and checks the exact result of CompareTo.
 */
#include "base/version.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(VersionTest, ParsesOnlyWellFormedText) {
  struct Case {
    const char* text;
    std::vector<uint32_t> components;  // empty: invalid
  };
  // A leading zero is refused in the first component only: "1.02" gives {1, 2}, while "01.2" and
  // "00" are invalid. Each component must fit uint32_t, so 4294967295 parses and 4294967296 is
  // refused, not wrapped to 0.
  const Case kCases[] = {
      {"1.2.3", {1, 2, 3}},
      {"1", {1}},
      {"0", {0}},
      {"0.0.1", {0, 0, 1}},
      {"1.02", {1, 2}},
      {"4294967295.1", {4294967295u, 1}},
      {"01.2", {}},
      {"00", {}},
      {"1..2", {}},
      {"1.-2", {}},
      {"+1.2", {}},
      {"1.+2", {}},
      {"1.2 ", {}},
      {" 1.2", {}},
      {"1. 2", {}},
      {"", {}},
      {".", {}},
      {"1.", {}},
      {".1", {}},
      {"1.2a", {}},
      {"4294967296.1", {}},
      {"1.4294967296", {}},
      {"-1", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    const Version version(c.text);
    EXPECT_EQ(version.IsValid(), !c.components.empty());
    EXPECT_EQ(version.components(), c.components);
  }
  EXPECT_FALSE(Version().IsValid());
}

TEST(VersionTest, ComparesComponentsAndIgnoresTrailingZeros) {
  struct Case {
    const char* lhs;
    const char* rhs;
    int expected;
  };
  // "1.10" against "1.9" tells numeric order from text order, which would put "1.9" last.
  const Case kCases[] = {
      {"1.0", "1.0", 0},      {"1.10", "1.9", 1},    {"1.9", "1.10", -1},
      {"1.2", "1.2.0.0", 0},  {"1.2.0.0", "1.2", 0}, {"1.2.0.1", "1.2", 1},
      {"1.2", "1.2.0.1", -1}, {"2", "1.9.9", 1},     {"1.0.0", "1.0.1", -1},
      {"4294967295", "1", 1},  // Unsigned, not wrapped into negatives.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.lhs << " vs " << c.rhs);
    const Version lhs(c.lhs);
    const Version rhs(c.rhs);
    ASSERT_TRUE(lhs.IsValid());
    ASSERT_TRUE(rhs.IsValid());
    EXPECT_EQ(lhs.CompareTo(rhs), c.expected);
  }
}

}  // namespace
}  // namespace mav_base
