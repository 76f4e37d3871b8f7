/*
 * Checks the start-code scanner through two tables of small byte blocks. The first table splits a
 * whole block into units, once with three-byte codes accepted and once with four-byte codes only,
 * and compares the unit bytes. The second looks at a single code: where it is found, how long it
 * is, and whether the block begins with it.
 */
#include "video/common/annex_b.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace video {
namespace annex_b_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns the offset and size of the units found into byte copies, so a failed comparison prints the
// bytes themselves. Offsets count from the start of data, and the start code is not part of a
// unit.
std::vector<Bytes> Units(const Bytes& data, bool three_byte) {
  std::vector<Bytes> out;
  for (const AnnexBUnit& u : SplitAnnexB(data.data(), data.size(), three_byte))
    out.emplace_back(data.begin() + u.offset, data.begin() + u.offset + u.size);
  return out;
}

// The edges every reader of start-code data shares.
TEST(AnnexBTest, SplitsAtEveryStartCodeWithTheSameEdges) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<Bytes> units;              // three-byte codes accepted
    // The two expectations differ where a three-byte code occurs. In 00 00 00 01 41 00 00 01 65
    // the full scan gives 41 and 65, but the four-byte scan keeps 00 00 01 as content and gives
    // one unit of five bytes.
    std::vector<Bytes> units_four_only;    // four-byte codes only
  } const kCases[] = {
      {"4-byte codes", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2},
       {{0x67, 1}, {0x68, 2}}, {{0x67, 1}, {0x68, 2}}},
      {"3-byte codes", {0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2},
       {{0x67, 1}, {0x68, 2}}, {}},
      {"3-byte inside a 4-byte stream", {0, 0, 0, 1, 0x41, 0, 0, 1, 0x65},
       {{0x41}, {0x65}}, {{0x41, 0, 0, 1, 0x65}}},
      {"bytes before the first start code", {3, 3, 0, 0, 0, 1, 0x65},
       {{0x65}}, {{0x65}}},
      {"no start code", {0x41, 2, 3}, {}, {}},
      {"a start code ending the block", {0, 0, 0, 1, 0x41, 0, 0, 0, 1},
       {{0x41}}, {{0x41}}},
      {"only a start code", {0, 0, 0, 1}, {}, {}},
      {"00 00 00 00 01: zeros belong to no unit",
       {0, 0, 0, 0, 1, 0x41, 7, 0, 0, 0, 0, 1, 0x65},
       {{0x41, 7}, {0x65}}, {{0x41, 7}, {0x65}}},
      {"trailing zeros at the end", {0, 0, 0, 1, 0x41, 7, 0, 0},
       {{0x41, 7}}, {{0x41, 7}}},
      {"back-to-back codes", {0, 0, 1, 0, 0, 1, 0x41},
       {{0x41}}, {}},
      {"00 00 02 is no code", {0, 0, 0, 1, 0x41, 0, 0, 2, 5},
       {{0x41, 0, 0, 2, 5}}, {{0x41, 0, 0, 2, 5}}},
      {"empty", {}, {}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.units, Units(c.data, true)) << c.name;
    EXPECT_EQ(c.units_four_only, Units(c.data, false)) << c.name;
  }
  // A null pointer must give no units even with a size of 8, so the size alone must not lead to a
  // read.
  EXPECT_TRUE(SplitAnnexB(nullptr, 8).empty());
}

TEST(AnnexBTest, FindsAndRecognisesStartCodes) {
  struct Case {
    Bytes data;
    bool found;
    size_t position;
    size_t length;
    // Being found and beginning the block are separate answers. For 00 00 00 00 01 05 the
    // four-byte code is at position 1, yet the block begins with it, since only a zero precedes
    // it, and the payload is at 1 + 4 = 5. For 07 09 00 00 01 05 a code is found at 2, but the
    // block does not begin with it.
    bool begins;  // with three-byte codes accepted
    size_t payload;
  } const kCases[] = {
      {{0, 0, 1, 5}, true, 0, 3, true, 3},
      {{0, 0, 0, 1, 5}, true, 0, 4, true, 4},
      {{0, 0, 0, 0, 1, 5}, true, 1, 4, true, 5},
      {{7, 9, 0, 0, 1, 5}, true, 2, 3, false, 0},
      {{7, 0, 0, 0, 1}, true, 1, 4, false, 0},  // ending the block
      {{9, 9, 2, 0, 0, 1, 4}, true, 3, 3, false, 0},
      {{5, 5, 5, 5, 5, 5}, false, 0, 0, false, 0},
      {{0, 0, 0}, false, 0, 0, false, 0},
  };
  for (const Case& c : kCases) {
    AnnexBStartCode code;
    ASSERT_EQ(c.found,
              FindAnnexBStartCode(c.data.data(), c.data.size(), 0, true, &code))
        << c.data.size();
    // Position and length are compared only after a find; the zeros in the other rows are
    // placeholders.
    if (c.found) {
      EXPECT_EQ(c.position, code.position);
      EXPECT_EQ(c.length, code.length);
    }
    size_t payload = 0;
    EXPECT_EQ(c.begins, BeginsWithAnnexBStartCode(c.data.data(), c.data.size(),
                                                  true, &payload));
    if (c.begins) {
      EXPECT_EQ(c.payload, payload);
    }
  }
}

}  // namespace
}  // namespace annex_b_test
}  // namespace video
}  // namespace mavel
