/*
 * Checks a byte ring buffer whose Write and Read move as much as possible and return the number of
 * bytes moved, 0 when full, empty or given bad arguments. Fixed cases cover the capacity limit,
 * wrapping and clearing. A random test then compares it with a deque, and the last test runs one
 * writer and one reader thread at once. Callers have to use the returned count, since a short
 * transfer is normal and not an error.
 */
#include "mavel_base/core/ring_buffer.h"

#include <stdint.h>

#include <algorithm>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace {

// Consecutive values make a lost, repeated or misplaced byte visible. They wrap past 255 back to
// 0.
std::vector<uint8_t> Pattern(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(RingBufferTest, CapacityIsCapped) {
  struct Case {
    size_t requested;
    size_t capacity;
  };
  // The limit is 10485760 bytes (10 * 1024 * 1024). A larger request is reduced to it without
  // failing.
  const Case kCases[] = {
      {0, 0},
      {1, 1},
      {4096, 4096},
      {10485760, 10485760},
      {10485761, 10485760},
      {20000000, 10485760},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.requested);
    RingBuffer ring(c.requested);
    EXPECT_EQ(c.capacity, ring.Capacity());
    EXPECT_EQ(0u, ring.Size());
  }
}

TEST(RingBufferTest, WriteCopiesOnlyWhatFits) {
  RingBuffer ring(16);
  const std::vector<uint8_t> data = Pattern(16, 1);
  EXPECT_EQ(12, ring.Write(data.data(), 12));
  // Only 4 of 16 bytes are free after the first write, so the first 4 of these 10 are taken and
  // the rest dropped. Nothing already stored is overwritten.
  EXPECT_EQ(4, ring.Write(data.data(), 10));
  EXPECT_EQ(16u, ring.Size());
  EXPECT_EQ(0, ring.Write(data.data(), 1));

  std::vector<uint8_t> out(32);
  // Asking for more than is held returns what there is.
  EXPECT_EQ(16, ring.Read(out.data(), 32));
  const std::vector<uint8_t> expected = {1, 2,  3,  4,  5, 6, 7, 8,
                                         9, 10, 11, 12, 1, 2, 3, 4};
  EXPECT_EQ(expected, std::vector<uint8_t>(out.begin(), out.begin() + 16));
  EXPECT_EQ(0, ring.Read(out.data(), 32));
}

TEST(RingBufferTest, WrapsAroundTheEnd) {
  RingBuffer ring(8);
  std::vector<uint8_t> out(8);
  ASSERT_EQ(6, ring.Write(Pattern(6, 0).data(), 6));
  // Leaves bytes 4 and 5 in the buffer and 6 positions free, so the next write fills it exactly
  // and has to cross the end.
  ASSERT_EQ(4, ring.Read(out.data(), 4));
  // Lands on array positions 6, 7, 0, 1, 2, 3.
  ASSERT_EQ(6, ring.Write(Pattern(6, 100).data(), 6));
  EXPECT_EQ(8u, ring.Size());
  ASSERT_EQ(8, ring.Read(out.data(), 8));
  const std::vector<uint8_t> expected = {4, 5, 100, 101, 102, 103, 104, 105};
  EXPECT_EQ(expected, out);
  EXPECT_EQ(0u, ring.Size());
}

