/*
 * Checks when the pool hands out buffers, when a setter makes it start over, and what it does if
 * allocation fails. Reuse is observed through the shim's global allocation counter, and failures
 * are injected by arming the shim before a request. Both are process-wide state, so each test
 * reads or resets them around the calls it measures.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace {

using namespace zy_shim;

// Returns an empty string both when the tag is absent and when it would not propagate, so one
// equality check covers the value and the mode.
std::string MatrixOf(CVPixelBufferRef b) {
  CVAttachmentMode mode = kCVAttachmentMode_ShouldNotPropagate;
  const char* v = CVBufferGetAttachment(b, kCVImageBufferYCbCrMatrixKey, &mode);
  if (!v || mode != kCVAttachmentMode_ShouldPropagate)
    return "";
  return v;
}

TEST(ZyCPixelBufferPoolTest, HandsOutBuffersOnlyOnceSized) {
  ZyCPixelBufferPool pool(ZyEVideoFormatNV12VideoRange);
  EXPECT_FALSE(pool.hasPool());
  EXPECT_EQ(nullptr, pool.createPixelBuffer());
  pool.setSize({640, 360});
  CVPixelBufferRef b = pool.createPixelBuffer();
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(640u, CVPixelBufferGetWidth(b));
  EXPECT_EQ(360u, CVPixelBufferGetHeight(b));
  EXPECT_EQ(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
            CVPixelBufferGetPixelFormatType(b));
  EXPECT_EQ(kCVImageBufferYCbCrMatrix_ITU_R_601_4, MatrixOf(b));
  CVPixelBufferRelease(b);
}

// Which changes rebuild the platform pool: a rebuilt pool starts empty, so
// the next buffer is a new allocation; an unchanged one hands the released
// buffer back.
TEST(ZyCPixelBufferPoolTest, RebuildsOnlyOnAChangedValue) {
  // Each change is applied to a video-range NV12 pool of 64 x 32 that is not Metal compatible; the
  // remaining fields describe the buffer expected afterwards.
  struct Case {
    const char* name;
    void (*change)(ZyCPixelBufferPool*);
    bool rebuilds;
    size_t width;
    OSType type;
    bool metal;
  };
  const Case kCases[] = {
      {"same size",
       [](ZyCPixelBufferPool* p) {
         p->setSize({64, 32});
       },
       false, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, false},
      {"new size",
       [](ZyCPixelBufferPool* p) {
         p->setSize({32, 32});
       },
       true, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, false},
      {"same format", [](ZyCPixelBufferPool* p) { p->setFormat(2); }, false, 64,
       kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, false},
      {"new format", [](ZyCPixelBufferPool* p) { p->setFormat(5); }, true, 64,
       kCVPixelFormatType_32BGRA, false},
      {"metal", [](ZyCPixelBufferPool* p) { p->setMetalCompatible(true); },
       true, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, true},
      {"same metal",
       [](ZyCPixelBufferPool* p) { p->setMetalCompatible(false); }, false, 64,
       kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCPixelBufferPool pool(ZyEVideoFormatNV12VideoRange);
    pool.setSize({64, 32});
    CVPixelBufferRef held = pool.createPixelBuffer();
    // With one buffer held, this makes a second and returns it at once, leaving the pool a spare.
    // The count is read after that, so an unchanged pool can serve the next request without
    // allocating.
    CVPixelBufferRelease(pool.createPixelBuffer());
    const int64_t before = CVShimAllocatedBufferCount();
    c.change(&pool);
    CVPixelBufferRef b = pool.createPixelBuffer();
    ASSERT_NE(nullptr, b);
    // A kept pool reuses the spare and the count stands still; a rebuilt one has no spare and
    // allocates exactly one.
    EXPECT_EQ(c.rebuilds ? before + 1 : before, CVShimAllocatedBufferCount());
    EXPECT_EQ(c.width, CVPixelBufferGetWidth(b));
    EXPECT_EQ(c.type, CVPixelBufferGetPixelFormatType(b));
    EXPECT_EQ(c.metal, CVPixelBufferIsMetalCompatible(b));
    EXPECT_EQ(64u, CVPixelBufferGetWidth(held));  // still valid
    CVPixelBufferRelease(b);
    CVPixelBufferRelease(held);
  }
}

TEST(ZyCPixelBufferPoolTest, FallsBackToASingleBufferThenNone) {
  struct Case {
    int failures;
    bool made;
  };
  // One failure: the pool's; the single buffer succeeds. Two: both fail.
  const Case kCases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : kCases) {
    ZyCPixelBufferPool pool(ZyEVideoFormatI420FullRange);
    pool.setSize({16, 16});
    CVShimFailNextAllocations(c.failures);
    CVPixelBufferRef b = pool.createPixelBuffer();
    // Disarms failures that were not used up, so they cannot reach the next case.
    CVShimFailNextAllocations(0);
    EXPECT_EQ(c.made, b != nullptr) << c.failures;
    if (b) {
      EXPECT_EQ(kCVImageBufferYCbCrMatrix_ITU_R_601_4, MatrixOf(b));
      EXPECT_EQ(kCVPixelFormatType_420YpCbCr8PlanarFullRange,
                CVPixelBufferGetPixelFormatType(b));
    }
    // In the two-failure case b is null here, which CVPixelBufferRelease accepts.
    CVPixelBufferRelease(b);
  }
}

}  // namespace
}  // namespace mavel
