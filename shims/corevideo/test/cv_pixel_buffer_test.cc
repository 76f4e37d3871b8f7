/*
 * Checks pixel buffers and their pools through the public functions alone: plane layout, error
 * codes, lock matching, surface seeds, attachments and reuse by a pool. Table-driven tests run one
 * create, inspect and release round per row, with the trace naming the row that failed. Two pieces
 * of state outlive a single buffer: the count of injected failures, kept per thread and reset by
 * the tests that arm it, and the count of allocated buffers, which covers all threads. Pixel
 * addresses are asked for under a lock, except where the test expects null.
 */
#include "shims/corevideo/cv_pixel_buffer.h"

#include <stdint.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

// Chroma sizes round up, so odd pictures keep their last column and row: 5x3 gives a chroma plane
// of (5 + 1) / 2 = 3 by (3 + 1) / 2 = 2, and 7x1 gives 4 by 1.
TEST(CVPixelBufferTest, PlanesFollowFormatAndRealSubsampledSize) {
  struct Case {
    OSType format;
    size_t width, height;
    size_t planes;  // as the platform reports: 0 for one plane
    // The plane 1 sizes are 0 for a single-plane format. The last field is the least number of
    // bytes plane 0 needs per row: 33 BGRA pixels take 132, which rows aligned to 64 bytes raise
    // to at least 192.
    size_t plane1_width, plane1_height, plane0_min_row;
  };
  const Case kCases[] = {
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 640, 360, 2, 320, 180,
       640},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 5, 3, 2, 3, 2, 5},
      {kCVPixelFormatType_420YpCbCr8Planar, 7, 1, 3, 4, 1, 7},
      {kCVPixelFormatType_420YpCbCr8PlanarFullRange, 2, 2, 3, 1, 1, 2},
      {kCVPixelFormatType_32BGRA, 33, 2, 0, 0, 0, 132},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    CVPixelBufferRef b = nullptr;
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(nullptr, c.width, c.height,
                                                    c.format, nullptr, &b));
    EXPECT_EQ(c.format, CVPixelBufferGetPixelFormatType(b));
    EXPECT_EQ(c.planes, CVPixelBufferGetPlaneCount(b));
    EXPECT_EQ(c.plane1_width, CVPixelBufferGetWidthOfPlane(b, 1));
    EXPECT_EQ(c.plane1_height, CVPixelBufferGetHeightOfPlane(b, 1));
    EXPECT_GE(CVPixelBufferGetBytesPerRowOfPlane(b, 0), c.plane0_min_row);
    // Not locked yet, so even an existing plane has no address.
    EXPECT_EQ(nullptr, CVPixelBufferGetBaseAddressOfPlane(b, 0));
    ASSERT_EQ(kCVReturnSuccess,
              CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly));
    // A single-plane buffer reports 0 planes but still serves its pixels as plane 0, so the loop
    // has to look at one plane there.
    const size_t n = c.planes ? c.planes : 1;
    for (size_t i = 0; i < n; ++i) {
      auto addr =
          reinterpret_cast<uintptr_t>(CVPixelBufferGetBaseAddressOfPlane(b, i));
      EXPECT_NE(0u, addr);
      EXPECT_EQ(0u, addr % 64);
      EXPECT_EQ(0u, CVPixelBufferGetBytesPerRowOfPlane(b, i) % 64);
    }
    // Index n is one past the last plane. The lock is still held, so the null here comes from the
    // missing plane and not from a missing lock.
    EXPECT_EQ(nullptr, CVPixelBufferGetBaseAddressOfPlane(b, n));
    EXPECT_EQ(kCVReturnSuccess,
              CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly));
    CVPixelBufferRelease(b);
  }
}

// Each row breaks one thing in an otherwise valid request, so the expected code points at that
// cause.
TEST(CVPixelBufferTest, RejectsBadSizesFormatsAndInjectedFailures) {
  struct Case {
    size_t width, height;
    OSType format;
    int fail;
    CVReturn expected;
  };
  const Case kCases[] = {
      {0, 10, kCVPixelFormatType_32BGRA, 0, kCVReturnInvalidSize},
      {10, 0, kCVPixelFormatType_32BGRA, 0, kCVReturnInvalidSize},
      {10, 10, CVFourCC("abcd"), 0, kCVReturnInvalidPixelFormat},
      {10, 10, kCVPixelFormatType_32BGRA, 1, kCVReturnAllocationFailed},
  };
  for (const Case& c : kCases) {
    CVShimFailNextAllocations(c.fail);
    // Starts as a non-null junk value, never dereferenced, so that the null check below proves a
    // failed create writes null to its out parameter.
    CVPixelBufferRef b = reinterpret_cast<CVPixelBufferRef>(1);
    EXPECT_EQ(c.expected, CVPixelBufferCreate(nullptr, c.width, c.height,
                                              c.format, nullptr, &b));
    EXPECT_EQ(nullptr, b);
  }
  // Disarms a failure that was not used up, which would otherwise hit the next buffer this thread
  // makes.
  CVShimFailNextAllocations(0);
}

