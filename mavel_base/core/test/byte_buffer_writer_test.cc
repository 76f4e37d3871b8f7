/*
 * Checks the writer's byte order, most significant first, and its growth beyond the storage it
 * reserves at construction. Values are packed back to back without padding, and what is already
 * written must survive a reallocation.
 */
#include "mavel_base/core/byte_buffer_writer.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace byte_buffer_writer_test {
namespace {

// Views the bytes as unsigned, so that values above 0x7F compare as written.
std::vector<uint8_t> Bytes(const ByteBufferWriter& writer) {
  const auto* data = reinterpret_cast<const uint8_t*>(writer.Data());
  return std::vector<uint8_t>(data, data + writer.Length());
}

TEST(ByteBufferWriterTest, WritesBigEndian) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*write)(ByteBufferWriter*);
    std::vector<uint8_t> want;
  } const kCases[] = {
      {"u8", [](ByteBufferWriter* w) { w->WriteUInt8(0xAB); }, {0xAB}},
      {"u16", [](ByteBufferWriter* w) { w->WriteUInt16(0x0102); }, {1, 2}},
      {"u32",
       [](ByteBufferWriter* w) { w->WriteUInt32(0x01020304); },
       {1, 2, 3, 4}},
      {"u16 ends",
       [](ByteBufferWriter* w) { w->WriteUInt16(0xFFFE); },
       {0xFF, 0xFE}},
      {"u32 max",
       [](ByteBufferWriter* w) { w->WriteUInt32(0xFFFFFFFF); },
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"u32 zero",
       [](ByteBufferWriter* w) { w->WriteUInt32(0); },
       {0, 0, 0, 0}},
      {"sequence",
       [](ByteBufferWriter* w) {
         w->WriteUInt8(9);
         // Starts at offset 1, so the four bytes are written unaligned; the sequence takes 1 + 4 +
         // 2 = 7 bytes.
         w->WriteUInt32(0x80000001);
         w->WriteUInt16(0x00FF);
       },
       {9, 0x80, 0, 0, 1, 0, 0xFF}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteBufferWriter writer;
    c.write(&writer);
    EXPECT_EQ(Bytes(writer), c.want);
  }
}

TEST(ByteBufferWriterTest, ReservesAndGrowsPastTheReservation) {
  ByteBufferWriter writer;
  EXPECT_EQ(writer.Length(), 0u);
  const char* reserved = writer.Data();
  ASSERT_NE(reserved, nullptr);
  // 1024 values of 4 bytes fill 4096 bytes.
  for (uint32_t i = 0; i < 1024; ++i)
    writer.WriteUInt32(i);
  // Exactly the reservation: no reallocation yet.
  EXPECT_EQ(writer.Data(), reserved);
  // Byte 4097 no longer fits and forces the buffer to grow.
  writer.WriteUInt8(0x5A);
  ASSERT_EQ(writer.Length(), 4097u);
  const std::vector<uint8_t> bytes = Bytes(writer);
  // The last number, 1023, is 0x000003FF, so its low bytes 03 and FF sit at offsets 4094 and 4095,
  // just before the new byte.
  EXPECT_EQ(bytes[4 * 1023 + 2], 0x03);
  EXPECT_EQ(bytes[4 * 1023 + 3], 0xFF);
  EXPECT_EQ(bytes[4096], 0x5A);
}

}  // namespace
}  // namespace byte_buffer_writer_test
}  // namespace mavel
