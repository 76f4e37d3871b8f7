/*
 * Renders small pixel buffers through a shared CIContext and compares the output bytes with values
 * worked out by hand. The tests follow one path: fill a source buffer under its lock, wrap it in a
 * CIImage, move it by a transform, render, then read the destination under a read-only lock. They
 * cover reuse of the working buffer, sampling at edges and between pixels, scaled and mirrored
 * luma, and concurrent renders. Buffers are released by hand, while images and contexts are held
 * by shared pointers.
 */
#include "shims/coreimage/ci_context.h"

#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

// The type must be a two-plane 4:2:0 layout, since plane 1 is filled too. Chroma 128 is neutral,
// so the picture is grey. Chroma has half the rows rounded up: a height of 5 gives 3. The caller
// owns the returned reference.
CVPixelBufferRef Uniform(OSType type, size_t w, size_t h, uint8_t y) {
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, w, h, type, nullptr, &b);
  CVPixelBufferLockBaseAddress(b, 0);
  memset(CVPixelBufferGetBaseAddressOfPlane(b, 0), y,
         CVPixelBufferGetBytesPerRowOfPlane(b, 0) * h);
  memset(CVPixelBufferGetBaseAddressOfPlane(b, 1), 128,
         CVPixelBufferGetBytesPerRowOfPlane(b, 1) * ((h + 1) / 2));
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

TEST(CIContextTest, AcrossLayoutsReusesItsWorkingBuffer) {
  auto context = CIContext::context();
  CVPixelBufferRef src =
      Uniform(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 16, 8, 200);
  CVPixelBufferRef dst = nullptr;
  CVPixelBufferCreate(nullptr, 8, 4, kCVPixelFormatType_32BGRA, nullptr, &dst);
  auto image = CIImage::imageWithCVPixelBuffer(src)->imageByApplyingTransform(
      CGAffineTransformMakeScale(0.5, 0.5));
  context->render(*image, dst);
  // The count is taken after a first render, which may allocate the working buffer. An identical
  // second render must leave it unchanged.
  const int64_t made = CVShimAllocatedBufferCount();
  context->render(*image, dst);
  EXPECT_EQ(made, CVShimAllocatedBufferCount());
  CVPixelBufferLockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
  const auto* p = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(dst));
  EXPECT_EQ(200, p[0]);  // grey: B = G = R = Y
  EXPECT_EQ(200, p[2]);
  EXPECT_EQ(255, p[3]);
  CVPixelBufferUnlockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
  CVPixelBufferRelease(dst);
  CVPixelBufferRelease(src);
}

TEST(CIContextTest, ScaledRowsBlendNeighboursAndHoldTheEdges) {
  // One BGRA row 0, 100, 200 (in every channel) drawn at twice its width
  // and shifted: samples fall between source pixels, past the last one
  // (which holds), and outside the image (transparent).
  struct Case {
    double shift;
    std::vector<uint8_t> want;
  };
  // Destination pixel x samples the source at u = (x + 0.5 - shift) / 2 - 0.5. With shift 0, x = 1
  // gives 0.25 and reads 25, x = 5 gives 2.25 and holds 200, and the centre of x = 6 falls at
  // 3.25, past the width of 3, so it reads 0.
  const Case kCases[] = {
      {0, {0, 25, 75, 125, 175, 200, 0, 0}},
      {2, {0, 0, 0, 25, 75, 125, 175, 200}},
      {-1, {25, 75, 125, 175, 200, 0, 0, 0}},
  };
  CVPixelBufferRef src = nullptr;
  CVPixelBufferCreate(nullptr, 3, 1, kCVPixelFormatType_32BGRA, nullptr, &src);
  CVPixelBufferLockBaseAddress(src, 0);
  auto* s = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(src));
  for (int x = 0; x < 3; ++x)
    memset(s + x * 4, x * 100, 4);
  CVPixelBufferUnlockBaseAddress(src, 0);
  auto context = CIContext::context();
  for (const Case& c : kCases) {
    CVPixelBufferRef dst = nullptr;
    CVPixelBufferCreate(nullptr, 8, 1, kCVPixelFormatType_32BGRA, nullptr,
                        &dst);
    // The scale comes first in the concatenation, so the shift counts destination pixels, not
    // source pixels.
    auto image = CIImage::imageWithCVPixelBuffer(src)->imageByApplyingTransform(
        CGAffineTransformConcat(CGAffineTransformMakeScale(2, 1),
                                CGAffineTransformMakeTranslation(c.shift, 0)));
    context->render(*image, dst);
    CVPixelBufferLockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
    const auto* p =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(dst));
    // One channel is enough, because the source holds the same value in all four.
    std::vector<uint8_t> got;
    for (int x = 0; x < 8; ++x)
      got.push_back(p[x * 4 + 1]);
    EXPECT_EQ(c.want, got) << c.shift;
    CVPixelBufferUnlockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferRelease(dst);
  }
  CVPixelBufferRelease(src);
}