TEST(CVPixelBufferTest, InjectedFailuresSpareOtherThreads) {
  // A test arms failures for the buffers it makes; a buffer made meanwhile
  // on another thread (work another object still has queued) takes none.
  auto make = [] {
    // Stays null when the create fails, so the release below also runs with null in that case.
    CVPixelBufferRef b = nullptr;
    const CVReturn r = CVPixelBufferCreate(
        nullptr, 8, 8, kCVPixelFormatType_32BGRA, nullptr, &b);
    CVPixelBufferRelease(b);
    return r;
  };
  CVShimFailNextAllocations(1);
  // Starts as an error, so the success expected below can only come from the other thread's
  // create.
  CVReturn elsewhere = kCVReturnInvalidArgument;
  // Joining before elsewhere is read makes the thread's write visible here and keeps the captured
  // reference valid.
  std::thread([&] { elsewhere = make(); }).join();
  EXPECT_EQ(kCVReturnSuccess, elsewhere);
  // The failure armed above is still pending on this thread, so this create takes it and the next
  // one succeeds.
  EXPECT_EQ(kCVReturnAllocationFailed, make());
  EXPECT_EQ(kCVReturnSuccess, make());
  CVShimFailNextAllocations(0);
}

// Covers an unlock with no lock held and an unlock with the wrong flags. The matching unlock at
// the end still succeeds, which shows that the refused one did not use up the lock.
TEST(CVPixelBufferTest, UnlockMustMatchALock) {
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 4, 4, kCVPixelFormatType_32BGRA,
                                nullptr, &b));
  EXPECT_EQ(kCVReturnInvalidArgument, CVPixelBufferUnlockBaseAddress(b, 0));
  ASSERT_EQ(kCVReturnSuccess, CVPixelBufferLockBaseAddress(b, 0));
  EXPECT_EQ(kCVReturnInvalidArgument,
            CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly));
  EXPECT_EQ(kCVReturnSuccess, CVPixelBufferUnlockBaseAddress(b, 0));
  CVPixelBufferRelease(b);
}

// A reader can compare seeds to skip unchanged pixels, so a read-only lock and unlock must leave
// the seed alone, while a writable pair adds exactly 1 even though no pixel is written here.
TEST(CVPixelBufferTest, SurfaceSeedGrowsOnlyWithWritableUnlocks) {
  CVPixelBufferAttributes surface;
  surface.io_surface = true;
  CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 8, 8, kCVPixelFormatType_32BGRA,
                                &surface, &buffer));
  // Not released separately: the surface lives as long as its buffer.
  IOSurfaceRef io = CVPixelBufferGetIOSurface(buffer);
  ASSERT_NE(nullptr, io);
  const uint32_t first = IOSurfaceGetSeed(io);
  EXPECT_NE(0u, first);
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  EXPECT_EQ(first, IOSurfaceGetSeed(io));
  CVPixelBufferLockBaseAddress(buffer, 0);
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  EXPECT_EQ(first + 1, IOSurfaceGetSeed(io));
  CVPixelBufferRelease(buffer);

  CVPixelBufferRef plain = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 8, 8, kCVPixelFormatType_32BGRA,
                                nullptr, &plain));
  EXPECT_EQ(nullptr, CVPixelBufferGetIOSurface(plain));
  // A null surface answers 0, which the check on the first seed keeps distinct from the seed of a
  // real, fresh surface.
  EXPECT_EQ(0u, IOSurfaceGetSeed(nullptr));
  CVPixelBufferRelease(plain);
}

