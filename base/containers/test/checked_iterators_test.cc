/*
 * Exercises a checked iterator over contiguous memory, first by moving, comparing and copying
 * inside a range, then by death tests that leave it or mix two ranges. An iterator is built from
 * start and end, or from start, current and end. A failed check ends the process, so those cases
 * run in EXPECT_DEATH, which matches the message from a child process.
 */
#include "base/containers/checked_iterators.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

using Iterator = CheckedContiguousIterator<int>;
using ConstIterator = CheckedContiguousIterator<const int>;

// Evaluated at compile time, so losing an operator that the concept requires, such as n + it,
// breaks the build before a test runs.
static_assert(std::random_access_iterator<Iterator>);
static_assert(std::random_access_iterator<ConstIterator>);

TEST(CheckedContiguousIteratorTest, MovesWithinItsRange) {
  int values[] = {10, 20, 30, 40};
  const Iterator begin(values, values + 4);
  const Iterator end(values, values + 4, values + 4);

  Iterator it = begin;
  EXPECT_EQ(*it, 10);
  EXPECT_EQ(*++it, 20);
  EXPECT_EQ(*it++, 20);
  EXPECT_EQ(*it, 30);
  EXPECT_EQ(*--it, 20);
  // The iterator stands on index 1 here, so offset 2 reaches values[3] and offset -1 reaches
  // values[0].
  EXPECT_EQ(it[2], 40);
  EXPECT_EQ(it[-1], 10);
  EXPECT_EQ(begin + 4, end);
  EXPECT_EQ(4 + begin, end);
  EXPECT_EQ(end - 4, begin);
  EXPECT_EQ(end - begin, 4);
  EXPECT_LT(begin, end);
  EXPECT_GE(end, begin);

  // Writable through the iterator, readable through its const form.
  *begin = 11;
  ConstIterator const_it = begin;
  EXPECT_EQ(*const_it, 11);
  EXPECT_TRUE(const_it == begin);

  std::vector<int> copied(begin, end);
  EXPECT_EQ(copied, (std::vector<int>{11, 20, 30, 40}));
  EXPECT_EQ(std::find(begin, end, 30) - begin, 2);
}

TEST(CheckedContiguousIteratorDeathTest, LeavingTheRangeStopsTheProcess) {
  // The range is the first three; the fourth element lets a test point
  // one past the range's end without leaving the array.
  int values[] = {1, 2, 3, 4};
  int* const start = values;
  int* const stop = values + 3;
  EXPECT_DEATH(Iterator(start + 1, start, stop),
               "Check failed: start <= current");
  EXPECT_DEATH(Iterator(start, stop + 1, stop), "Check failed: current <= end");

  const Iterator end(start, stop, stop);
  EXPECT_DEATH((void)*end, "Check failed: current_ != end_");
  EXPECT_DEATH(
      {
        Iterator it = end;
        ++it;
      },
      "Check failed: current_ != end_");
  EXPECT_DEATH(
      {
        Iterator it(start, stop);
        --it;
      },
      "Check failed: current_ != start_");
  // Landing on index 3 would be the end position, which is allowed; 4 is the first step too far.
  EXPECT_DEATH(
      {
        Iterator it(start, stop);
        it += 4;
      },
      "Check failed");
  EXPECT_DEATH(
      {
        Iterator it(start, stop);
        it -= 1;
      },
      "Check failed");
  // Index 3 equals the range's length. The array does have that element, so only the range check
  // can stop the read.
  EXPECT_DEATH((void)Iterator(start, stop)[3], "Check failed");
}

TEST(CheckedContiguousIteratorDeathTest, CharacterRangesPrintAddressesNotText) {
  // No terminator anywhere: printing these as C strings would read past
  // both arrays.
  char a[4] = {'x', 'x', 'x', 'x'};
  char b[4] = {'y', 'y', 'y', 'y'};
  const CheckedContiguousIterator<char> ia(a, a + 4);
  const CheckedContiguousIterator<char> ib(b, b + 4);
  EXPECT_DEATH((void)(ia == ib),
               "Check failed: start_ == other.start_ \\(0x[0-9a-f]+ vs. "
               "0x[0-9a-f]+\\)");
}

}  // namespace
}  // namespace mav_base