TEST(CIContextTest, ScaledLumaOfARampIsTheRamp) {
  // Luma 10 x over 24 columns; sampled at u it reads 10 u, rounded, held
  // at the ends. Wide enough for whole runs of eight columns and a rest.
  constexpr size_t kWidth = 24;
  CVPixelBufferRef src =
      Uniform(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, kWidth, 2, 0);
  CVPixelBufferLockBaseAddress(src, 0);
  // Both rows are alike, so only horizontal sampling affects the result. The largest value, 10 *
  // 23 = 230, still fits a byte.
  for (size_t y = 0; y < 2; ++y) {
    auto* row =
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(src, 0)) +
        y * CVPixelBufferGetBytesPerRowOfPlane(src, 0);
    for (size_t x = 0; x < kWidth; ++x)
      row[x] = static_cast<uint8_t>(10 * x);
  }
  CVPixelBufferUnlockBaseAddress(src, 0);
  struct Case {
    const char* name;
    double scale;
    bool mirrored;
    int (*want)(int x);
  };
  // Doubled, x = 1 samples u = 0.25, and 2.5 rounds to 3 = 5 - 2. Mirroring swaps x for 47 - x
  // over the 48 columns. Halved, x = 3 samples u = 6.5 and reads 65.
  const Case kCases[] = {
      // u = x / 2 - 1/4: 10 u = 5 x - 2.5, rounded up.
      {"doubled", 2, false,
       [](int x) { return std::clamp(5 * x - 2, 0, 230); }},
      {"doubled, mirrored", 2, true,
       [](int x) { return std::clamp(5 * (47 - x) - 2, 0, 230); }},
      // u = 2 x + 1/2.
      {"halved", 0.5, false, [](int x) { return 20 * x + 5; }},
  };
  auto context = CIContext::context();
  for (const Case& c : kCases) {
    // This gives 48 columns when doubled and 12 when halved; the latter is one run of eight and a
    // rest of four.
    const size_t w = static_cast<size_t>(kWidth * c.scale);
    CVPixelBufferRef dst = nullptr;
    CVPixelBufferCreate(nullptr, w, 2,
                        kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr,
                        &dst);
    CGAffineTransform t = CGAffineTransformMakeScale(c.scale, 1);
    // The flip about x = 0 sends the picture to negative x, so a shift by the full width must
    // follow to bring it back over the destination.
    if (c.mirrored) {
      t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(-1, 1));
      t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(w, 0));
    }
    context->render(
        *CIImage::imageWithCVPixelBuffer(src)->imageByApplyingTransform(t),
        dst);
    CVPixelBufferLockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
    const auto* row =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(dst, 0));
    for (size_t x = 0; x < w; ++x)
      EXPECT_EQ(c.want(static_cast<int>(x)), row[x]) << c.name << " x=" << x;
    CVPixelBufferUnlockBaseAddress(dst, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferRelease(dst);
  }
  CVPixelBufferRelease(src);
}

// No pixels are compared; the threads exercise concurrent use of one context. Each has its own
// source and destinations, so the context is the only object they share.
TEST(CIContextTest, OneContextRendersFromSeveralThreads) {
  auto context = CIContext::context();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([context, t] {
      CVPixelBufferRef src =
          Uniform(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 32, 16, 100);
      for (int i = 0; i < 20; ++i) {
        CVPixelBufferRef dst = nullptr;
        // Sizes differ per thread so the pool list turns over.
        CVPixelBufferCreate(nullptr, 8 + 2 * t + (i % 3) * 2, 8,
                            kCVPixelFormatType_32BGRA, nullptr, &dst);
        context->render(*CIImage::imageWithCVPixelBuffer(src), dst);
        CVPixelBufferRelease(dst);
      }
      CVPixelBufferRelease(src);
    });
  }
  for (std::thread& t : threads)
    t.join();
}

}  // namespace
}  // namespace zy_shim
