/*
 * Wraps payloads into SEI units with SeiCodec::Encode for H.264 and H.265, compares the result
 * byte for byte and reads it back through the Decode overloads. The tables share one unit layout:
 * a header of one byte (H.264) or two (H.265), the type, the size as a run of 0xFF closed by a
 * smaller byte, the escaped payload and 0x80. Further tables feed units cut at different places,
 * or longer than their size field says, and pin what comes back. Buffers are compared as vectors,
 * so a mismatch prints its bytes.
 */
#include "video/common/sei_codec.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {
namespace sei_codec_test {
namespace {

std::vector<uint8_t> Bytes(const mavel::CopyOnWriteBuffer& b) {
  return std::vector<uint8_t>(b.cdata(), b.cdata() + b.size());
}

mavel::CopyOnWriteBuffer Buffer(const std::vector<uint8_t>& v) {
  return mavel::CopyOnWriteBuffer(v.data(), v.size());
}

TEST(SeiCodecTest, EncodesTheUnitByteForByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    uint8_t payload_type;
    int codec;
    bool start_code;
    std::vector<uint8_t> expected;
  };
  // 255 is the smallest size that does not fit one size byte: 0xFF means "add 255 and read on", so
  // a 0x00 must close the run.
  const std::vector<uint8_t> p255(255, 0x11);
  // Header, type, size 255 as 0xFF 0x00, the payload, the trailing bits.
  std::vector<uint8_t> e255(4 + p255.size() + 1, 0x11);
  // The vector has 4 + 255 + 1 = 260 bytes and is already filled with the payload value, so just
  // the four leading bytes and the last one are set.
  e255[0] = 6;
  e255[1] = 5;
  e255[2] = 0xFF;
  e255[3] = 0x00;
  e255.back() = 0x80;
  // In the escape row a 3 goes in after two zeros when the next byte is 3 or less: the 1 and the 3
  // get one, the 4 does not. The size byte stays 9 because it counts the payload before escaping.
  const Case kCases[] = {
      {"h264 with start code",
       {0x41, 0x42},
       243,
       kVideoCodecH264,
       true,
       {0, 0, 0, 1, 6, 243, 2, 0x41, 0x42, 0x80}},
      {"h265 header, no start code",
       {0x41},
       5,
       kVideoCodecH265,
       false,
       {0x4E, 0x01, 5, 1, 0x41, 0x80}},
      {"escapes 00 00 0x up to 3",
       {0, 0, 1, 0, 0, 3, 0, 0, 4},
       5,
       kVideoCodecH264,
       false,
       {6, 5, 9, 0, 0, 3, 1, 0, 0, 3, 3, 0, 0, 4, 0x80}},
      {"three zeros",
       {0, 0, 0},
       5,
       kVideoCodecH264,
       false,
       {6, 5, 3, 0, 0, 3, 0, 0x80}},
      {"size 255 is FF then 0", p255, 5, kVideoCodecH264, false, e255},
      {"empty payload", {}, 243, kVideoCodecH264, false, {6, 243, 0, 0x80}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const mavel::CopyOnWriteBuffer unit = SeiCodec::Encode(
        Buffer(c.payload), c.payload_type, c.codec, c.start_code);
    EXPECT_EQ(c.expected, Bytes(unit));
    // Decode expects the unit to begin at its header, so the four start code bytes are stepped
    // over first.
    const size_t skip = c.start_code ? 4 : 0;
    EXPECT_EQ(c.payload,
              Bytes(SeiCodec::Decode(unit.cdata() + skip, unit.size() - skip,
                                     c.codec == kVideoCodecH265)));
  }
}

TEST(SeiCodecTest, RoundTripsEverySizeAcrossTheFFRuns) {
  // The sizes sit on both sides of multiples of 255: 254 is one byte, 255 is FF 00, 509 is FF FE,
  // 510 is FF FF 00 and 511 is FF FF 01. 2000 needs seven FF and then 215.
  for (size_t size : {0u, 1u, 254u, 255u, 256u, 509u, 510u, 511u, 2000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> payload(size);
    // The pattern contains sequences that need escaping: indexes 4, 5 and 6 hold 0, 0 and 2.
    for (size_t i = 0; i < size; ++i)
      payload[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i % 4);
    for (bool hevc : {false, true}) {
      const mavel::CopyOnWriteBuffer unit =
          SeiCodec::Encode(Buffer(payload), 243,
                           hevc ? kVideoCodecH265 : kVideoCodecH264, false);
      EXPECT_EQ(payload, Bytes(SeiCodec::Decode(unit, hevc)));
      // Type 255 looks like the start of a size run. It has to be read as one byte, or the size
      // would be taken from the wrong place.
      const mavel::CopyOnWriteBuffer typed =
          SeiCodec::Encode(Buffer(payload), 255,
                           hevc ? kVideoCodecH265 : kVideoCodecH264, false);
      EXPECT_EQ(payload, Bytes(SeiCodec::Decode(typed, hevc)));
    }
  }
}

TEST(SeiCodecTest, ShortOrCutUnitsReadNothingOutside) {
  struct Case {
    const char* name;
    std::vector<uint8_t> unit;
    bool hevc;
    std::vector<uint8_t> expected;
  };
  // In the type 255 row, FF is the type, 1 the size and 9 the payload. Where size 9 is followed by
  // just two bytes, those two are returned.
  const Case kCases[] = {
      {"header only", {6}, false, {}},
      {"hevc header only", {0x4E, 0x01}, true, {}},
      {"no size byte", {6, 5}, false, {}},
      {"type 255 is one byte", {6, 0xFF, 1, 9, 0x80}, false, {9}},
      {"size run to the end", {6, 5, 0xFF}, false, {}},
      {"size past the end keeps what is there", {6, 5, 9, 1, 2}, false, {1, 2}},
      {"trailing byte is not payload", {6, 5, 1, 7, 0x80}, false, {7}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A heap copy of exactly the unit, so that a read past it shows.
    std::vector<uint8_t> exact(c.unit);
    EXPECT_EQ(c.expected,
              Bytes(SeiCodec::Decode(exact.data(), exact.size(), c.hevc)));
  }
  EXPECT_TRUE(SeiCodec::Decode(nullptr, 0, false).empty());
}

TEST(SeiCodecTest, TypedDecodeReturnsPayloadAndType) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    uint8_t payload_type;
    SeiCodec::Type type;
  };
  const Case kCases[] = {
      {"h264", {1, 2, 3}, 5, SeiCodec::kH264},
      {"h265", {0, 0, 1, 0, 0, 0}, 243, SeiCodec::kH265},
      {"254 bytes", std::vector<uint8_t>(254, 0), 5, SeiCodec::kH264},
      {"255 bytes", std::vector<uint8_t>(255, 7), 100, SeiCodec::kH265},
      {"empty", {}, 1, SeiCodec::kH264},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const mavel::CopyOnWriteBuffer unit = SeiCodec::Encode(
        Buffer(c.payload), c.payload_type,
        c.type == SeiCodec::kH265 ? kVideoCodecH265 : kVideoCodecH264, false);
    // No row uses type 0, so a match below shows that Decode wrote the type.
    uint32_t payload_type = 0;
    EXPECT_EQ(c.payload, Bytes(SeiCodec::Decode(unit, c.type, &payload_type)));
    EXPECT_EQ(c.payload_type, payload_type);
    // The type is optional for the caller: with a null pointer the payload must be the same.
    EXPECT_EQ(c.payload, Bytes(SeiCodec::Decode(unit, c.type, nullptr)));
  }
}

// Units from the network: cut size fields give nothing (never the header
// bytes as payload), declared sizes past the end give what is present
// without the stop byte, and nothing outside the unit is read.
TEST(SeiCodecTest, TypedDecodeOfCutUnits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> unit;
    SeiCodec::Type type;
    std::vector<uint8_t> expected;
    uint32_t payload_type;
  };
  // In the last row size 4 covers 0, 0, 1 and 0x80 once the 3 is dropped, and the stop byte is
  // still kept out of the result.
  const Case kCases[] = {
      {"empty unit", {}, SeiCodec::kH264, {}, 99},
      {"header only", {6}, SeiCodec::kH264, {}, 99},
      {"hevc header only", {0x4E, 0x01}, SeiCodec::kH265, {}, 99},
      {"no size byte", {6, 5}, SeiCodec::kH264, {}, 5},
      {"size run cut", {6, 5, 0xFF, 0xFF}, SeiCodec::kH264, {}, 5},
      {"hevc size run cut", {0x4E, 0x01, 7, 0xFF}, SeiCodec::kH265, {}, 7},
      {"size byte last", {6, 5, 3}, SeiCodec::kH264, {}, 5},
      {"size past the end", {6, 5, 9, 1, 2, 0x80}, SeiCodec::kH264, {1, 2}, 5},
      {"longer than the size", {6, 5, 1, 7, 8, 0x80}, SeiCodec::kH264, {7}, 5},
      {"escape dropped",
       {6, 5, 4, 0, 0, 3, 1, 0x80},
       SeiCodec::kH264,
       {0, 0, 1},
       5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // 99 is no row's type, so finding it afterwards means the output was left alone. That is
    // expected when the unit ends before its type byte; a unit cut later still reports its type.
    uint32_t payload_type = 99;
    EXPECT_EQ(c.expected,
              Bytes(SeiCodec::Decode(Buffer(c.unit), c.type, &payload_type)));
    EXPECT_EQ(c.payload_type, payload_type);
  }
}

TEST(SeiCodecTest, RemovesEmulationPreventionBytes) {
  struct Case {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // A 3 is dropped after two zeros, even as the last byte, but stays after a single zero.
  const Case kCases[] = {
      {{0, 0, 3, 1}, {0, 0, 1}}, {{0, 0, 3, 0, 0, 3}, {0, 0, 0, 0}},
      {{0, 0, 3}, {0, 0}},       {{0, 3, 1}, {0, 3, 1}},
      {{0, 0, 4}, {0, 0, 4}},    {{}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.out,
              Bytes(SeiCodec::RemoveEmulationPreventionByte(Buffer(c.in))));
  }
}

}  // namespace
}  // namespace sei_codec_test
}  // namespace video
}  // namespace mavel
