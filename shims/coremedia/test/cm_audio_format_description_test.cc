/*
 * Checks three areas of the CoreMedia shim through its public calls: audio descriptions parsed
 * from sound-description bytes, picture sizes read from parameter sets, and time values attached
 * to a sample buffer. The audio test starts from one well-formed byte string, reads back its type
 * and cookie, then damages copies of it and expects them to be refused. The tests share no
 * objects, and each releases the references it created once its checks are done.
 */
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "shims/coremedia/cm_sample_buffer.h"

namespace zy_shim {
namespace {

// "mp4a" for 48 kHz mono followed by its esds box (AudioSpecificConfig
// 11 88).
std::vector<uint8_t> SoundDescription() {
  // The 36 bytes of the entry. Its leading big-endian size also counts the box that follows: 0x57
  // is 87, or 36 + 51.
  std::vector<uint8_t> d = {0x00, 0x00, 0x00, 0x57, 'm', 'p',  '4',  'a',  0,
                            0,    0,    0,    0,    0,   0x00, 0x01, 0,    0,
                            0,    0,    0,    0,    0,   0,    0x00, 0x01, 0x00,
                            0x10, 0,    0,    0,    0,   0xBB, 0x80, 0,    0};
  // The box carries its own size, 0x33 or 51, independent of the outer one.
  const std::vector<uint8_t> esds = {
      0x00, 0x00, 0x00, 0x33, 'e',  's',  'd',  's',  0,    0,    0,
      0,    0x03, 0x80, 0x80, 0x80, 0x22, 0x00, 0x00, 0x00, 0x04, 0x80,
      0x80, 0x80, 0x14, 0x40, 0x15, 0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0x05, 0x80, 0x80, 0x80, 0x02, 0x11,
      0x88, 0x06, 0x80, 0x80, 0x80, 0x01, 0x02};
  d.insert(d.end(), esds.begin(), esds.end());
  return d;
}

TEST(CMAudioFormatDescriptionTest, ReadsTheConfigOfAnIsoSoundDescription) {
  const std::vector<uint8_t> d = SoundDescription();
  ASSERT_EQ(d.size(), 87u);
  CMAudioFormatDescriptionRef desc = nullptr;
  ASSERT_EQ(noErr,
            CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
                nullptr, d.data(), d.size(),
                kCMSoundDescriptionFlavor_ISOFamily, &desc));
  EXPECT_EQ(kCMMediaType_Audio, CMFormatDescriptionGetMediaType(desc));
  EXPECT_EQ(kCMAudioCodecType_AAC, CMFormatDescriptionGetMediaSubType(desc));
  size_t size = 0;
  const auto* cookie = static_cast<const uint8_t*>(
      CMAudioFormatDescriptionGetMagicCookie(desc, &size));
  // Must stop the test on failure: a description without a cookie gives null, and the next lines
  // read through the pointer.
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(cookie[0], 0x11);
  EXPECT_EQ(cookie[1], 0x88);
  CFRelease(desc);

  // Broken forms are refused: another entry type, a cut esds, no esds.
  std::vector<std::vector<uint8_t>> bad(3, d);
  // Byte 4 is the first letter of the entry type, after the four size bytes.
  bad[0][4] = 'x';
  // Keeps 34 of the 51 esds bytes. The outer size is set to 70 as well, so it agrees with the data
  // and only the inner box is cut short.
  bad[1].resize(70);
  bad[1][3] = 70;
  // Ends right after the entry, again with a matching outer size.
  bad[2].resize(36);
  bad[2][3] = 36;
  for (const std::vector<uint8_t>& b : bad) {
    // Drops the pointer already released above, so the null check below shows that a refused call
    // hands out no object.
    desc = nullptr;
    EXPECT_NE(noErr,
              CMAudioFormatDescriptionCreateFromBigEndianSoundDescriptionData(
                  nullptr, b.data(), b.size(),
                  kCMSoundDescriptionFlavor_ISOFamily, &desc));
    EXPECT_EQ(desc, nullptr);
  }
}

TEST(CMFormatDescriptionTest, DimensionsComeFromTheSps) {
  struct Case {
    bool hevc;
    std::vector<uint8_t> sps;
    int width;
    int height;
  };
  const Case kCases[] = {
      {false,
       {0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
        0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0xa4, 0x80},
       320,
       240},
      {true,
       {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3c, 0xa0, 0x0a, 0x08, 0x0f,
        0x16, 0x59, 0x59, 0xa4, 0x93, 0x2b, 0xc0, 0x5a, 0x02, 0x00, 0x00,
        0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x32, 0x10},
       320,
       240},
      // A cut SPS gives no size.
      {false, {0x67, 0x42, 0xc0}, 0, 0},
  };
  // Shared by all cases, so the expected size depends on the SPS alone.
  const std::vector<uint8_t> pps = {0x68, 0xcb, 0x83, 0xcb, 0x20};
  for (const Case& c : kCases) {
    const uint8_t* sets[2] = {c.sps.data(), pps.data()};
    const size_t sizes[2] = {c.sps.size(), pps.size()};
    CMFormatDescriptionRef d = nullptr;
    // Creation must succeed for the cut SPS too; the unreadable size shows up only as 0 by 0
    // dimensions.
    ASSERT_EQ(noErr, c.hevc
                         ? CMVideoFormatDescriptionCreateFromHEVCParameterSets(
                               nullptr, 2, sets, sizes, 4, nullptr, &d)
                         : CMVideoFormatDescriptionCreateFromH264ParameterSets(
                               nullptr, 2, sets, sizes, 4, &d));
    const CMVideoDimensions dims = CMVideoFormatDescriptionGetDimensions(d);
    EXPECT_EQ(dims.width, c.width) << c.hevc;
    EXPECT_EQ(dims.height, c.height) << c.hevc;
    EXPECT_EQ(kCMMediaType_Video, CMFormatDescriptionGetMediaType(d));
    CFRelease(d);
  }
}

TEST(CMSampleBufferTest, BufferAttachmentsKeepTimeValues) {
  CMBlockBufferRef block = nullptr;
  ASSERT_EQ(noErr, CMBlockBufferCreateWithMemoryBlock(
                       nullptr, nullptr, 4, nullptr, nullptr, 0, 4, 0, &block));
  // One sample covering the whole 4-byte block. It has no timing entries and no format
  // description, as attachments need neither.
  const size_t size = 4;
  CMSampleBufferRef s = nullptr;
  ASSERT_EQ(noErr, CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr,
                                        nullptr, 1, 0, nullptr, 1, &size, &s));
  EXPECT_FALSE(CMTIME_IS_VALID(CMGetAttachment(
      s, kCMSampleBufferAttachmentKey_TrimDurationAtStart, nullptr)));
  CMSetAttachment(s, kCMSampleBufferAttachmentKey_TrimDurationAtStart,
                  CMTimeMake(45, 1000), kCMAttachmentMode_ShouldNotPropagate);
  // Starts at the opposite of the mode that was set, so the check below proves the getter wrote
  // it.
  CMAttachmentMode mode = kCMAttachmentMode_ShouldPropagate;
  const CMTime t = CMGetAttachment(
      s, kCMSampleBufferAttachmentKey_TrimDurationAtStart, &mode);
  EXPECT_EQ(t.value, 45);
  EXPECT_EQ(t.timescale, 1000);
  EXPECT_EQ(mode, kCMAttachmentMode_ShouldNotPropagate);
  // The sample buffer holds its own reference to the block, so the test still has to release the
  // one from creation.
  CFRelease(s);
  CFRelease(block);
}

}  // namespace
}  // namespace zy_shim