TEST(RingBufferTest, RefusesEmptyAndInvalidArguments) {
  RingBuffer ring(8);
  uint8_t byte = 7;
  struct Case {
    const void* data;
    int32_t length;
  };
  const Case kCases[] = {{nullptr, 4}, {&byte, 0}, {&byte, -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(0, ring.Write(c.data, c.length));
    EXPECT_EQ(0u, ring.Size());
  }
  // One byte is stored first, so the refused reads below cannot return 0 merely because the buffer
  // is empty.
  ASSERT_EQ(1, ring.Write(&byte, 1));
  uint8_t out = 0;
  EXPECT_EQ(0, ring.Read(nullptr, 1));
  EXPECT_EQ(0, ring.Read(&out, 0));
  EXPECT_EQ(0, ring.Read(&out, -3));
  EXPECT_EQ(1u, ring.Size());
}

// An index modulo a capacity of 0 would divide by zero.
TEST(RingBufferTest, ZeroCapacityHoldsNothing) {
  RingBuffer ring(0);
  uint8_t byte = 1;
  EXPECT_EQ(0, ring.Write(&byte, 1));
  EXPECT_EQ(0, ring.Read(&byte, 1));
  EXPECT_EQ(0u, ring.Size());
  // Clearing must work on an empty allocation too.
  ring.Clear();
  EXPECT_EQ(0u, ring.Size());
}

TEST(RingBufferTest, ClearDiscardsBufferedBytes) {
  RingBuffer ring(8);
  ASSERT_EQ(5, ring.Write(Pattern(5, 0).data(), 5));
  ring.Clear();
  EXPECT_EQ(0u, ring.Size());
  uint8_t out[8] = {};
  EXPECT_EQ(0, ring.Read(out, 8));
  // The whole capacity is free again and order continues from there.
  ASSERT_EQ(8, ring.Write(Pattern(8, 50).data(), 8));
  ASSERT_EQ(8, ring.Read(out, 8));
  EXPECT_EQ(50, out[0]);
  EXPECT_EQ(57, out[7]);
}

TEST(RingBufferTest, MatchesAQueueOverManyWraps) {
  // Small capacities wrap within a few steps, and 1 makes each stored byte fill the buffer.
  for (size_t capacity : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(capacity);
    std::mt19937 random(static_cast<uint32_t>(capacity));
    RingBuffer ring(capacity);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    for (int step = 0; step < 5000; ++step) {
      // Ranges from 0 to twice the capacity, so empty, partial and oversized requests all occur: 0
      // to 14 for a capacity of 7.
      const int32_t length =
          static_cast<int32_t>(random() % (2 * capacity + 1));
      if (random() % 2 == 0) {
        std::vector<uint8_t> data(static_cast<size_t>(length));
        for (uint8_t& b : data)
          b = next++;
        const int32_t expected = static_cast<int32_t>(
            std::min<size_t>(data.size(), capacity - model.size()));
        ASSERT_EQ(expected, ring.Write(data.data(), length));
        // Only the accepted front part enters the model, matching the short write.
        model.insert(model.end(), data.begin(), data.begin() + expected);
        // Takes back the values that did not fit. If 10 were offered and 4 accepted, next drops by
        // 6, so the stored bytes remain one unbroken count.
        next = static_cast<uint8_t>(next - (length - expected));
      } else {
        // The extra byte keeps the pointer usable when length is 0.
        std::vector<uint8_t> out(static_cast<size_t>(length) + 1);
        const int32_t expected = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(length), model.size()));
        ASSERT_EQ(expected, ring.Read(out.data(), length));
        for (int32_t i = 0; i < expected; ++i) {
          ASSERT_EQ(model.front(), out[static_cast<size_t>(i)]);
          model.pop_front();
        }
      }
      ASSERT_EQ(model.size(), ring.Size());
    }
  }
}

// One producer and one consumer at once: every byte arrives once, in order.
TEST(RingBufferTest, OneWriterAndOneReaderConcurrently) {
  constexpr size_t kTotal = 1 << 20;
  // Smaller than the writer's largest chunk of 299, so short writes happen even when the buffer is
  // empty.
  RingBuffer ring(257);
  std::thread writer([&] {
    std::vector<uint8_t> chunk(300);
    size_t sent = 0;
    size_t chunk_size = 1;
    while (sent < kTotal) {
      const size_t length = std::min(chunk_size, kTotal - sent);
      // Each byte is derived from its position in the whole stream, so both threads can compute it
      // without sharing anything. A period of 251 does not divide 257, so a byte displaced by one
      // full capacity shows up as wrong.
      for (size_t i = 0; i < length; ++i)
        chunk[i] = static_cast<uint8_t>((sent + i) % 251);
      const int32_t written =
          ring.Write(chunk.data(), static_cast<int32_t>(length));
      // Advances by the accepted bytes only; the rest are generated again in the next round.
      sent += static_cast<size_t>(written);
      if (written == 0)
        std::this_thread::yield();
      // Sizes cycle from 1 to 299 and back to 1, which keeps them within the 300-byte chunk and
      // varies where the wrap falls.
      chunk_size = chunk_size % 299 + 1;
    }
  });

  std::vector<uint8_t> chunk(200);
  size_t received = 0;
  size_t mismatches = 0;
  size_t chunk_size = 1;
  while (received < kTotal) {
    const int32_t read =
        ring.Read(chunk.data(), static_cast<int32_t>(chunk_size));
    for (int32_t i = 0; i < read; ++i) {
      if (chunk[static_cast<size_t>(i)] !=
          static_cast<uint8_t>((received + static_cast<size_t>(i)) % 251)) {
        // Counted instead of asserted here: an early return would destroy the writer while it is
        // still joinable, which ends the program.
        ++mismatches;
      }
    }
    received += static_cast<size_t>(read);
    if (read == 0)
      std::this_thread::yield();
    chunk_size = chunk_size % 199 + 1;
  }
  // Joined before the final checks, so the size is read with no writer running.
  writer.join();
  EXPECT_EQ(0u, mismatches);
  EXPECT_EQ(kTotal, received);
  EXPECT_EQ(0u, ring.Size());
}

}  // namespace
}  // namespace mavel
