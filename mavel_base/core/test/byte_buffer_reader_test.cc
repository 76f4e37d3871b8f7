/*
 * Checks that the reader decodes 32-bit numbers most significant byte first and that a read or
 * skip either succeeds whole or changes nothing. A failed call must leave both the position and
 * the output as they were.
 */
#include "mavel_base/core/byte_buffer_reader.h"

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace {

TEST(ByteBufferReaderTest, ReadsBigEndianUInt32) {
  // The casts are needed where char is signed, since 0xFF in braces would be a narrowing error.
  const char kBytes[] = {
      0x01, 0x02, 0x03, 0x04, static_cast<char>(0xFF), static_cast<char>(0xFE),
      0x00, 0x01};
  ByteBufferReader reader(kBytes, sizeof(kBytes));
  uint32_t value = 0;
  ASSERT_TRUE(reader.ReadUInt32(&value));
  EXPECT_EQ(value, 0x01020304u);
  ASSERT_TRUE(reader.ReadUInt32(&value));
  // The high bytes must not be sign-extended into their neighbours.
  EXPECT_EQ(value, 0xFFFE0001u);
  EXPECT_EQ(reader.Length(), 0u);
  EXPECT_FALSE(reader.ReadUInt32(&value));
  EXPECT_EQ(value, 0xFFFE0001u);
}

// Every read takes all it asks for or nothing, at the end of the bytes.
TEST(ByteBufferReaderTest, ShortReadsTakeNothing) {
  // The input has 8 bytes, so a skip of 5 leaves 3. The SIZE_MAX rows catch a bounds check that
  // adds the length to the position: 1 + SIZE_MAX wraps to 0 and would seem to fit.
  struct Case {
    const char* name;
    size_t skip;
    int op;  // 0 ReadBytes, 1 ReadUInt32, 2 Consume
    // Ignored by ReadUInt32, which takes four bytes.
    size_t length;
    bool want;
    size_t want_left;
  } const kCases[] = {
      {"bytes 4 of 3", 5, 0, 4, false, 3},
      {"bytes 3 of 3", 5, 0, 3, true, 0},
      {"bytes 0 of 0", 8, 0, 0, true, 0},
      {"u32 of 3", 5, 1, 4, false, 3},
      {"u32 of 4", 4, 1, 4, true, 0},
      {"consume 4 of 3", 5, 2, 4, false, 3},
      {"consume 3 of 3", 5, 2, 3, true, 0},
      {"consume huge", 0, 2, SIZE_MAX, false, 8},
      {"bytes huge", 1, 0, SIZE_MAX, false, 7},
  };
  const char kBytes[] = "abcdefgh";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteBufferReader reader(kBytes, 8);
    ASSERT_TRUE(reader.Consume(c.skip));
    char out[8] = {};
    // A value no case decodes, so a write by a failed read is seen below.
    uint32_t value = 7;
    bool ok = false;
    switch (c.op) {
      case 0:
        ok = reader.ReadBytes(out, c.length);
        break;
      case 1:
        ok = reader.ReadUInt32(&value);
        break;
      case 2:
        ok = reader.Consume(c.length);
        break;
    }
    EXPECT_EQ(ok, c.want);
    EXPECT_EQ(reader.Length(), c.want_left);
    if (c.op == 0 && ok) {
      EXPECT_EQ(std::string(out, c.length),
                std::string(kBytes + c.skip, c.length));
    }
    if (!ok) {
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(value, 7u);
    }
  }
}

TEST(ByteBufferReaderTest, NullOutputIsRefused) {
  const char kBytes[] = {1, 2, 3, 4};
  ByteBufferReader reader(kBytes, 4);
  // A null output is refused before the position moves.
  EXPECT_FALSE(reader.ReadUInt32(nullptr));
  EXPECT_EQ(reader.Length(), 4u);
}

}  // namespace
}  // namespace mavel
