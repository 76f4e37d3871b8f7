/*
 * Checks the span view type from the outside: which sources it can be built from, how its slicing
 * functions choose elements, and what ends the process. The value tests compare pointers as well
 * as contents, which shows that a span refers to the source's storage and does not copy it. Rules
 * about forbidden conversions are static_asserts, so breaking one stops the build. The death tests
 * match the text of the failed check, so changing a condition in the span code means changing the
 * pattern here too.
 */
#include "base/containers/span.h"

#include <stdint.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

// Copies the viewed elements out so that gtest can compare them with a literal vector. A span<int>
// argument converts to the const view at the call.
std::vector<int> ToVector(span<const int> s) {
  return std::vector<int>(s.begin(), s.end());
}

TEST(SpanTest, ViewsEveryContiguousSource) {
  int array[] = {1, 2, 3};
  std::vector<int> vector = {4, 5, 6, 7};
  std::array<int, 2> std_array = {8, 9};
  const std::vector<int> const_vector = {10};
  std::string text = "abc";

  span<int> from_array(array);
  EXPECT_EQ(from_array.data(), array);
  EXPECT_EQ(from_array.size(), 3u);

  span<int> from_vector(vector);
  EXPECT_EQ(from_vector.data(), vector.data());
  EXPECT_EQ(from_vector.size(), 4u);

  span<int> from_std_array(std_array);
  EXPECT_EQ(from_std_array.data(), std_array.data());
  EXPECT_EQ(from_std_array.size(), 2u);

  span<const int> from_const_vector(const_vector);
  EXPECT_EQ(from_const_vector.data(), const_vector.data());

  // Starts at the second element and takes two, so of {4, 5, 6, 7} the view must hold 5 and 6.
  span<int> from_pointer(vector.data() + 1, 2);
  EXPECT_EQ(ToVector(from_pointer), (std::vector<int>{5, 6}));

  span<char> from_string(text);
  EXPECT_EQ(from_string.size(), 3u);

  // A view of T converts to a view of const T, and the deduction guides pick
  // the element type of the source.
  span<const int> as_const = from_vector;
  EXPECT_EQ(as_const.data(), vector.data());
  span deduced(vector);
  static_assert(std::is_same_v<decltype(deduced), span<int>>);
  span deduced_const(const_vector);
  static_assert(std::is_same_v<decltype(deduced_const), span<const int>>);

  // is_constructible only yields false if the unwanted constructor drops out of overload
  // resolution. An error raised inside the constructor's body would leave the trait true.
  static_assert(!std::is_constructible_v<span<int>, const std::vector<int>&>,
                "a const container must not be writable through a view");
  static_assert(!std::is_constructible_v<span<int>, std::vector<long>&>,
                "elements of another type must not be viewed");

  span<int> empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(SpanTest, SubspanFirstAndLastSelectTheRightElements) {
  std::vector<int> values(10);
  std::iota(values.begin(), values.end(), 0);
  const span<const int> s(values);

  struct Case {
    size_t offset;
    size_t count;
    std::vector<int> expected;
  };
  // The rows with offset 10 are the boundary: an offset equal to the size is valid and gives an
  // empty view. Offset 11 is covered by the death test below.
  const Case kCases[] = {
      {0, dynamic_extent, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {3, dynamic_extent, {3, 4, 5, 6, 7, 8, 9}},
      {3, 2, {3, 4}},
      {9, 1, {9}},
      {10, dynamic_extent, {}},
      {10, 0, {}},
      {0, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << "," << c.count);
    EXPECT_EQ(ToVector(s.subspan(c.offset, c.count)), c.expected);
  }
  // An empty tail still points at the end of the source.
  EXPECT_EQ(s.subspan(10).data(), values.data() + 10);

  EXPECT_EQ(ToVector(s.first(3)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ToVector(s.last(3)), (std::vector<int>{7, 8, 9}));
  EXPECT_TRUE(s.first(0).empty());
  EXPECT_TRUE(s.last(0).empty());
  EXPECT_EQ(s.last(0).data(), values.data() + 10);
  EXPECT_EQ(ToVector(s.first(10)), values);
}

TEST(SpanTest, ElementsAreReachableAndWritable) {
  std::vector<int> values = {5, 3, 9, 1};
  span<int> s(values);
  s[2] = 7;
  EXPECT_EQ(values[2], 7);
  std::sort(s.begin(), s.end());
  EXPECT_EQ(values, (std::vector<int>{1, 3, 5, 7}));
  EXPECT_EQ(std::accumulate(s.begin(), s.end(), 0), 16);
  EXPECT_EQ(s.end() - s.begin(), 4);
}

TEST(SpanTest, AsBytesCoversEveryByteOfTheElements) {
  // Only the size (two elements of four bytes, so 8) and the address are compared, so the result
  // does not depend on byte order.
  const uint32_t values[] = {0x01020304u, 0x05060708u};
  span<const uint8_t> bytes = as_bytes(span<const uint32_t>(values));
  EXPECT_EQ(bytes.size(), sizeof(values));
  EXPECT_EQ(bytes.size(), span<const uint32_t>(values).size_bytes());
  EXPECT_EQ(static_cast<const void*>(bytes.data()),
            static_cast<const void*>(values));
}

TEST(SpanDeathTest, OutOfRangeAccessStopsTheProcess) {
  std::vector<int> values(10);
  span<int> s(values);
  // EXPECT_DEATH runs its statement in a child process, so s stays usable for the next check.
  EXPECT_DEATH(s.subspan(11),
               "Check failed: offset <= size\\(\\) \\(11 vs. 10\\)");
  // The offset is valid here, but only 10 - 4 = 6 elements remain, one fewer than the 7 requested.
  EXPECT_DEATH(s.subspan(4, 7),
               "Check failed: count == dynamic_extent \\|\\| count <= "
               "size\\(\\) - offset");
  // Indexing is stricter than slicing: 10 is a valid offset but not a valid index.
  EXPECT_DEATH(s[10], "Check failed: idx < size\\(\\) \\(10 vs. 10\\)");
  EXPECT_DEATH(s.first(11), "Check failed: count <= size\\(\\)");
  EXPECT_DEATH(s.last(11), "Check failed: count <= size\\(\\)");
}

TEST(SpanDeathTest, ComparingIteratorsOfTwoSpansStopsTheProcess) {
  std::vector<int> a(4);
  std::vector<int> b(4);
  span<int> sa(a);
  span<int> sb(b);
  EXPECT_DEATH((void)(sa.begin() == sb.begin()),
               "Check failed: start_ == other.start_");
  // Same start, different end: still two ranges.
  EXPECT_DEATH((void)(sa.begin() == sa.first(2).begin()),
               "Check failed: end_ == other.end_");
}

}  // namespace
}  // namespace mav_base
