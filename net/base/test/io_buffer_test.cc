/*
 * Checks the reference-counted byte buffers: fixed-size ones, a view that advances over another
 * buffer, and one that can be resized. Each test writes known characters, moves or resizes, then
 * compares pointers, counts and contents. The death tests cover sizes that must stop the process.
 */
#include "net/base/io_buffer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace mav_net {
namespace {

TEST(IOBufferTest, SizedBuffersHoldTheirBytes) {
  auto by_int = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  auto by_size = mav_base::MakeRefCounted<IOBufferWithSize>(size_t{16});
  EXPECT_EQ(16, by_int->size());
  EXPECT_EQ(16, by_size->size());
  memset(by_int->data(), 'a', 16);
  memcpy(by_size->data(), by_int->data(), 16);
  EXPECT_EQ(std::string(16, 'a'), std::string(by_size->data(), 16));
  auto empty = mav_base::MakeRefCounted<IOBufferWithSize>(0);
  EXPECT_EQ(0, empty->size());

  // The buffer takes over this array without copying it, which the equal pointers show; the test
  // therefore does not delete it.
  char* handed_in = new char[3];
  memcpy(handed_in, "xyz", 3);
  auto adopted = mav_base::MakeRefCounted<IOBufferWithSize>(handed_in, 3u);
  EXPECT_EQ(handed_in, adopted->data());
  EXPECT_EQ(3, adopted->size());
}

TEST(IOBufferTest, DrainableMovesForwardOverItsBase) {
  auto base = mav_base::MakeRefCounted<IOBuffer>(10);
  memcpy(base->data(), "0123456789", 10);
  // The view covers 8 of the 10 bytes, so consuming 3 leaves 5 and puts data() at '3'.
  auto drainable = mav_base::MakeRefCounted<DrainableIOBuffer>(base, 8);
  base = nullptr;  // The view keeps its base alive.
  EXPECT_EQ(8, drainable->BytesRemaining());
  drainable->DidConsume(3);
  EXPECT_EQ('3', drainable->data()[0]);
  EXPECT_EQ(5, drainable->BytesRemaining());
  EXPECT_EQ(3, drainable->BytesConsumed());
  drainable->DidConsume(5);
  EXPECT_EQ(0, drainable->BytesRemaining());
}

TEST(IOBufferTest, GrowableKeepsContentsAndClampsTheOffset) {
  auto growable = mav_base::MakeRefCounted<GrowableIOBuffer>();
  EXPECT_EQ(0, growable->capacity());
  growable->SetCapacity(4);
  memcpy(growable->data(), "abcd", 4);
  growable->set_offset(3);
  EXPECT_EQ('d', growable->data()[0]);
  EXPECT_EQ(1, growable->RemainingCapacity());
  // Growing may move the block, so data() must follow the new start while the offset stays 3.
  growable->SetCapacity(1000);
  EXPECT_EQ(std::string("abcd"), std::string(growable->StartOfBuffer(), 4));
  EXPECT_EQ(3, growable->offset());
  EXPECT_EQ(growable->StartOfBuffer() + 3, growable->data());
  // Shrinking below the offset pulls it back from 3 to 2, which leaves no remaining capacity.
  growable->SetCapacity(2);
  EXPECT_EQ(2, growable->offset());
  EXPECT_EQ(0, growable->RemainingCapacity());
  EXPECT_EQ(std::string("ab"), std::string(growable->StartOfBuffer(), 2));
}

TEST(IOBufferDeathTest, SizesOutOfRangeStop) {
  EXPECT_DEATH(mav_base::MakeRefCounted<IOBuffer>(-1), "size >= 0");
  // 2147483648 fits a size_t but not the int that size() is compared as.
  EXPECT_DEATH(mav_base::MakeRefCounted<IOBufferWithSize>(
                   static_cast<size_t>(INT32_MAX) + 1),
               "");
}

}  // namespace
}  // namespace mav_net
