/*
 * Tests the Metal drawing path from pixel buffer to output pixel. Filled() makes buffers of one
 * flat colour, the uploader or renderer turns them into textures, and PixelAt() reads the result
 * back. The cases cover which uploads share memory, plane sizes, the choice of colour table, and
 * how commands are submitted: a texture target is drawn at the context's flush, while a view
 * target hands its command buffer to the caller to commit.
 */
#include "video/mac/graphics/metal/zyc_metal_renderer.h"

#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/common/native_pixel_frame_factory.h"
#include "video/common/video_defines.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"

namespace mavel {
namespace zyc_metal_renderer_test {
namespace {

using namespace zy_shim;

constexpr OSType k420v = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr OSType k420f = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
constexpr OSType ky420 = kCVPixelFormatType_420YpCbCr8Planar;
constexpr OSType kf420 = kCVPixelFormatType_420YpCbCr8PlanarFullRange;
constexpr OSType kBGRA = kCVPixelFormatType_32BGRA;

// A buffer whose planes hold `values[p]` in every byte (BGRA: the four
// bytes of values).
CVPixelBufferRef Filled(OSType type,
                        size_t w,
                        size_t h,
                        bool ioSurface,
                        std::vector<uint8_t> values) {
  // The caller owns the returned buffer and must release it. BGRA reads four entries of values;
  // the planar types read three.
  CVPixelBufferAttributes attributes;
  attributes.io_surface = ioSurface;
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, w, h, type, &attributes, &b);
  CVPixelBufferLockBaseAddress(b, 0);
  const size_t planes = CVPixelBufferGetPlaneCount(b);
  if (!planes) {
    uint8_t* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(b));
    for (size_t y = 0; y < h; ++y) {
      // Rows are stepped by the buffer's own stride, which may exceed w * 4; padding bytes are
      // left unwritten.
      for (size_t x = 0; x < w; ++x)
        memcpy(base + y * CVPixelBufferGetBytesPerRow(b) + x * 4, values.data(),
               4);
    }
  } else {
    for (size_t p = 0; p < planes; ++p) {
      uint8_t* base =
          static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, p));
      const size_t row = CVPixelBufferGetBytesPerRowOfPlane(b, p);
      // The second plane of a two-plane buffer holds Cb and Cr interleaved, so its byte width is
      // twice its pixel width.
      const size_t bytes =
          CVPixelBufferGetWidthOfPlane(b, p) * (planes == 2 && p == 1 ? 2 : 1);
      for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(b, p); ++y) {
        for (size_t x = 0; x < bytes; ++x) {
          // In the interleaved plane even bytes take values[1] and odd bytes values[2]; a
          // three-plane buffer takes one value for each plane.
          base[y * row + x] =
              planes == 2 && p == 1 ? values[1 + x % 2] : values[p];
        }
      }
    }
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

// Reads one pixel of four bytes, so it suits 32-bit formats; for the BGRA textures here the order
// is blue, green, red, alpha.
std::vector<uint8_t> PixelAt(const std::shared_ptr<MTLTexture>& t,
                             size_t x,
                             size_t y) {
  std::vector<uint8_t> px(4);
  t->getBytes(px.data(), 4, MTLRegionMake2D(x, y, 1, 1), 0);
  return px;
}

class MetalRendererTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so a test may reset the context without affecting
  // the others.
  std::shared_ptr<ZyCMetalContext> context_ = ZyCMetalContext::create();
};

