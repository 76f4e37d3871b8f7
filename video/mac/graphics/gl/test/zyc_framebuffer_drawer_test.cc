/*
 * Draws pixel buffers, textures and an image through the GL drawers and compares the bytes read
 * back from a frame buffer with values worked out by hand. GL calls are made inside RunGl blocks,
 * while the expectations on pixels mostly sit outside and use what DrawAndRead copied out. The
 * frame buffer is activated before the drawer runs, so the drawer's output lands in it and
 * byteBuffer returns the result. Drawer choice and conversion tables are checked directly on the
 * objects, without reading pixels.
 */
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"

#include "video/mac/Utils/Image/zyc_image_utils.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_base_yuv_drawer.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_image_uploader.h"

namespace mavel {
namespace {

using testing_gl::GlTest;
using zy_shim::CVPixelBufferRef;

class ZyCFramebufferDrawerTest : public GlTest {
 protected:
  // Draws the buffer into a new frame buffer of its size (cleared to
  // grey first) and returns pixel (x, y) as BGRA.
  std::vector<uint8_t> DrawAndRead(CVPixelBufferRef buffer,
                                   int x,
                                   int y,
                                   bool* drawn = nullptr,
                                   int failed_uploads = 0) {
    // The block fills this vector by reference, so returning it depends on RunGl having finished
    // the block.
    std::vector<uint8_t> pixel;
    RunGl([&] {
      auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
      const ZyCSize size = ZyCVideoUtils::sizeOfPixelBuffer(buffer);
      fb->setSize({size.width, size.height});
      fb->activate();
      // Grey is the mark of an untouched target: 0.5 * 255 = 127.5 reads back as 128, which
      // differs from the black of a bad texture and from the colours the tests draw.
      glClearColor(0.5f, 0.5f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      // Armed after the frame buffer has been set up and right before the draw, so that the
      // failures are left for the textures the drawer makes.
      zy_shim::CVOpenGLESTextureCacheShimFailNextTextures(failed_uploads);
      // The drawer starts out for BGRA although callers also pass NV12 and I420 buffers, so
      // drawPixelBuffer itself has to switch to the drawer that fits the buffer.
      ZyCFramebufferDrawer drawer(context_,
                                  std::make_shared<ZyCVideoFrameCoords>(),
                                  ZyEVideoFormatBGRA);
      const bool ok = drawer.drawPixelBuffer(buffer);
      if (drawn)
        *drawn = ok;
      const uint8_t* bytes = fb->byteBuffer();
      // Rows in the read-back are wider than the image, so the stride has to include the padding,
      // which is counted in pixels. A width of 20 has 12 pixels of padding: a row takes 128 bytes,
      // and pixel (19, 5) starts at 5 * 128 + 19 * 4 = 716.
      const size_t row = (static_cast<size_t>(size.width) + fb->padding()) * 4;
      const uint8_t* p = bytes + y * row + x * 4;
      // The four bytes are copied while the frame buffer is still alive, so the caller does not
      // depend on the lifetime of its memory.
      pixel.assign(p, p + 4);
    });
    return pixel;
  }
};

// One drawer object goes through all steps in order, so an expectation depends on the step before
// it. NV12 full range followed by NV12 video range keeps the drawer, because both map to the same
// type; a change of type replaces it.
TEST_F(ZyCFramebufferDrawerTest, DrawerFollowsTheFormatClass) {
  struct Step {
    int format;
    int64_t type;
    // Whether the pointer stays the same across this step. The last step expects true because
    // there is no drawer before or after it: null equals null.
    bool same_drawer;
  } const kSteps[] = {
      {ZyEVideoFormatNV12VideoRange, ZyEGLDrawerTypeNV12, false},
      {ZyEVideoFormatI420VideoRange, ZyEGLDrawerTypeI420, false},
      {ZyEVideoFormatBGRA, ZyEGLDrawerTypeBGRA, false},
      {ZyEVideoFormatNV12FullRange, ZyEGLDrawerTypeNV12, false},
      {ZyEVideoFormatNV12VideoRange, ZyEGLDrawerTypeNV12, true},
      {ZyEVideoFormatI420FullRange, ZyEGLDrawerTypeI420, false},
      {ZyEVideoFormatRGBA, ZyEGLDrawerTypeNone, false},
      {ZyEVideoFormatUnknown, ZyEGLDrawerTypeNone, true},
  };
  RunGl([&] {
    ZyCFramebufferDrawer drawer(context_,
                                std::make_shared<ZyCVideoFrameCoords>(),
                                ZyEVideoFormatUnknown);
    // An unknown format gives no drawer at construction, so the first step counts as a change from
    // null to NV12.
    EXPECT_FALSE(drawer.drawer());
    for (const Step& s : kSteps) {
      SCOPED_TRACE(s.format);
      EXPECT_EQ(s.type,
                ZyCFramebufferDrawer::getDrawerTypeWithFormat(s.format));
      // Kept for comparing addresses only. The update may destroy the drawer it points to, so it
      // must not be dereferenced afterwards.
      ZyCGLDrawer* before = drawer.drawer();
      drawer.updateDrawerWithFormatIfNeed(s.format);
      EXPECT_EQ(s.same_drawer, before == drawer.drawer());
      // A null drawer has no getType to ask, so its absence is mapped to the None type, which is
      // what RGBA and the unknown format expect.
      EXPECT_EQ(s.type, drawer.drawer() ? drawer.drawer()->getType()
                                        : ZyEGLDrawerTypeNone);
    }
    // Without a drawer nothing is drawn and nothing breaks.
    EXPECT_FALSE(drawer.drawPixelBuffer(nullptr));
    drawer.redrawCurrentFrame();
    EXPECT_EQ((ZyCSize{0, 0}), drawer.imageSize());
    // Drawing a texture creates a BGRA drawer when there is none, even for texture 0 of size 0 x
    // 0. This has to come after the checks above, which need the drawer to be absent.
    EXPECT_TRUE(drawer.drawTexture(0, 0, 0));
    EXPECT_EQ(ZyEGLDrawerTypeBGRA, drawer.drawer()->getType());
  });
}

// The channel attachment decides how the bytes are read. The buffer holds B=10, G=20, R=200;
// tagged as RGBA, the first and third bytes change places and give 200, 20, 10. Green and alpha
// stay where they are, and an explicit BGRA tag behaves like no tag.
TEST_F(ZyCFramebufferDrawerTest, RgbaTagExchangesRedAndBlue) {
  struct Case {
    // Null means that no attachment is set at all, which is a different case from an attachment
    // that says BGRA.
    const char* tag;
    std::vector<uint8_t> expected;
  } const kCases[] = {
      {nullptr, {10, 20, 200, 255}},
      {kZyColorRGBAValue, {200, 20, 10, 255}},
      {"BGRA", {10, 20, 200, 255}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag ? c.tag : "untagged");
    CVPixelBufferRef buffer = testing_gl::MakeSolidBgra(20, 6, 10, 20, 200);
    if (c.tag) {
      zy_shim::CVBufferSetAttachment(
          buffer, kZyColorChannelKey, c.tag,
          zy_shim::kCVAttachmentMode_ShouldPropagate);
    }
    // The last pixel of the last row is read, right beside the row padding, so a wrong stride or a
    // draw that falls short of the edge would show.
    EXPECT_EQ(c.expected, DrawAndRead(buffer, 19, 5));
    zy_shim::CVPixelBufferRelease(buffer);
  }
}

// The return value of drawPixelBuffer does not tell whether pixels were written. When a texture
// cannot be made, the target keeps its grey and the call still returns true, so callers cannot use
// the result to detect a lost frame.
TEST_F(ZyCFramebufferDrawerTest, FailedUploadDrawsNothingButReportsYes) {
  CVPixelBufferRef buffer = testing_gl::MakeSolidBgra(8, 8, 0, 0, 255);
  // Starts as false so that the true expected below must have come from the draw.
  bool drawn = false;
  EXPECT_EQ((std::vector<uint8_t>{128, 128, 128, 255}),
            DrawAndRead(buffer, 3, 3, &drawn, 1));
  EXPECT_TRUE(drawn);
  zy_shim::CVPixelBufferRelease(buffer);

  // A 4 x 4 NV12 buffer takes 16 bytes of luma and 2 * 2 * 2 = 8 bytes of chroma, hence 24. It
  // needs a texture for each of its two planes, and one failure is enough to leave the target
  // untouched.
  CVPixelBufferRef nv12 = testing_gl::MakeBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 4, 4,
      std::vector<uint8_t>(24, 255));
  EXPECT_EQ((std::vector<uint8_t>{128, 128, 128, 255}),
            DrawAndRead(nv12, 1, 1, &drawn, 1));
  EXPECT_TRUE(drawn);
  zy_shim::CVPixelBufferRelease(nv12);
}

// The pixel format decides between video and full range, and the matrix attachment decides between
// 601 and 709. A missing attachment and a name that is neither of the two, such as the SMPTE one,
// both end at 601. The pointers are compared, not the numbers, so the function has to hand out the
// shared tables themselves.
TEST_F(ZyCFramebufferDrawerTest, ConversionTableOfEachBuffer) {
  using zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_601_4;
  using zy_shim::kCVImageBufferYCbCrMatrix_ITU_R_709_2;
  struct Case {
    zy_shim::OSType type;
    const char* matrix;
    const float* expected_matrix;
    const float* expected_offset;
  } const kCases[] = {
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
       kZyYUV2RGB601VideoRangeMatrix, kZyYUV2RGBVideoRangeOffset},
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       kCVImageBufferYCbCrMatrix_ITU_R_709_2, kZyYUV2RGB709VideoRangeMatrix,
       kZyYUV2RGBVideoRangeOffset},
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
       kCVImageBufferYCbCrMatrix_ITU_R_601_4, kZyYUV2RGB601VideoRangeMatrix,
       kZyYUV2RGBVideoRangeOffset},
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr,
       kZyYUV2RGB601FullRangeMatrix, kZyYUV2RGBFullRangeOffset},
      {zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange,
       kCVImageBufferYCbCrMatrix_ITU_R_709_2, kZyYUV2RGB709FullRangeMatrix,
       kZyYUV2RGBFullRangeOffset},
      {zy_shim::kCVPixelFormatType_420YpCbCr8Planar, "SMPTE_240M_1995",
       kZyYUV2RGB601VideoRangeMatrix, kZyYUV2RGBVideoRangeOffset},
  };
  for (const Case& c : kCases) {
    CVPixelBufferRef buffer = nullptr;
    // The planes are left unwritten, since the choice of table depends on the format and the
    // attachment and not on the pixels.
    zy_shim::CVPixelBufferCreate(nullptr, 4, 4, c.type, nullptr, &buffer);
    if (c.matrix) {
      zy_shim::CVBufferSetAttachment(
          buffer, zy_shim::kCVImageBufferYCbCrMatrixKey, c.matrix,
          zy_shim::kCVAttachmentMode_ShouldPropagate);
    }
    // Reset for every case, so that a call which sets nothing cannot pass with the pointers of the
    // case before.
    const float* matrix = nullptr;
    const float* offset = nullptr;
    ZyCBaseYUVDrawer::getColorConversionMatrix(&matrix, &offset, buffer);
    EXPECT_EQ(c.expected_matrix, matrix);
    EXPECT_EQ(c.expected_offset, offset);
    zy_shim::CVPixelBufferRelease(buffer);
  }
  // Two spot checks on the tables' contents: the offset that moves luma 16 to zero, and the factor
  // of Cr in red. With the 3 x 3 matrix stored by columns, index 6 is the first row of the third
  // column.
  EXPECT_FLOAT_EQ(-16.0f / 255, kZyYUV2RGBVideoRangeOffset[0]);
  EXPECT_FLOAT_EQ(1.402f, kZyYUV2RGB601FullRangeMatrix[6]);
}