// Buffer a gets one attachment of each mode; after the propagation, b must hold the matrix and
// lack the other key.
TEST(CVPixelBufferTest, PropagatesOnlyPropagatedAttachments) {
  CVPixelBufferRef a = nullptr, b = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 2, 2, kCVPixelFormatType_32BGRA,
                                nullptr, &a));
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(nullptr, 2, 2, kCVPixelFormatType_32BGRA,
                                nullptr, &b));
  CVBufferSetAttachment(a, kCVImageBufferYCbCrMatrixKey,
                        kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(a, "ZyColorChannel", "RGBA",
                        kCVAttachmentMode_ShouldNotPropagate);
  CVBufferPropagateAttachments(a, b);
  // An ASSERT rather than an EXPECT, because the next check compares the result with a
  // std::string, which is undefined for a null pointer.
  ASSERT_NE(nullptr,
            CVBufferGetAttachment(b, kCVImageBufferYCbCrMatrixKey, nullptr));
  EXPECT_EQ(std::string(kCVImageBufferYCbCrMatrix_ITU_R_709_2),
            CVBufferGetAttachment(b, kCVImageBufferYCbCrMatrixKey, nullptr));
  EXPECT_EQ(nullptr, CVBufferGetAttachment(b, "ZyColorChannel", nullptr));
  CVPixelBufferRelease(a);
  CVPixelBufferRelease(b);
}

// The width and the Metal flag read from the first buffer show that the pool's attributes reach
// the buffers it makes.
TEST(CVPixelBufferPoolTest, ReusesReleasedBuffersAndOutlivesThePool) {
  CVPixelBufferAttributes attrs;
  attrs.width = 64;
  attrs.height = 32;
  attrs.pixel_format_type = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
  attrs.metal_compatible = true;
  CVPixelBufferPoolRef pool = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferPoolCreate(nullptr, nullptr, &attrs, &pool));
  CVPixelBufferRef first = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &first));
  EXPECT_EQ(64u, CVPixelBufferGetWidth(first));
  EXPECT_TRUE(CVPixelBufferIsMetalCompatible(first));
  // Left on the buffer on purpose when it is released, so that the loop can tell whether reuse
  // clears attachments.
  CVBufferSetAttachment(first, "k", "v", kCVAttachmentMode_ShouldPropagate);
  CVPixelBufferRelease(first);
  // Read after the first buffer went back, so the pool has one free buffer and the ten rounds
  // below need no new one. The count spans all threads, so the comparison relies on nothing else
  // allocating buffers meanwhile.
  const int64_t allocated = CVShimAllocatedBufferCount();
  for (int i = 0; i < 10; ++i) {
    CVPixelBufferRef again = nullptr;
    ASSERT_EQ(kCVReturnSuccess,
              CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &again));
    EXPECT_EQ(nullptr, CVBufferGetAttachment(again, "k", nullptr));
    CVPixelBufferRelease(again);
  }
  EXPECT_EQ(allocated, CVShimAllocatedBufferCount());
  // Held across the pool's last release, to show that its chroma plane can still be written and
  // that it can be released with the pool handle already given up.
  CVPixelBufferRef kept = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &kept));
  CVPixelBufferPoolRelease(pool);
  ASSERT_EQ(kCVReturnSuccess, CVPixelBufferLockBaseAddress(kept, 0));
  static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(kept, 1))[0] = 7;
  CVPixelBufferUnlockBaseAddress(kept, 0);
  CVPixelBufferRelease(kept);
}

// Renderers release buffers on their own threads while the producer takes
// new ones from the pool.
TEST(CVPixelBufferPoolTest, BuffersReleasedOnOtherThreadsReturnToThePool) {
  CVPixelBufferAttributes attrs;
  attrs.width = 16;
  attrs.height = 16;
  attrs.pixel_format_type = kCVPixelFormatType_32BGRA;
  CVPixelBufferPoolRef pool = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferPoolCreate(nullptr, nullptr, &attrs, &pool));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The pool is captured as a plain pointer without a retain; the workers rely on the reference
    // the test holds until they are joined.
    threads.emplace_back([pool] {
      for (int i = 0; i < 200; ++i) {
        CVPixelBufferRef b = nullptr;
        // A failed create leaves no buffer, so the round ends before the retain and the releases.
        if (CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &b) !=
            kCVReturnSuccess)
          continue;
        // Taken before the inner thread starts, so each of the two threads owns a reference and
        // drops its own. The join puts the inner release, and the pixel write before it, ahead of
        // the worker's release.
        CVPixelBufferRetain(b);
        std::thread([b] {
          CVPixelBufferLockBaseAddress(b, 0);
          static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(b))[0] = 1;
          CVPixelBufferUnlockBaseAddress(b, 0);
          CVPixelBufferRelease(b);
        }).join();
        CVPixelBufferRelease(b);
      }
    });
  }
  // All 4 * 200 rounds must be over before the pool's reference is dropped, since the workers
  // still take buffers through it.
  for (std::thread& t : threads)
    t.join();
  CVPixelBufferPoolRelease(pool);
}

}  // namespace
}  // namespace zy_shim
