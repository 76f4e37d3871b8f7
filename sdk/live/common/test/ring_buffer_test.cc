/*
 * Drives the ring through string helpers and checks bytes, counts and capacity. The cases cover
 * growth, wrapping, refusal at the maximum and peeks that must not consume. Put and Take move
 * strings, so each expectation reads as plain text in FIFO order.
 */
#include "sdk/live/common/ring_buffer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

std::string Take(RingBuffer* ring, size_t n) {
  std::string out(n, '\0');
  // Cuts the string to what was really read, so asking for more than is held returns only the held
  // bytes.
  out.resize(ring->Read(reinterpret_cast<uint8_t*>(out.data()), n));
  return out;
}

size_t Put(RingBuffer* ring, const std::string& s) {
  return ring->Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(RingBufferTest, GrowsByTheMissingRoomAndKeepsOrder) {
  struct Case {
    size_t capacity;
    size_t max;
    std::string before;  // Written, then `skip` bytes read.
    size_t skip;
    std::string write;
    size_t written;
    size_t capacity_after;
    std::string out;
  } const kCases[] = {
      // Read position 2, 3 bytes held: a 3-byte write grows 4 -> 6.
      {4, 100, "abcde", 2, "fgh", 3, 6, "cdefgh"},
      {4, 100, "ab", 0, "cd", 2, 4, "abcd"},
      {4, 100, "abcd", 3, "efg", 3, 4, "defg"},  // Wraps without growing.
      {4, 5, "abcd", 0, "ef", 0, 4, "abcd"},     // Past the maximum.
      {0, 2000, "", 0, "x", 1, 1024, "x"},
  };
  for (const Case& c : kCases) {
    RingBuffer ring(c.capacity, c.max);
    if (!c.before.empty()) {
      // "abcde" into a 4-byte ring grows it; start from the stated state.
      Put(&ring, c.before.substr(0, c.capacity ? c.capacity : 1024));
      Take(&ring, c.skip);
      // For "abcde" with skip 2, "abcd" fills the ring, two bytes leave, and "e" wraps to index 0,
      // giving 3 held bytes with no growth yet.
      if (c.before.size() > c.capacity)
        Put(&ring, c.before.substr(c.capacity));
    }
    EXPECT_EQ(c.written, Put(&ring, c.write)) << c.out;
    EXPECT_EQ(c.capacity_after, ring.Capacity()) << c.out;
    EXPECT_EQ(c.out, Take(&ring, 100)) << c.out;
    EXPECT_EQ(0u, ring.Size());
  }
}

TEST(RingBufferTest, PeekSkipAndClear) {
  RingBuffer ring(8, 8);
  Put(&ring, "hello");
  std::string peeked(3, '\0');
  EXPECT_EQ(3u, ring.Peek(reinterpret_cast<uint8_t*>(peeked.data()), 3));
  EXPECT_EQ("hel", peeked);
  EXPECT_EQ(5u, ring.Size());
  EXPECT_EQ(2u, ring.Skip(2));
  // Asks for 10 with 3 held, so the count returned is what was there.
  EXPECT_EQ(3u, ring.Skip(10));
  EXPECT_EQ(0u, ring.Skip(1));
  EXPECT_EQ(0u, Put(&ring, ""));
  EXPECT_EQ(0u, ring.Read(nullptr, 4));
  Put(&ring, "abc");
  ring.Clear();
  EXPECT_EQ(0u, ring.Size());
  EXPECT_EQ(8u, ring.Capacity());
}

TEST(RingBufferTest, PeeksFromAnOffsetAcrossTheWrap) {
  // "cdefgh" held in an 8-byte ring from position 6: "cd" at its end,
  // "efgh" at its start.
  RingBuffer ring(8, 8);
  Put(&ring, "xxxxxxcd");
  Take(&ring, 6);
  Put(&ring, "efgh");
  // Offset 1 crosses the wrap, with "d" at index 7 and "ef" from index 0; offset 6 equals the held
  // size and gives nothing.
  struct Case {
    size_t offset;
    size_t len;
    std::string out;
  } const kCases[] = {
      {0, 6, "cdefgh"}, {1, 3, "def"}, {2, 4, "efgh"},
      {3, 10, "fgh"},   {5, 1, "h"},   {6, 1, ""},
  };
  for (const Case& c : kCases) {
    std::string peeked(c.len, '\0');
    peeked.resize(
        ring.PeekAt(c.offset, reinterpret_cast<uint8_t*>(peeked.data()), c.len));
    EXPECT_EQ(c.out, peeked) << c.offset << "+" << c.len;
  }
  EXPECT_EQ(6u, ring.Size());
}

TEST(RingBufferTest, RefusesToPassTenMebibytes) {
  const size_t kMax = 10485760;
  RingBuffer ring(256000, kMax);
  const std::string chunk(1 << 20, 'z');
  // The first chunk grows the ring from 256000 to 1048576 and each later one by a full chunk, so
  // the tenth lands exactly on 10485760.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(chunk.size(), Put(&ring, chunk));
  EXPECT_EQ(kMax, ring.Capacity());
  // One byte more is refused, and the held bytes stay readable.
  EXPECT_EQ(0u, Put(&ring, "x"));
  EXPECT_EQ(kMax, ring.Size());
  EXPECT_EQ(kMax, ring.Capacity());
  EXPECT_EQ(std::string(16, 'z'), Take(&ring, 16));
}

}  // namespace
}  // namespace live
}  // namespace mavel