// Sharing needs both an IOSurface and a format other than I420: the IOSurface I420 case is
// expected to be copied like the plain buffers.
TEST_F(MetalRendererTest, UploaderSharesIOSurfaceNv12AndCopiesTheRest) {
  struct Case {
    const char* name;
    OSType type;
    bool ioSurface;
    size_t textures;
    bool shared;  // the first texture is the buffer's own memory
  } const kCases[] = {
      {"IOSurface NV12", k420v, true, 2, true},
      {"IOSurface BGRA", kBGRA, true, 1, true},
      {"plain NV12", k420f, false, 2, false},
      {"IOSurface I420", ky420, true, 3, false},
      {"plain I420", kf420, false, 3, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCMetalPixelBufferUploader uploader(context_);
    CVPixelBufferRef b = Filled(c.type, 8, 6, c.ioSurface, {10, 20, 30, 40});
    ZyCMetalPixelBufferUploader::Textures t = uploader.uploadPixelBuffer(b);
    // This has to be an ASSERT, because the lines below index into the result.
    ASSERT_EQ(t.size(), c.textures);
    // The base address is valid only while the buffer is locked, so the comparison is made before
    // the unlock.
    CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
    const void* plane0 = CVPixelBufferGetPlaneCount(b)
                             ? CVPixelBufferGetBaseAddressOfPlane(b, 0)
                             : CVPixelBufferGetBaseAddress(b);
    EXPECT_EQ(t[0]->shimBytes() == plane0, c.shared);
    CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(t[0]->width(), 8u);
    if (c.textures > 1) {
      EXPECT_EQ(t[1]->width(), 4u);
      // Two textures mean interleaved chroma with two channels; three mean separate single-channel
      // planes. Either way the 8 pixel width halves to 4.
      EXPECT_EQ(t[1]->pixelFormat(), c.textures == 2 ? MTLPixelFormatRG8Unorm
                                                     : MTLPixelFormatR8Unorm);
    }
    // Copies land in the reused slots: a second upload gives the same
    // textures.
    if (!c.shared) {
      EXPECT_EQ(uploader.uploadPixelBuffer(b)[0], t[0]);
    }
    CVPixelBufferRelease(b);
  }
}

TEST_F(MetalRendererTest, NativeI420FramesOfOddSizeFillHalfSizeChroma) {
  const int w = 641, h = 361;
  // Chroma sides round up: (641 + 1) / 2 = 321 and (361 + 1) / 2 = 181. The frame takes 231401 + 2
  // * 58101 = 347603 bytes; rounding down would give 320x180 planes and lose the last column and
  // row.
  std::vector<uint8_t> bytes(w * h + 2 * 321 * 181, 90);
  video::NativePixelFrameCreateParams params;
  params.buffer_type = video::kBufferTypeByteBuffer;
  params.pixel_format = video::kPixelFormatI420;
  params.width = w;
  params.height = h;
  params.data = bytes.data();
  params.data_length = static_cast<uint32_t>(bytes.size());
  std::shared_ptr<video::NativePixelFrame> frame =
      video::CreateNativePixelFrameFactory()->Create(params);
  ASSERT_TRUE(frame);
  ZyCMetalPixelBufferUploader uploader(context_);
  ZyCMetalPixelBufferUploader::Textures t =
      uploader.uploadNativePixelFrame(frame);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]->width(), 641u);
  EXPECT_EQ(t[1]->width(), 321u);
  EXPECT_EQ(t[1]->height(), 181u);
  EXPECT_EQ(t[2]->height(), 181u);
  // A texture frame uploads and draws nothing.
  params.buffer_type = video::kBufferTypeTexture2D;
  params.data = nullptr;
  params.data_length = 0;
  std::shared_ptr<video::NativePixelFrame> texture =
      video::CreateNativePixelFrameFactory()->Create(params);
  // The factory may return null for a texture frame without data, and this part is then skipped.
  if (texture) {
    EXPECT_TRUE(uploader.uploadNativePixelFrame(texture).empty());
    ZyCMetalRenderer renderer(context_);
    renderer.uploadNativePixelFrame(texture);
    ZyCMetalRenderTargetTexture target(
        context_->device()->newTextureWithDescriptor(
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
                MTLPixelFormatBGRA8Unorm, 4, 4, false)));
    EXPECT_FALSE(renderer.drawToTarget(&target, nullptr));
  }
}

TEST_F(MetalRendererTest, UntaggedNv12IsBt709AndTagsChooseTheTable) {
  struct Case {
    OSType type;
    const char* tag;
    const SimdColorConversion* expected;
  } const kCases[] = {
      {k420v, nullptr, k709VideoColorConversion},
      {k420f, nullptr, k709FullColorConversion},
      {k420v, kCVImageBufferYCbCrMatrix_ITU_R_601_4, k601VideoColorConversion},
      {kf420, kCVImageBufferYCbCrMatrix_ITU_R_601_4, k601FullColorConversion},
      {ky420, kCVImageBufferYCbCrMatrix_ITU_R_709_2, k709VideoColorConversion},
  };
  for (const Case& c : kCases) {
    CVPixelBufferRef b = Filled(c.type, 4, 4, true, {16, 128, 128});
    // The matrix is chosen from the attachment, so the tag has to be set before the lookup. A null
    // tag tests the default.
    if (c.tag) {
      CVBufferSetAttachment(b, kCVImageBufferYCbCrMatrixKey, c.tag,
                            kCVAttachmentMode_ShouldPropagate);
    }
    // Pointers are compared, so the lookup must return the shared table itself and not an equal
    // copy. The range comes from the pixel format, the matrix from the tag.
    EXPECT_EQ(video::GetColorConversionFromPixelBuffer(b), c.expected);
    CVPixelBufferRelease(b);
  }
  // Only the first argument varies: 2 gives the full range 709 table, 1 the full range 601 table
  // and 0 the video range 601 table.
  EXPECT_EQ(video::GetColorConversion(2, 2), k709FullColorConversion);
  EXPECT_EQ(video::GetColorConversion(1, 2), k601FullColorConversion);
  EXPECT_EQ(video::GetColorConversion(0, 2), k601VideoColorConversion);
}

