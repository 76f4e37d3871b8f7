/*
 * Exercises the shim's block buffers, format descriptions and image sample buffers, with most
 * attention to ownership and to input that must be refused. Failing creations are checked by their
 * status, and in one case by the cleared out-pointer. The last test compares the live object count
 * before and after its work, so a leaked reference to an object it made there would show up as a
 * difference.
 */
#include "shims/coremedia/cm_sample_buffer.h"

#include <stdint.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

// The buffer sees 3 bytes from offset 2 of the array, which are 3, 4 and 5. Offsets in later calls
// count from there: offset 1 is the byte 4, with 2 bytes left out of 3.
TEST(CMBlockBufferTest, RangesAndOwnership) {
  uint8_t outside[6] = {1, 2, 3, 4, 5, 6};
  CMBlockBufferRef b = nullptr;
  // Over the caller's memory, not owned; data at offset 2.
  ASSERT_EQ(noErr,
            CMBlockBufferCreateWithMemoryBlock(
                nullptr, outside, 6, kCFAllocatorNull, nullptr, 2, 3, 0, &b));
  EXPECT_EQ(3u, CMBlockBufferGetDataLength(b));
  char* p = nullptr;
  size_t at = 0, total = 0;
  ASSERT_EQ(noErr, CMBlockBufferGetDataPointer(b, 1, &at, &total, &p));
  EXPECT_EQ(4, *p);
  EXPECT_EQ(2u, at);
  EXPECT_EQ(3u, total);
  uint8_t two[2];
  // 2 + 2 is 4, beyond the data length of 3, although the array behind it is long enough.
  EXPECT_NE(noErr, CMBlockBufferCopyDataBytes(b, 2, 2, two));  // past end
  EXPECT_EQ(noErr, CMBlockBufferCopyDataBytes(b, 1, 2, two));
  EXPECT_EQ(5, two[1]);
  CFRelease(b);
  // The array is on the stack, so releasing the buffer must not free it.
  EXPECT_EQ(1, outside[0]);

  // Bad ranges and injected failures make nothing.
  EXPECT_NE(noErr, CMBlockBufferCreateWithMemoryBlock(
                       nullptr, nullptr, 4, nullptr, nullptr, 2, 3, 0, &b));
  // b still held the released pointer before the call, so a failed creation has to write null
  // itself. The range was bad because 2 + 3 exceeds 4.
  EXPECT_FALSE(b);
  // The arguments below are valid, so only the injected failure can refuse them. It is used up by
  // that one call, which lets the next creation succeed.
  CMShimFailNextBlockBufferCreations(1);
  EXPECT_NE(noErr, CMBlockBufferCreateWithMemoryBlock(
                       nullptr, nullptr, 4, nullptr, nullptr, 0, 4, 0, &b));
  // Owned memory is freed with the buffer (ASan checks).
  void* mine = malloc(8);
  // The null block allocator hands the memory to the buffer, which frees it with free(). It must
  // therefore come from malloc, and the test must not free it again.
  ASSERT_EQ(noErr, CMBlockBufferCreateWithMemoryBlock(nullptr, mine, 8, nullptr,
                                                      nullptr, 0, 8, 0, &b));
  CFRelease(b);
}

TEST(CMFormatDescriptionTest, ParameterSetsPerCodec) {
  const uint8_t sps[] = {0x67, 1};
  const uint8_t pps[] = {0x68};
  const uint8_t* sets[] = {sps, pps};
  const size_t sizes[] = {2, 1};
  CMFormatDescriptionRef d = nullptr;
  ASSERT_EQ(noErr, CMVideoFormatDescriptionCreateFromH264ParameterSets(
                       nullptr, 2, sets, sizes, 4, &d));
  size_t count = 0;
  int header = 0;
  // Asks for the count and header length only, by passing null for the set itself.
  EXPECT_EQ(noErr, CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
                       d, 0, nullptr, nullptr, &count, &header));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(4, header);
  const uint8_t* p = nullptr;
  size_t n = 0;
  EXPECT_EQ(noErr, CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
                       d, 1, &p, &n, nullptr, nullptr));
  EXPECT_EQ(1u, n);
  EXPECT_EQ(0x68, p[0]);
  // With two sets the last index is 1.
  EXPECT_NE(noErr, CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
                       d, 2, &p, &n, nullptr, nullptr));
  // The description was made from H.264 sets, so the HEVC getter refuses it even at a valid index.
  EXPECT_NE(noErr, CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(
                       d, 0, nullptr, nullptr, &count, nullptr));
  EXPECT_EQ(kCMVideoCodecType_H264, CMFormatDescriptionGetMediaSubType(d));
  CFRelease(d);
  // An empty second set is enough to refuse the whole description; below, a header length of 3
  // does the same.
  const size_t bad_sizes[] = {2, 0};
  EXPECT_NE(noErr, CMVideoFormatDescriptionCreateFromH264ParameterSets(
                       nullptr, 2, sets, bad_sizes, 4, &d));
  EXPECT_NE(noErr, CMVideoFormatDescriptionCreateFromHEVCParameterSets(
                       nullptr, 2, sets, sizes, 3, nullptr, &d));
}

TEST(CMSampleBufferTest, ImageBufferSampleHoldsItsBufferAndTiming) {
  // Taken before anything is created, as the baseline for the final check.
  const int64_t live = CMShimLiveObjectCount();
  CVPixelBufferRef pixels = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_32BGRA,
                                nullptr, &pixels));
  CMFormatDescriptionRef d = nullptr;
  ASSERT_EQ(noErr,
            CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixels, &d));
  EXPECT_EQ(64, CMVideoFormatDescriptionGetDimensions(d).width);
  EXPECT_EQ(32, CMVideoFormatDescriptionGetDimensions(d).height);
  CMSampleTimingInfo t{CMTimeMake(1, 30), CMTimeMake(90, 30), kCMTimeInvalid};
  CMSampleBufferRef s = nullptr;
  ASSERT_EQ(noErr, CMSampleBufferCreateReadyWithImageBuffer(nullptr, pixels, d,
                                                            &t, &s));
  // The test gives up its own references here, so the reads below work only if the sample kept the
  // image buffer alive.
  CFRelease(d);
  CVPixelBufferRelease(pixels);
  EXPECT_EQ(64u, CVPixelBufferGetWidth(CMSampleBufferGetImageBuffer(s)));
  // 90 units at 30 per second are 3 seconds.
  EXPECT_DOUBLE_EQ(3.0,
                   CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(s)));
  // The order matters: nothing exists until the call with true creates the array, and then false
  // finds it, with one dictionary for the one sample.
  EXPECT_FALSE(CMSampleBufferGetSampleAttachmentsArray(s, false));
  ASSERT_TRUE(CMSampleBufferGetSampleAttachmentsArray(s, true));
  EXPECT_EQ(1u, CMSampleBufferGetSampleAttachmentsArray(s, false)->size());
  CFRelease(s);
  EXPECT_EQ(live, CMShimLiveObjectCount());
}

}  // namespace
}  // namespace zy_shim
