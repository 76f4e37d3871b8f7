#include "mavel_base/core/copy_on_write_buffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/allocation_counter.h"

namespace mavel {
namespace copy_on_write_buffer_test {
namespace {

// The storage box comes from operator new, its byte array from new[].
using AllocationCounter = mav_testing::ScopedAllocationCounter;

std::string Text(const CopyOnWriteBuffer& buffer) {
  return std::string(buffer.cdata<char>(), buffer.size());
}

CopyOnWriteBuffer TenBytes() {
  return CopyOnWriteBuffer("0123456789", 10);
}

TEST(CopyOnWriteBufferTest, ConstructionMakesStorageOnlyForBytes) {
  struct Case {
    const char* name;
    CopyOnWriteBuffer buffer;
    size_t size;
    size_t capacity;
    bool has_storage;
  };
  const uint8_t kBytes[] = {7, 8, 9};
  Case cases[] = {
      {"default", CopyOnWriteBuffer(), 0, 0, false},
      {"size 0", CopyOnWriteBuffer(size_t{0}), 0, 0, false},
      {"size 0 capacity 0", CopyOnWriteBuffer(0, 0), 0, 0, false},
      {"size 4", CopyOnWriteBuffer(size_t{4}), 4, 4, true},
      {"capacity only", CopyOnWriteBuffer(0, 12), 0, 12, true},
      {"size and capacity", CopyOnWriteBuffer(3, 12), 3, 12, true},
      {"bytes", CopyOnWriteBuffer(kBytes, 3), 3, 3, true},
      {"bytes and capacity", CopyOnWriteBuffer(kBytes, 3, 8), 3, 8, true},
      {"string", CopyOnWriteBuffer(std::string("abc")), 3, 3, true},
      {"array", CopyOnWriteBuffer("abc"), 4, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.buffer.size(), c.size);
    EXPECT_EQ(c.buffer.capacity(), c.capacity);
    EXPECT_EQ(c.buffer.cdata() != nullptr, c.has_storage);
  }
  EXPECT_EQ(memcmp(cases[9].buffer.cdata(), "abc", 4), 0);
  EXPECT_EQ(cases[7].buffer.cdata()[2], 9);
}

TEST(CopyOnWriteBufferTest, CopiesAndSlicesShareWithoutAllocating) {
  CopyOnWriteBuffer original = TenBytes();
  AllocationCounter counter;
  CopyOnWriteBuffer copy(original);
  CopyOnWriteBuffer assigned;
  assigned = original;
  CopyOnWriteBuffer slice = original.Slice(2, 3);
  const CopyOnWriteBuffer& const_copy = copy;
  EXPECT_EQ(const_copy.data(), original.cdata());
  EXPECT_EQ(assigned.cdata(), original.cdata());
  EXPECT_EQ(slice.cdata(), original.cdata() + 2);
  EXPECT_EQ(Text(slice), "234");
  EXPECT_EQ(slice.capacity(), 8u);
  EXPECT_EQ(counter.objects(), 0);
  EXPECT_EQ(counter.arrays(), 0);
}

TEST(CopyOnWriteBufferTest, FirstWriteUnsharesWithOneStorage) {
  CopyOnWriteBuffer original(TenBytes().cdata(), 10, 16);
  CopyOnWriteBuffer copy(original);
  const uint8_t* shared = original.cdata();
  {
    AllocationCounter counter;
    uint8_t* bytes = copy.data();
    // One new storage: its box and one byte array, allocated at its final
    // size.
    EXPECT_EQ(counter.objects(), 1);
    EXPECT_EQ(counter.arrays(), 1);
    ASSERT_NE(bytes, shared);
    bytes[0] = 'X';
  }
  EXPECT_EQ(Text(original), "0123456789");
  EXPECT_EQ(Text(copy), "X123456789");
  EXPECT_EQ(copy.capacity(), original.capacity());
  EXPECT_EQ(original.cdata(), shared);

  // Both are sole owners now: writing copies nothing more.
  AllocationCounter counter;
  copy.data()[1] = 'Y';
  original.data()[1] = 'Z';
  EXPECT_EQ(counter.objects() + counter.arrays(), 0);
  EXPECT_EQ(Text(copy), "XY23456789");
  EXPECT_EQ(Text(original), "0Z23456789");
}

TEST(CopyOnWriteBufferTest, MoveLeavesSourceEmpty) {
  CopyOnWriteBuffer source = TenBytes();
  const uint8_t* bytes = source.cdata();
  CopyOnWriteBuffer moved(std::move(source));
  EXPECT_EQ(moved.cdata(), bytes);
  EXPECT_EQ(source.cdata(), nullptr);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(source.capacity(), 0u);

  CopyOnWriteBuffer target("xy");
  target = std::move(moved);
  EXPECT_EQ(target.cdata(), bytes);
  EXPECT_EQ(moved.cdata(), nullptr);
  EXPECT_EQ(moved.size(), 0u);

  // Self-assignment keeps the bytes.
  CopyOnWriteBuffer& alias = target;
  target = alias;
  EXPECT_EQ(Text(target), "0123456789");
}

TEST(CopyOnWriteBufferTest, ShrinkingSharedDoesNotCopy) {
  CopyOnWriteBuffer original = TenBytes();
  CopyOnWriteBuffer copy(original);
  AllocationCounter counter;
  copy.SetSize(4);
  EXPECT_EQ(counter.objects() + counter.arrays(), 0);
  EXPECT_EQ(copy.cdata(), original.cdata());
  EXPECT_EQ(Text(copy), "0123");
  EXPECT_EQ(original.size(), 10u);
}

TEST(CopyOnWriteBufferTest, GrowingSetSizeUnsharesAndKeepsBytes) {
  CopyOnWriteBuffer original = TenBytes();
  CopyOnWriteBuffer copy(original);
  copy.SetSize(12);
  EXPECT_NE(copy.cdata(), original.cdata());
  EXPECT_EQ(copy.size(), 12u);
  EXPECT_EQ(std::string(copy.cdata<char>(), 10), "0123456789");
  EXPECT_EQ(original.size(), 10u);

  // A view without room moves to a storage reserved exactly; its own
  // BufferT is not grown by half.
  CopyOnWriteBuffer alone(size_t{100});
  alone.SetSize(101);
  EXPECT_EQ(alone.capacity(), 101u);
  // Without storage, SetSize(0) stays without.
  CopyOnWriteBuffer empty;
  empty.SetSize(0);
  EXPECT_EQ(empty.cdata(), nullptr);
}

TEST(CopyOnWriteBufferTest, AppendToSliceMakesPrivateBuffer) {
  CopyOnWriteBuffer original = TenBytes();
  CopyOnWriteBuffer slice = original.Slice(2, 3);
  slice.AppendData("!", 1);
  EXPECT_EQ(Text(slice), "234!");
  EXPECT_EQ(Text(original), "0123456789");
  EXPECT_NE(slice.cdata(), original.cdata() + 2);
  EXPECT_EQ(slice.capacity(), 8u);

  // A sole-owner slice drops the storage bytes beyond its view.
  CopyOnWriteBuffer alone = TenBytes().Slice(1, 2);
  alone.AppendData("ab", 2);
  EXPECT_EQ(Text(alone), "12ab");
}

TEST(CopyOnWriteBufferTest, AppendDataCases) {
  struct Case {
    const char* name;
    CopyOnWriteBuffer start;
    std::string append;
    std::string want;
  } cases[] = {
      {"to nothing", CopyOnWriteBuffer(), "abc", "abc"},
      {"nothing to nothing", CopyOnWriteBuffer(), "", ""},
      {"to bytes", CopyOnWriteBuffer("ab", 2), "cd", "abcd"},
      {"to reserved", CopyOnWriteBuffer(0, 8), "xyz", "xyz"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.start.AppendData(c.append.data(), c.append.size());
    EXPECT_EQ(Text(c.start), c.want);
  }

  CopyOnWriteBuffer a("ab", 2);
  CopyOnWriteBuffer b("cde", 3);
  a.AppendData(b);
  EXPECT_EQ(Text(a), "abcde");
  // Appending a buffer to itself, or a view of its own storage.
  a.AppendData(a);
  EXPECT_EQ(Text(a), "abcdeabcde");
  CopyOnWriteBuffer head = a.Slice(0, 2);
  a.AppendData(head);
  EXPECT_EQ(Text(a), "abcdeabcdeab");
  const std::string own(a.cdata<char>(), a.size());
  a.AppendData(a.cdata(), a.size());
  EXPECT_EQ(Text(a), own + own);
}

TEST(CopyOnWriteBufferTest, SetDataCases) {
  // Without storage, no bytes keeps it without storage.
  CopyOnWriteBuffer empty;
  empty.SetData(static_cast<const uint8_t*>(nullptr), 0);
  EXPECT_EQ(empty.cdata(), nullptr);

  // With storage, no bytes keeps a storage of size 0.
  CopyOnWriteBuffer owned = TenBytes();
  owned.SetData(static_cast<const uint8_t*>(nullptr), 0);
  EXPECT_NE(owned.cdata(), nullptr);
  EXPECT_EQ(owned.size(), 0u);
  EXPECT_EQ(owned.capacity(), 10u);

  // A sole owner replaces in place.
  CopyOnWriteBuffer alone = TenBytes();
  const uint8_t* bytes = alone.cdata();
  alone.SetData("xyz", 3);
  EXPECT_EQ(alone.cdata(), bytes);
  EXPECT_EQ(Text(alone), "xyz");

  // Shared: a new storage with the old view's room; the other keeps its
  // bytes.
  CopyOnWriteBuffer original = TenBytes();
  CopyOnWriteBuffer view = original.Slice(4, 2);
  view.SetData("abc", 3);
  EXPECT_EQ(Text(view), "abc");
  EXPECT_EQ(view.capacity(), 6u);
  EXPECT_EQ(Text(original), "0123456789");
  // More bytes than that room: grown as the storage would grow.
  CopyOnWriteBuffer again = original.Slice(4, 2);
  again.SetData("0123456789", 10);
  EXPECT_EQ(again.capacity(), 10u);
  EXPECT_EQ(Text(again), "0123456789");

  // A slice of itself, moved to the front.
  CopyOnWriteBuffer self = TenBytes();
  self.SetData(self.cdata() + 5, 5);
  EXPECT_EQ(Text(self), "56789");

  // SetData of a buffer shares.
  CopyOnWriteBuffer shared;
  shared.SetData(original);
  EXPECT_EQ(shared.cdata(), original.cdata());
}

TEST(CopyOnWriteBufferTest, ClearKeepsCapacity) {
  CopyOnWriteBuffer alone(5, 20);
  const uint8_t* bytes = alone.cdata();
  alone.Clear();
  EXPECT_EQ(alone.size(), 0u);
  EXPECT_EQ(alone.capacity(), 20u);
  EXPECT_EQ(alone.cdata(), bytes);

  CopyOnWriteBuffer original = TenBytes();
  CopyOnWriteBuffer slice = original.Slice(3, 4);
  slice.Clear();
  EXPECT_EQ(slice.size(), 0u);
  EXPECT_EQ(slice.capacity(), 7u);
  EXPECT_NE(slice.cdata(), original.cdata() + 3);
  EXPECT_EQ(Text(original), "0123456789");

  CopyOnWriteBuffer none;
  none.Clear();
  EXPECT_EQ(none.cdata(), nullptr);
}

TEST(CopyOnWriteBufferTest, EnsureCapacityKeepsSharingWhenThereIsRoom) {
  CopyOnWriteBuffer original(TenBytes().cdata(), 10, 32);
  CopyOnWriteBuffer copy(original);
  copy.EnsureCapacity(20);
  EXPECT_EQ(copy.cdata(), original.cdata());
  copy.EnsureCapacity(40);
  EXPECT_NE(copy.cdata(), original.cdata());
  EXPECT_EQ(copy.capacity(), 40u);
  EXPECT_EQ(Text(copy), "0123456789");

  CopyOnWriteBuffer none;
  none.EnsureCapacity(6);
  EXPECT_EQ(none.capacity(), 6u);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_NE(none.cdata(), nullptr);

  CopyOnWriteBuffer shared(copy);
  shared.UnshareAndEnsureCapacity(0);
  EXPECT_NE(shared.cdata(), copy.cdata());
  EXPECT_EQ(Text(shared), "0123456789");
}

// Received lengths and offsets reach Slice unchecked by the caller.
TEST(CopyOnWriteBufferTest, SliceOutsideTheViewIsClamped) {
  struct Case {
    size_t offset;
    size_t length;
    std::string want;
  } const kCases[] = {
      {0, 10, "0123456789"},
      {8, 5, "89"},
      {10, 1, ""},
      {11, 3, ""},
      {3, SIZE_MAX, "3456789"},
      {SIZE_MAX, SIZE_MAX, ""},
  };
  const CopyOnWriteBuffer original = TenBytes();
  const CopyOnWriteBuffer inner = original.Slice(2, 4);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.offset << "+" << c.length);
    CopyOnWriteBuffer slice = original.Slice(c.offset, c.length);
    EXPECT_EQ(Text(slice), c.want);
    EXPECT_LE(slice.size(), slice.capacity());
  }
  EXPECT_EQ(Text(inner.Slice(1, 100)), "345");
  EXPECT_EQ(Text(inner.Slice(5, 1)), "");
  EXPECT_EQ(CopyOnWriteBuffer().Slice(3, 3).size(), 0u);
}

// Holders of one storage on different threads: each writes its own copy.
TEST(CopyOnWriteBufferTest, HoldersOnOtherThreadsWriteTheirOwnBytes) {
  const CopyOnWriteBuffer original = TenBytes();
  std::vector<std::thread> threads;
  std::vector<std::string> seen(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&original, &seen, i] {
      for (int round = 0; round < 200; ++round) {
        CopyOnWriteBuffer mine(original);
        mine.data()[0] = static_cast<uint8_t>('a' + i);
        seen[i] = Text(mine);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(seen[i], std::string(1, 'a' + i) + "123456789");
  EXPECT_EQ(Text(original), "0123456789");
}

}  // namespace
}  // namespace copy_on_write_buffer_test
}  // namespace mavel