TEST_F(MetalRendererTest, TextureTargetsDrawOnlyAfterFlush) {
  struct Case {
    const char* name;
    OSType type;
    std::vector<uint8_t> values;
    std::vector<uint8_t> bgra;  // expected, within 2
  } const kCases[] = {
      // BT.709 video range: Y 63, Cb 102, Cr 240 is red.
      {"NV12 red", k420v, {63, 102, 240}, {0, 0, 255, 255}},
      {"I420 red", ky420, {63, 102, 240}, {0, 0, 255, 255}},
      {"BGRA", kBGRA, {10, 20, 30, 255}, {10, 20, 30, 255}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCMetalRenderer renderer(context_);
    CVPixelBufferRef b = Filled(c.type, 8, 8, true, c.values);
    renderer.uploadPixelBuffer(b);
    // The 6x4 target differs in size and aspect from the 8x8 source, so the draw has to scale; a
    // flat colour keeps the expected pixel the same everywhere.
    std::shared_ptr<MTLTexture> texture =
        context_->device()->newTextureWithDescriptor(
            MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
                MTLPixelFormatBGRA8Unorm, 6, 4, false));
    ZyCMetalRenderTargetTexture target(texture);
    // Null is the expected result even though the draw is queued: the commands stay with the
    // context until flush().
    EXPECT_FALSE(renderer.drawToTarget(&target, nullptr));
    // Still all zero, alpha included, so a draw that ran too early would show up as alpha 255.
    EXPECT_EQ(PixelAt(texture, 3, 2), std::vector<uint8_t>(4, 0));
    context_->flush();
    const std::vector<uint8_t> px = PixelAt(texture, 3, 2);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(px[i], c.bgra[i], 2) << i;
    // Opposite corners must match the middle, which shows that the quad covers the whole target.
    EXPECT_EQ(PixelAt(texture, 0, 0), px);
    EXPECT_EQ(PixelAt(texture, 5, 3), px);
    CVPixelBufferRelease(b);
  }
}

TEST_F(MetalRendererTest, ViewTargetsReturnTheirCommandBuffer) {
  ZyCMetalRenderer renderer(context_);
  CVPixelBufferRef b = Filled(kBGRA, 4, 4, true, {1, 2, 3, 255});
  renderer.uploadPixelBuffer(b);
  ZyCMetalRenderTargetView view;
  EXPECT_FALSE(renderer.drawToTarget(&view, nullptr));  // no descriptor yet
  MTLRenderPassDescriptor descriptor;
  descriptor.colorAttachments[0].texture =
      context_->device()->newTextureWithDescriptor(
          MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
              MTLPixelFormatBGRA8Unorm, 4, 4, false));
  // From here on the view has somewhere to draw, so the same call that returned null above now
  // returns commands.
  view.updateRenderPassDescriptor(&descriptor);
  std::shared_ptr<MTLCommandBuffer> commands =
      renderer.drawToTarget(&view, nullptr);
  ASSERT_TRUE(commands);
  // The caller commits the buffer in this case. The pixel is read straight afterwards, so the
  // check relies on the commit having finished its work on return.
  commands->commit();
  EXPECT_EQ(PixelAt(descriptor.colorAttachments[0].texture, 1, 1),
            (std::vector<uint8_t>{1, 2, 3, 255}));
  // The BGRA upload selected the RGB renderer.
  EXPECT_EQ(renderer.rendererImpl()->rendererType(), ZyIMetalRenderer::kRGB);
  CVPixelBufferRelease(b);
}

TEST_F(MetalRendererTest,
       AKernelOfUnknownSourceIsNullAndGoneContextDrawsNothing) {
  // A source that is not recognised must give null instead of a kernel that fails later.
  EXPECT_FALSE(ZyCMetalRenderKernel::kernelWithSource(
      "fragment float4 nothing() {}", context_, "vertexFunc", "fragmentFunc"));
  std::shared_ptr<ZyCMetalRenderKernel> kernel =
      context_->sharedBGRARenderKernel();
  ASSERT_TRUE(kernel);
  // The second request must return the same object, so the context builds this kernel once and
  // shares it.
  EXPECT_EQ(context_->sharedBGRARenderKernel(), kernel);
  std::shared_ptr<MTLTexture> texture =
      context_->device()->newTextureWithDescriptor(
          MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
              MTLPixelFormatBGRA8Unorm, 2, 2, false));
  ZyCMetalRenderTargetTexture target(texture);
  // Drops the test's own reference to the context while the kernel, texture and target stay alive,
  // so the kernel must cope with outliving it.
  context_.reset();
  EXPECT_FALSE(kernel->renderTextures({texture}, &target, nullptr, nullptr));
}

}  // namespace
}  // namespace zyc_metal_renderer_test
}  // namespace mavel
