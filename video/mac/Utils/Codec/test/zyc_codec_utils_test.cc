/*
 * Table-driven checks of the bitstream helpers: finding start codes, changing layouts, sorting NAL
 * units, and building and reading sample buffers. The Core Media objects come from a shim that
 * counts live objects and can be told to fail block buffer creation. The sample-building tests
 * near the end compare that count before and after, so a lost or extra release shows up. Expected
 * kinds are written as plain ZyENalKind numbers, for example 2 for an SPS and -1 for other.
 */
#include "video/mac/Utils/Codec/zyc_codec_utils.h"

#include <stdint.h>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "shims/coremedia/cm_sample_buffer.h"

namespace mavel {
namespace zyc_codec_utils_test {
namespace {

using namespace zy_shim;
using Bytes = std::vector<uint8_t>;

// A description over `sets`, owned by the caller.
CMFormatDescriptionRef Description(const std::vector<Bytes>& sets, bool hevc) {
  // The create calls take parallel arrays of pointers and sizes. The pointers borrow from `sets`,
  // which outlives the call.
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> sizes;
  for (const Bytes& s : sets) {
    pointers.push_back(s.data());
    sizes.push_back(s.size());
  }
  CMFormatDescriptionRef d = nullptr;
  if (hevc) {
    // The 4 is the size in bytes of the length field before each unit, matching the prefixes the
    // helpers write.
    CMVideoFormatDescriptionCreateFromHEVCParameterSets(
        nullptr, sets.size(), pointers.data(), sizes.data(), 4, nullptr, &d);
  } else {
    CMVideoFormatDescriptionCreateFromH264ParameterSets(
        nullptr, sets.size(), pointers.data(), sizes.data(), 4, &d);
  }
  return d;
}

TEST(ZyCCodecUtilsTest, FindsTheFirstStartCode) {
  struct Case {
    Bytes data;
    bool found;
    size_t position;
    int length;
  };
  // position is the index of the first byte after the code. In {7, 9, 0, 0, 0, 1, 5} the four-byte
  // code starts at 2, so position is 6 and length 4; with one zero fewer they are 5 and 3.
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
    // An ASSERT, so a mismatch stops the test; the block size printed with it helps to find the
    // row.
    ASSERT_EQ(c.found, code.has_value()) << c.data.size();
    if (code) {
      EXPECT_EQ(c.position, code->position);
      EXPECT_EQ(c.length, code->length);
    }
  }
  // A null block gives no code even when the length says 8.
  EXPECT_FALSE(ZyCCodecUtils::searchNalStartFrom(nullptr, 8));
}

TEST(ZyCCodecUtilsTest, SplitsAnnexBIntoUnitsWithoutCodes) {
  struct Case {
    Bytes data;
    std::vector<Bytes> units;
  };
  // The first row mixes a four-byte and a three-byte code. The two zeros after {0x67, 1} belong to
  // the second code, so they must not show up at the end of the first unit.
  const Case kCases[] = {
      {{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2}, {{0x67, 1}, {0x68, 2}}},
      // The edges are the shared splitter's (video/common/annex_b.h).
      {{3, 3, 0, 0, 1, 0x65}, {{0x65}}},        // leading bytes are no unit
      {{0x41, 2, 3}, {}},                       // no code at all
      {{0, 0, 1, 0x41, 0, 0, 1}, {{0x41}}},     // a code ending the block
      {{}, {}},
  };
  // The empty row may pass a null pointer, since data() of an empty vector need not point
  // anywhere.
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
  // Both prefixes take four bytes, so the first row is 13 bytes on either side. In the second row
  // the length 9 meets only 2 remaining bytes: the walk stops there but keeps the unit already
  // written. In the third the largest 32-bit length must stop it at once, and the last row is too
  // short to hold a length.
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
  // The way back: the same two units must rebuild the first row's input exactly.
  const std::vector<Bytes> units = {{9, 8}, {1, 2, 3}};
  EXPECT_EQ(kCases[0].data, ZyCCodecUtils::lengthPrefixedFromNalus(units));
}

TEST(ZyCCodecUtilsTest, ClassifiesNalUnits) {
  struct Case {
    uint8_t value;
    bool hevc;
    int kind;
  };
  // H.264 keeps the type in the low five bits: 0x65 & 0x1f is 5, an IDR slice, kind 0. HEVC keeps
  // it in the six bits above the lowest: 0x42 >> 1 is 33, an SPS, kind 2. 0x26 gives 19 and 0x4e
  // gives 39, which the HEVC classifier reports as other because it tells only parameter sets
  // apart.
  const Case kCases[] = {
      {0x65, false, 0}, {0x41, false, 1},  {0x67, false, 2},  {0x68, false, 3},
      {0x06, false, 5}, {0x09, false, -1}, {0x02, false, -1}, {0x0c, false, -1},
      {0x40, true, 4},  {0x42, true, 2},   {0x44, true, 3},   {0x26, true, -1},
      {0x4e, true, -1},
  };
  for (const Case& c : kCases) {
    // int{} makes the value print as a number; a uint8_t would print as a character.
    EXPECT_EQ(c.kind, c.hevc ? ZyCCodecUtils::h265NalTypeFromValue(c.value)
                             : ZyCCodecUtils::h264NalTypeFromValue(c.value))
        << int{c.value} << " hevc " << c.hevc;
  }
}

TEST(ZyCCodecUtilsTest, CollectsParameterSetsByKind) {
  struct Case {
    std::vector<Bytes> nalus;
    bool hevc;
    ZyCParameterSets sets;
    bool complete;
  };
  // The second row also holds an empty unit, which has no first byte to classify and must be
  // skipped. The fourth has an SPS and a PPS, enough for H.264 but not for HEVC, which needs the
  // VPS too.
  const Case kCases[] = {
      {{{0x67, 1}, {0x68, 2}, {0x65, 3}},
       false,
       {{2, {0x67, 1}}, {3, {0x68, 2}}},
       true},
      // A later SPS replaces the earlier; no PPS: incomplete.
      {{{0x67, 1}, {0x67, 9}, {}}, false, {{2, {0x67, 9}}}, false},
      {{{0x40, 1}, {0x42, 2}, {0x44, 3}, {0x26, 4}},
       true,
       {{4, {0x40, 1}}, {2, {0x42, 2}}, {3, {0x44, 3}}},
       true},
      {{{0x42, 2}, {0x44, 3}}, true, {{2, {0x42, 2}}, {3, {0x44, 3}}}, false},
      // HEVC units read as H.264 kinds: 0x40 is type 0, 0x42 type 2.
      {{{0x40, 1}, {0x42, 2}}, false, {}, false},
  };
  for (const Case& c : kCases) {
    const ZyCParameterSets sets =
        ZyCCodecUtils::parameterSetsFromNalus(c.nalus, c.hevc);
    EXPECT_EQ(c.sets, sets) << c.nalus.size();
    EXPECT_EQ(c.complete, ZyCCodecUtils::isParameterSetsComplete(sets, c.hevc));
  }
}

TEST(ZyCCodecUtilsTest, KeyFramesFollowTheNotSyncAttachment) {
  struct Case {
    bool attachments;
    std::optional<bool> not_sync;
    bool key;
  };
  // The optional keeps a missing key apart from one stored as false; both mean a key frame.
  const Case kCases[] = {
      {false, std::nullopt, false},  // no attachments at all
      {true, std::nullopt, true},
      {true, false, true},
      {true, true, false},
  };
  for (const Case& c : kCases) {
    // isIFrame reads only the attachments, so a sample without block, format or timing will do.
    CMSampleBufferRef sample = nullptr;
    ASSERT_EQ(noErr, CMSampleBufferCreate(nullptr, nullptr, true, nullptr,
                                          nullptr, nullptr, 1, 0, nullptr, 0,
                                          nullptr, &sample));
    if (c.attachments) {
      // Passing true creates the array. The first row skips this call, so the lookup in isIFrame
      // finds none.
      CMSampleAttachmentsArray* a =
          CMSampleBufferGetSampleAttachmentsArray(sample, true);
      if (c.not_sync)
        (*a)[0][kCMSampleAttachmentKey_NotSync] = *c.not_sync;
    }
    EXPECT_EQ(c.key, ZyCCodecUtils::isIFrame(sample)) << c.attachments;
    CFRelease(sample);
  }
}

TEST(ZyCCodecUtilsTest, EncodedDataFromACodecSample) {
  // Two length-prefixed units, {0x41, 7} and {0x41, 8, 9}: 4 + 2 + 4 + 3 = 13 bytes.
  const Bytes kBlock = {0, 0, 0, 2, 0x41, 7, 0, 0, 0, 3, 0x41, 8, 9};
  const std::vector<Bytes> kH264Sets = {{0x67, 1, 2}, {0x68, 3}};
  const std::vector<Bytes> kHevcSets = {{0x40, 1}, {0x42, 2}, {0x44, 3}};
  struct Case {
    bool hevc;
    bool key;
    bool annex_b;
    Bytes out;
  };
  // The format carries parameter sets in each row, but they are written only when the key flag is
  // set. For the length-prefixed H.264 key frame they add 4 + 3 + 4 + 2 = 13 bytes before the 13
  // of the block. The HEVC row can reuse the same units because the block's units are copied
  // without being classified.
  const Case kCases[] = {
      {false, false, true, {0, 0, 0, 1, 0x41, 7, 0, 0, 0, 1, 0x41, 8, 9}},
      {false, false, false, kBlock},
      {false, true, true, {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1,    0x68, 3,
                           0, 0, 0, 1, 0x41, 7, 0, 0, 0, 1, 0x41, 8,    9}},
      {false, true, false, {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2,    0x68, 3,
                            0, 0, 0, 2, 0x41, 7, 0, 0, 0, 3, 0x41, 8,    9}},
      {true, true, true, {0,    0, 0, 1, 0x40, 1,    0,    0, 0, 1, 0x42,
                          2,    0, 0, 0, 1,    0x44, 3,    0, 0, 0, 1,
                          0x41, 7, 0, 0, 0,    1,    0x41, 8, 9}},
  };
  for (const Case& c : kCases) {
    CMFormatDescriptionRef format =
        Description(c.hevc ? kHevcSets : kH264Sets, c.hevc);
    ASSERT_TRUE(format);
    std::vector<Bytes> units = {{0x41, 7}, {0x41, 8, 9}};
    CMSampleBufferRef sample =
        ZyCCodecUtils::avccBufferFromEncodedNals(units, format, 1500);
    ASSERT_TRUE(sample);
    EXPECT_EQ(c.out, ZyCCodecUtils::encodedDataFromSampleBuffer(
                         sample, c.key, c.annex_b, c.hevc))
        << c.hevc << c.key << c.annex_b;
    // The wrong getter for the codec gives no parameter sets.
    EXPECT_TRUE(
        ZyCCodecUtils::parameterSetDataFromSampleBuffer(sample, true, !c.hevc)
            .empty());
    CFRelease(sample);
    CFRelease(format);
  }
}

// The decoder's one-copy way from an Annex B block gives the sample the
// unit list gives.
TEST(ZyCCodecUtilsTest, SampleBufferFromAnnexBEqualsTheOneFromItsUnits) {
  const int64_t live = CMShimLiveObjectCount();
  // Blocks with mixed code lengths, zeros around units, leading bytes, no code and no data. The
  // test asks only that both ways agree, not which unit a stray zero belongs to.
  const Bytes kBlocks[] = {
      {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6},
      {0, 0, 1, 0x41, 7, 0, 0, 0, 0, 1, 0x41, 8, 9, 0},
      {9, 9, 0, 0, 0, 1, 0x41, 7},
      {0x41, 7},
      {},
  };
  for (const Bytes& block : kBlocks) {
    CMSampleBufferRef from_units = ZyCCodecUtils::avccBufferFromEncodedNals(
        ZyCCodecUtils::annexBNalusFrom(block.data(), block.size()), nullptr,
        700);
    CMSampleBufferRef direct = ZyCCodecUtils::avccBufferFromAnnexB(
        block.data(), block.size(), nullptr, 700);
    // Blocks without any unit must still give a sample, with size 0, instead of null.
    ASSERT_TRUE(from_units);
    ASSERT_TRUE(direct);
    EXPECT_EQ(CMSampleBufferGetSampleSize(from_units, 0),
              CMSampleBufferGetSampleSize(direct, 0));
    EXPECT_EQ(ZyCCodecUtils::encodedDataFromSampleBuffer(from_units, false,
                                                         false, false),
              ZyCCodecUtils::encodedDataFromSampleBuffer(direct, false, false,
                                                         false));
    // 700 over a timescale of 1000 is 0.7 s.
    EXPECT_DOUBLE_EQ(
        0.7, CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(direct)));
    CFRelease(from_units);
    CFRelease(direct);
  }
  EXPECT_EQ(live, CMShimLiveObjectCount());
  // With the next block buffer creation failing, the result must be null and no counted object may
  // be left behind.
  CMShimFailNextBlockBufferCreations(1);
  const Bytes unit = {0, 0, 0, 1, 0x65};
  EXPECT_FALSE(
      ZyCCodecUtils::avccBufferFromAnnexB(unit.data(), unit.size(), nullptr, 0));
  EXPECT_EQ(live, CMShimLiveObjectCount());
}

TEST(ZyCCodecUtilsTest, SampleBufferFromNalusKeepsItsBytesAndTiming) {
  const int64_t live = CMShimLiveObjectCount();
  CMFormatDescriptionRef format = Description({{0x67, 1}, {0x68, 2}}, false);
  CMSampleBufferRef sample = nullptr;
  {
    std::vector<Bytes> units = {{0x65, 1, 2}, {0x65, 3}};
    sample = ZyCCodecUtils::avccBufferFromEncodedNals(units, format, 2500);
  }  // the caller's units are gone; the sample holds its own copy
  ASSERT_TRUE(sample);
  CFRelease(format);  // the sample keeps the description too
  EXPECT_EQ(1, CMSampleBufferGetNumSamples(sample));
  // Two units with their lengths: (4 + 3) + (4 + 2) = 13.
  EXPECT_EQ(13u, CMSampleBufferGetSampleSize(sample, 0));
  EXPECT_DOUBLE_EQ(
      2.5, CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample)));
  const CMTime duration = CMSampleBufferGetDuration(sample);
  EXPECT_EQ(1, duration.value);
  EXPECT_EQ(100000000, duration.timescale);
  // No decoding time is set, so it must read as invalid.
  EXPECT_FALSE(CMTIME_IS_VALID(CMSampleBufferGetDecodeTimeStamp(sample)));
  EXPECT_EQ(
      Bytes({0, 0, 0, 3, 0x65, 1, 2, 0, 0, 0, 2, 0x65, 3}),
      ZyCCodecUtils::encodedDataFromSampleBuffer(sample, false, false, false));
  // Reads the description through the sample, after the test has given up its own reference.
  EXPECT_EQ(
      Bytes({0, 0, 0, 2, 0x67, 1, 0, 0, 0, 2, 0x68, 2}),
      ZyCCodecUtils::parameterSetDataFromSampleBuffer(sample, false, false));
  CFRelease(sample);
  EXPECT_EQ(live, CMShimLiveObjectCount());

  // No block buffer: no sample.
  CMShimFailNextBlockBufferCreations(1);
  EXPECT_FALSE(ZyCCodecUtils::avccBufferFromEncodedNals({{0x65}}, nullptr, 0));
  EXPECT_EQ(live, CMShimLiveObjectCount());
}

}  // namespace
}  // namespace zyc_codec_utils_test
}  // namespace mavel