TEST_F(ZyCFramebufferDrawerTest, YuvDrawersDrawTheirPlanes) {
  // Rows of grey (Cb = Cr = 128) getting lighter, in planes whose rows are
  // padded: ES 3 uploads them with the unpack row length, ES 2 repacks.
  constexpr int kW = 6, kH = 4;
  std::vector<uint8_t> luma;
  // The four rows get luma 60, 100, 140 and 180, so a flipped or skewed upload gives a wrong grey
  // in some row.
  for (int y = 0; y < kH; ++y)
    luma.insert(luma.end(), kW, static_cast<uint8_t>(60 + 40 * y));
  std::vector<uint8_t> nv12 = luma, i420 = luma;
  // Chroma adds 3 * 2 * 2 = 12 bytes to the 24 of luma. NV12 interleaves them in one plane and
  // I420 splits them into two, but as every byte is 128 the same fill serves both.
  nv12.resize(luma.size() + (kW / 2) * (kH / 2) * 2, 128);
  i420.resize(luma.size() + (kW / 2) * (kH / 2) * 2, 128);
  struct Case {
    zy_shim::OSType type;
    const std::vector<uint8_t>* packed;
  } const kCases[] = {
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &nv12},
      {zy_shim::kCVPixelFormatType_420YpCbCr8Planar, &i420},
  };
  // ES 3 goes first, because the ES 2 pass replaces context_ for the rest of the test.
  for (bool es2 : {false, true}) {
    if (es2) {
      // The refusal has to be in place before the context is created, as the API is settled at
      // creation.
      zy_shim::EAGLShimRefuseOpenGLES3(true);
      context_ = ZyCGlContextFactory::createContextWithQueue(queue_);
      ASSERT_FALSE(context_->supportsSetUnpackRowLength());
    }
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::Message() << "ES2 " << es2 << " format " << c.type);
      CVPixelBufferRef buffer =
          testing_gl::MakeBuffer(c.type, kW, kH, *c.packed);
      for (int y = 0; y < kH; ++y) {
        bool drawn = false;
        const std::vector<uint8_t> pixel = DrawAndRead(buffer, 5, y, &drawn);
        EXPECT_TRUE(drawn);
        // Expands video range luma to 0..255: row 0 gives (60 - 16) * 255 / 219 = 51.2 and row 3
        // gives 191.0. With neutral chroma all three colour channels equal this value; the
        // tolerance of 2 takes up rounding in the shader and the target.
        const double grey = (60 + 40 * y - 16) * 255.0 / 219;
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(grey, pixel[i], 2) << "row " << y << " channel " << i;
      }
      zy_shim::CVPixelBufferRelease(buffer);
    }
  }
  RunGl([&] {
    auto coords = std::make_shared<ZyCVideoFrameCoords>();
    // A single texture cannot supply separate luma and chroma planes, so both YUV drawers have to
    // refuse drawTexture. The type 0 below has no drawer and yields null.
    for (int64_t type : {ZyEGLDrawerTypeI420, ZyEGLDrawerTypeNV12}) {
      std::unique_ptr<ZyCGLDrawer> drawer =
          ZyCGLDrawer::createDrawerWithType(type, context_, coords);
      EXPECT_FALSE(drawer->drawTexture(1, 4, 4));
    }
    EXPECT_FALSE(ZyCGLDrawer::createDrawerWithType(0, context_, coords));
  });
}

