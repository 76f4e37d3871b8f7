#include "video/common/sei_codec.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {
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
  const std::vector<uint8_t> p255(255, 0x11);
  // Header, type, size 255 as 0xFF 0x00, the payload, the trailing bits.
  std::vector<uint8_t> e255(4 + p255.size() + 1, 0x11);
  e255[0] = 6;
  e255[1] = 5;
  e255[2] = 0xFF;
  e255[3] = 0x00;
  e255.back() = 0x80;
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
    const size_t skip = c.start_code ? 4 : 0;
    EXPECT_EQ(c.payload,
              Bytes(SeiCodec::Decode(unit.cdata() + skip, unit.size() - skip,
                                     c.codec == kVideoCodecH265)));
  }
}

TEST(SeiCodecTest, RoundTripsEverySizeAcrossTheFFRuns) {
  for (size_t size : {0u, 1u, 254u, 255u, 256u, 509u, 510u, 511u, 2000u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i)
      payload[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : i % 4);
    for (bool hevc : {false, true}) {
      const mavel::CopyOnWriteBuffer unit =
          SeiCodec::Encode(Buffer(payload), 243,
                           hevc ? kVideoCodecH265 : kVideoCodecH264, false);
      EXPECT_EQ(payload, Bytes(SeiCodec::Decode(unit, hevc)));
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

}  // namespace
}  // namespace video
}  // namespace mavel
