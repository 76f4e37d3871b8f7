#include "video/mac/Utils/Codec/zyc_codec_utils.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ZyCCodecUtilsTest, FindsTheFirstStartCode) {
  struct Case {
    Bytes data;
    bool found;
    size_t position;
    int length;
  };
  const Case kCases[] = {
      {{0, 0, 1}, false, 0, 0},  // under 4 bytes
      {{0, 0, 1, 5}, true, 3, 3},
      {{0, 0, 0, 1, 5}, true, 4, 4},
      {{7, 9, 0, 0, 1, 5}, true, 5, 3},
      {{7, 9, 0, 0, 0, 1, 5}, true, 6, 4},
      {{7, 9, 8, 0, 0, 1}, false, 0, 0},  // a code at the very end
      {{7, 0, 0, 0, 1}, false, 0, 0},
      {{5, 5, 5, 5, 5, 5}, false, 0, 0},
      {{9, 9, 2, 0, 0, 1, 4}, true, 6, 3},  // after a skip
  };
  for (const Case& c : kCases) {
    auto code = ZyCCodecUtils::searchNalStartFrom(c.data.data(), c.data.size());
    ASSERT_EQ(c.found, code.has_value()) << c.data.size();
    if (code) {
      EXPECT_EQ(c.position, code->position);
      EXPECT_EQ(c.length, code->length);
    }
  }
  EXPECT_FALSE(ZyCCodecUtils::searchNalStartFrom(nullptr, 8));
}

TEST(ZyCCodecUtilsTest, SplitsAnnexBIntoUnitsWithoutCodes) {
  struct Case {
    Bytes data;
    std::vector<Bytes> units;
  };
  const Case kCases[] = {
      {{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
      {{3, 3, 0, 0, 1, 0x65}, {{3, 3}, {0x65}}},      // leading bytes kept
      {{0x41, 2, 3}, {{0x41, 2, 3}}},                 // no code at all
      {{0, 0, 1, 0x41, 0, 0, 1}, {{0x41, 0, 0, 1}}},  // trailing code kept
      {{}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.units,
              ZyCCodecUtils::annexBNalusFrom(c.data.data(), c.data.size()));
  }
}

TEST(ZyCCodecUtilsTest, WalksLengthPrefixedUnitsWithinTheBlock) {
  struct Case {
    Bytes data;
    Bytes annex_b;
  };
  const Case kCases[] = {
      {{0, 0, 0, 2, 9, 8, 0, 0, 0, 3, 1, 2, 3},
       {0, 0, 0, 1, 9, 8, 0, 0, 0, 1, 1, 2, 3}},
      {{0, 0, 0, 2, 9, 8, 0, 0, 0, 9, 1, 2}, {0, 0, 0, 1, 9, 8}},  // past end
      {{0xff, 0xff, 0xff, 0xff, 1, 2}, {}},
      {{0, 0, 0}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.annex_b, ZyCCodecUtils::annexBFromLengthPrefixed(
                             c.data.data(), c.data.size()));
  }
  const std::vector<Bytes> units = {{9, 8}, {1, 2, 3}};
  EXPECT_EQ(kCases[0].data, ZyCCodecUtils::lengthPrefixedFromNalus(units));
}

}  // namespace
}  // namespace mavel