// The frame buffer gets no setSize here: the upload itself has to give it the image's 8 x 4. The
// null image comes first on the same object, so a refused upload must also leave it usable for the
// next one. Both kinds of target have to end with the same bytes.
TEST_F(ZyCFramebufferDrawerTest, ImageUploadFillsTheFrameBuffer) {
  // The colour is given as red, green, blue, alpha, while the read-back is BGRA, so this blue
  // shows up as 255 in byte 0 and 0 in byte 2.
  std::shared_ptr<zy_shim::UIImage> image =
      ZyCImageUtils::createImageWithColor({0, 0, 1, 1}, 8, 4);
  ASSERT_TRUE(image);
  RunGl([&] {
    for (bool share : {true, false}) {
      SCOPED_TRACE(share);
      auto fb = std::make_shared<ZyCGlFrameBuffer>(context_);
      fb->setEnableShareTexToPixelBuffer(share);
      EXPECT_FALSE(ZyCImageUploader::uploadImage(nullptr, fb.get()));
      EXPECT_TRUE(ZyCImageUploader::uploadImage(image, fb.get()));
      EXPECT_EQ((ZyCSize{8, 4}), fb->size());
      const uint8_t* bytes = fb->byteBuffer();
      EXPECT_EQ(255, bytes[0]) << "blue";
      EXPECT_EQ(0, bytes[2]);
    }
  });
}

}  // namespace
}  // namespace mavel
