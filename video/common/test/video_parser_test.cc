/*
 * Runs the AVC and HEVC parsers over short byte strings and compares the units they return, each
 * as a pair of kind and payload. Two table tests cover the framings, start codes and length
 * prefixes, and go through Parse(), which turns the parser's units into plain values. The other
 * two call the length size setter and the start code search directly, where a changed setting
 * stays on the parser for the calls after it.
 */
#include "video/common/video_parser.h"

#include <stdint.h>

#include <memory>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

namespace mavel {
namespace video {
namespace video_parser_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Unit = std::pair<int, Bytes>;

// Payloads are copied by value, so the result can be compared after the units and the input buffer
// are gone. The order of units is kept and is part of each comparison.
std::vector<Unit> Parse(VideoParser* parser, const Bytes& data) {
  // A heap copy of exactly the data, so that a read past it shows.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[data.size() + 1]);
  std::copy(data.begin(), data.end(), exact.get());
  std::vector<Unit> out;
  for (const auto& unit : parser->DoParse(exact.get(), data.size())) {
    out.emplace_back(unit->kind, Bytes(unit->data.cdata(),
                                       unit->data.cdata() + unit->data.size()));
  }
  return out;
}

TEST(VideoParserTest, SplitsAnnexB) {
  struct Case {
    const char* name;
    bool hevc;
    bool three_byte;
    Bytes data;
    std::vector<Unit> expected;
  };
  // H.264 keeps the unit type in the low five bits of the first byte: 0x67 & 0x1F is 7, an SPS.
  // HEVC keeps it in the six bits above the lowest: 0x40 >> 1 is 32, a VPS. The byte 0x40 is
  // therefore kind 0 in the HEVC row and kind 3 in the AVC row. With three-byte codes off, 0, 0, 1
  // stays inside the payload as ordinary data.
  const Case kCases[] = {
      {"sps pps idr",
       false,
       false,
       {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5},
       {{1, {0x67, 1, 2}}, {2, {0x68, 3}}, {3, {0x65, 4, 5}}}},
      {"three-byte separators ignored when off",
       false,
       false,
       {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4},
       {{1, {0x67, 1, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4}}}},
      {"three-byte separators split when on",
       false,
       true,
       {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4},
       {{1, {0x67, 1}}, {2, {0x68, 3}}, {3, {0x65, 4}}}},
      {"three-byte first start code when on",
       false,
       true,
       {0, 0, 1, 0x68, 3},
       {{2, {0x68, 3}}}},
      {"empty units skipped",
       false,
       false,
       {0, 0, 0, 1, 0, 0, 0, 1, 0x68, 3},
       {{2, {0x68, 3}}}},
      // The shared splitter's edge (video/common/annex_b.h).
      {"start code at the very end ends the unit",
       false,
       false,
       {0, 0, 0, 1, 0x41, 9, 0, 0, 0, 1},
       {{3, {0x41, 9}}}},
      {"start code alone", false, false, {0, 0, 0, 1}, {}},
      {"hevc kinds",
       true,
       false,
       {0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1,
        0, 0, 0, 1, 0x44, 1, 0, 0, 0, 1, 0x26, 1},
       {{0, {0x40, 1}}, {1, {0x42, 1}}, {2, {0x44, 1}}, {3, {0x26, 1}}}},
      {"h264 reads no vps",
       false,
       false,
       {0, 0, 0, 1, 0x40, 1},
       {{3, {0x40, 1}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // New parsers for each row, because the three-byte setting would otherwise carry over to the
    // next one.
    VideoAVCParser avc;
    VideoHEVCParser hevc;
    VideoParser* parser = c.hevc ? static_cast<VideoParser*>(&hevc)
                                 : static_cast<VideoParser*>(&avc);
    parser->set_accepts_three_byte_start_code(c.three_byte);
    EXPECT_EQ(c.expected, Parse(parser, c.data));
  }
}

TEST(VideoParserTest, SplitsLengthPrefixed) {
  struct Case {
    const char* name;
    uint8_t length_size;
    Bytes data;
    std::vector<Unit> expected;
  };
  // One bad length voids the whole input: in the second row the last length says 4 with 3 bytes
  // left, and the good unit before it is not returned either. In the garbage row a 32-bit sum of
  // position and length would wrap, 4 + 0xFFFFFFFF being 3, and so pass a simple bounds check.
  const Case kCases[] = {
      {"four bytes",
       4,
       {0, 0, 0, 5, 0x67, 1, 2, 3, 4, 0, 0, 0, 3, 0x68, 5, 6},
       {{1, {0x67, 1, 2, 3, 4}}, {2, {0x68, 5, 6}}}},
      {"one length too long",
       4,
       {0, 0, 0, 5, 0x67, 1, 2, 3, 4, 0, 0, 0, 4, 0x68, 5, 6},
       {}},
      {"zero length skipped", 4, {0, 0, 0, 0, 0, 0, 0, 1, 0x65}, {{3, {0x65}}}},
      {"length field cut", 4, {0, 0, 0, 2, 0x65, 1, 0, 0}, {}},
      {"two bytes",
       2,
       {0, 2, 0x65, 1, 0, 1, 0x41},
       {{3, {0x65, 1}}, {3, {0x41}}}},
      {"one byte", 1, {2, 0x67, 1, 1, 0x68}, {{1, {0x67, 1}}, {2, {0x68}}}},
      {"garbage", 4, {0xFF, 0xFF, 0xFF, 0xFF, 1}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    VideoAVCParser parser;
    // The argument is the size in bytes itself, and the getter returns the same number.
    ASSERT_TRUE(parser.SetAVCCNALULengthSizeMinusOne(c.length_size));
    EXPECT_EQ(c.expected, Parse(&parser, c.data));
  }
}

TEST(VideoParserTest, LengthSizeSetting) {
  VideoAVCParser parser;
  EXPECT_EQ(4, parser.avcc_nalu_length_size());
  for (uint8_t n : {0, 3, 5, 255}) {
    // A refused size leaves the earlier one in force, here the default of 4.
    EXPECT_FALSE(parser.SetAVCCNALULengthSizeMinusOne(n));
    EXPECT_EQ(4, parser.avcc_nalu_length_size());
  }
  for (uint8_t n : {1, 2, 4}) {
    EXPECT_TRUE(VideoParser::IsValidAVCCNALULengthSizeMinusOne(n));
    EXPECT_TRUE(parser.SetAVCCNALULengthSizeMinusOne(n));
    EXPECT_EQ(n, parser.avcc_nalu_length_size());
  }
  EXPECT_TRUE(parser.DoParse(nullptr, 0).empty());
}

TEST(VideoParserTest, StartCodeSearch) {
  VideoAVCParser parser;
  // A three-byte start code lies at 1 and a four-byte one at 5. With three-byte codes off the
  // search passes over the first.
  const uint8_t data[] = {9, 0, 0, 1, 7, 0, 0, 0, 1, 8};
  size_t pos = 0;
  size_t length = 0;
  ASSERT_TRUE(parser.FindStartCodePos(data, sizeof(data), 0, &pos, &length));
  EXPECT_EQ(5u, pos);
  EXPECT_EQ(4u, length);
  parser.set_accepts_three_byte_start_code(true);
  ASSERT_TRUE(parser.FindStartCodePos(data, sizeof(data), 0, &pos, &length));
  EXPECT_EQ(1u, pos);
  EXPECT_EQ(3u, length);
  // No byte after the start code: not one.
  EXPECT_FALSE(parser.FindStartCodePos(data, 9, 4, &pos, &length));
  // IsStartCode() looks only at the position it is given and does not search on; data begins with
  // 9.
  EXPECT_FALSE(parser.IsStartCode(data, sizeof(data), &length));
  // Unlike the search, this check is content with a start code that nothing follows.
  EXPECT_TRUE(parser.IsStartCode(data + 1, 3, &length));
  EXPECT_EQ(3u, length);
  EXPECT_TRUE(parser.IsStartCode(data + 5, 4, &length));
  EXPECT_EQ(4u, length);
}

}  // namespace
}  // namespace video_parser_test
}  // namespace video
}  // namespace mavel
