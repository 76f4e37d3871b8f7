/*
 * Checks how a buffer chooses its capacity, keeps its contents as it grows or shrinks, and hands
 * its storage over on a move. Growing through SetSize or AppendData adds room to spare, while
 * EnsureCapacity allocates just what was asked for.
 */
#include "mavel_base/core/buffer.h"

#include <stdint.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace mavel {
namespace {

TEST(BufferTest, ConstructionSetsSizeAndCapacity) {
  // The capacity is the larger of the two arguments, so 5 with 3 gives 5.
  struct Case {
    size_t size;
    size_t capacity;
    size_t want_capacity;
  } const kCases[] = {
      {0, 0, 0}, {5, 0, 5}, {5, 3, 5}, {5, 40, 40}, {0, 8, 8},
  };
  for (const auto& c : kCases) {
    BufferT<unsigned char, false> buffer(c.size, c.capacity);
    EXPECT_EQ(buffer.size(), c.size);
    EXPECT_EQ(buffer.capacity(), c.want_capacity);
    // A capacity of 0 allocates nothing and leaves a null pointer; size 0 with capacity 8 does
    // allocate.
    EXPECT_EQ(buffer.data() == nullptr, c.want_capacity == 0);
  }
  BufferT<char, false> same(7);
  EXPECT_EQ(same.size(), 7u);
  EXPECT_EQ(same.capacity(), 7u);
}

TEST(BufferTest, GrowthByHalfOnlyWhenAppending) {
  // Setting the size grows to the larger of the request and one and a half times the old capacity:
  // 100 to 101 gives 150, but 200 exceeds 150 and is used as it is. From 1 the half rounds down to
  // 0, so the request of 2 wins.
  struct Case {
    const char* name;
    size_t from_capacity;
    size_t request;
    bool by_size;
    size_t want_capacity;
  } const kCases[] = {
      {"set size 100 -> 101", 100, 101, true, 150},
      {"reserve 100 -> 101", 100, 101, false, 101},
      {"set size past the half", 100, 200, true, 200},
      {"set size within capacity", 100, 60, true, 100},
      {"reserve within capacity", 100, 100, false, 100},
      {"set size from nothing", 0, 9, true, 9},
      {"set size 1 -> 2", 1, 2, true, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BufferT<unsigned char, false> buffer(0, c.from_capacity);
    if (c.by_size)
      buffer.SetSize(c.request);
    else
      buffer.EnsureCapacity(c.request);
    EXPECT_EQ(buffer.capacity(), c.want_capacity);
    // Reserving never changes the size.
    EXPECT_EQ(buffer.size(), c.by_size ? c.request : 0u);
  }
}

TEST(BufferTest, GrowthKeepsContentsAndShrinkKeepsCapacity) {
  const char kBytes[] = "0123456789";
  BufferT<char, false> buffer(kBytes, 10);
  // 12 bytes do not fit in 10, so the capacity becomes 10 + 5 = 15.
  buffer.AppendData("ab", 2);
  EXPECT_EQ(buffer.size(), 12u);
  EXPECT_EQ(buffer.capacity(), 15u);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "0123456789ab");

  buffer.SetSize(3);
  EXPECT_EQ(buffer.capacity(), 15u);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "012");

  // Replaces the contents from the start, within the capacity already held.
  buffer.SetData("xyz!", 4);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "xyz!");
  EXPECT_EQ(buffer.capacity(), 15u);
}

TEST(BufferTest, CopiesFromDataWithExtraCapacity) {
  const uint8_t kBytes[] = {1, 2, 3};
  BufferT<unsigned char, false> buffer(kBytes, 3, 10);
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer.capacity(), 10u);
  EXPECT_EQ(buffer.data()[2], 3);
}

TEST(BufferTest, MoveEmptiesTheSource) {
  BufferT<unsigned char, false> source(4, 16);
  unsigned char* bytes = source.data();
  BufferT<unsigned char, false> target(std::move(source));
  EXPECT_EQ(target.data(), bytes);
  EXPECT_EQ(target.size(), 4u);
  EXPECT_EQ(target.capacity(), 16u);
  // The source's size and capacity drop to 0 along with its pointer, so it never describes storage
  // it no longer has.
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(source.capacity(), 0u);
  EXPECT_EQ(source.data(), nullptr);

  // Already owns storage, so the assignment has to replace it with the target's.
  BufferT<unsigned char, false> other(2);
  other = std::move(target);
  EXPECT_EQ(other.data(), bytes);
  EXPECT_EQ(other.capacity(), 16u);
  EXPECT_EQ(target.capacity(), 0u);
  EXPECT_EQ(target.data(), nullptr);
}

}  // namespace
}  // namespace mavel
