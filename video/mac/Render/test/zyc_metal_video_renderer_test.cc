#include "video/mac/Render/zyc_metal_video_renderer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "video/common/image_frame.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"

namespace mavel {
namespace {

using zy_shim::CVPixelBufferRef;

class ErrorLines : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    if (level == 4)
      lines.push_back(message);
  }
  std::vector<std::string> lines;
};

CVPixelBufferRef SolidBgra(size_t w,
                           size_t h,
                           uint8_t b,
                           uint8_t g,
                           uint8_t r) {
  std::vector<uint8_t> packed(w * h * 4);
  for (size_t i = 0; i < w * h; ++i) {
    packed[i * 4] = b;
    packed[i * 4 + 1] = g;
    packed[i * 4 + 2] = r;
    packed[i * 4 + 3] = 255;
  }
  CVPixelBufferRef buffer = nullptr;
  zy_shim::CVPixelBufferCreate(
      nullptr, w, h, zy_shim::kCVPixelFormatType_32BGRA, nullptr, &buffer);
  ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(packed.data(),
                                                         packed.size(), buffer);
  return buffer;
}

class ZyCMetalVideoRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZyCMetalVideoRenderer::isMetalAvailable())
      GTEST_SKIP() << "no Metal device";
    appView_ =
        std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 320, 240));
  }
  void TearDown() override {
    renderer_.reset();
    zy_shim::DispatchMainQueueDrain();
  }
  void Make() {
    renderer_ = ZyCMetalVideoRenderer::initWithQueue(queue_, nullptr, config_,
                                                     appView_);
    zy_shim::DispatchMainQueueDrain();
  }
  std::shared_ptr<zy_shim::MTLTexture> SolidTexture(uint8_t b,
                                                    uint8_t g,
                                                    uint8_t r) {
    auto device = zy_shim::MTLCreateSystemDefaultDevice();
    auto texture = device->newTextureWithDescriptor(
        zy_shim::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
            zy_shim::MTLPixelFormatBGRA8Unorm, 8, 8, false));
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < 64; ++i) {
      px[i * 4] = b;
      px[i * 4 + 1] = g;
      px[i * 4 + 2] = r;
      px[i * 4 + 3] = 255;
    }
    texture->replaceRegion(zy_shim::MTLRegionMake2D(0, 0, 8, 8), 0, px.data(),
                           8 * 4);
    return texture;
  }
  // The BGRA centre of the last drawable.
  std::vector<int> Drawn() {
    auto drawable = renderer_->lastDrawable();
    if (!drawable)
      return {};
    const auto& t = drawable->texture();
    uint8_t px[4] = {};
    t->getBytes(px, 4,
                zy_shim::MTLRegionMake2D(t->width() / 2, t->height() / 2, 1, 1),
                0);
    return {px[0], px[1], px[2]};
  }
  bool Process(const std::shared_ptr<ZyCVideoFrame>& frame) {
    bool passed = false;
    renderer_->processVideoFrame(
        frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
          passed = f == frame && !e;
        });
    return passed;
  }

  std::shared_ptr<ZyCDispatchQueue> queue_ =
      std::make_shared<ZyCDispatchQueue>("com.mavel.test.metal");
  std::shared_ptr<zy_shim::UIView> appView_;
  std::shared_ptr<ZyCVideoRenderConfig> config_ =
      std::make_shared<ZyCVideoRenderConfig>();
  std::shared_ptr<ZyCMetalVideoRenderer> renderer_;
};

TEST_F(ZyCMetalVideoRendererTest, PlacesItsViewWithTheFillModesContentMode) {
  struct Case {
    uint64_t fill;
    zy_shim::UIViewContentMode mode;
  } const kCases[] = {{0, zy_shim::UIViewContentModeScaleAspectFill},
                      {1, zy_shim::UIViewContentModeScaleAspectFit},
                      {2, zy_shim::UIViewContentModeScaleToFill},
                      {7, zy_shim::UIViewContentModeScaleAspectFill}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fill);
    config_->fillMode = c.fill;
    Make();
    auto view = renderer_->renderView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), appView_);
    EXPECT_EQ(view->contentMode(), c.mode);
    EXPECT_EQ(view->autoresizingMask(), 18u);
    EXPECT_TRUE(view->clipsToBounds());
    EXPECT_EQ(view->frame().size.width, 320);
    renderer_.reset();
    zy_shim::DispatchMainQueueDrain();
    EXPECT_TRUE(appView_->subviews().empty());
  }
}

TEST_F(ZyCMetalVideoRendererTest, UnchangedFillModeMakesNoMainQueueWork) {
  config_->fillMode = 1;
  Make();
  renderer_->setFillMode(1);
  EXPECT_EQ(zy_shim::DispatchMainQueueDrain(), 0u);
  renderer_->setFillMode(2);
  EXPECT_EQ(zy_shim::DispatchMainQueueDrain(), 1u);
  EXPECT_EQ(renderer_->renderView()->contentMode(),
            zy_shim::UIViewContentModeScaleToFill);
}

TEST_F(ZyCMetalVideoRendererTest, TextureWinsTheNextDrawThenThePixelBuffer) {
  Make();
  // No drawable: the texture frame waits for the next draw.
  zy_shim::CAMetalLayerShimSetNoDrawables(true);
  auto texture =
      ZyCVideoFrame::initWithMetalTexture(SolidTexture(0, 0, 255), nullptr);
  EXPECT_TRUE(Process(texture));
  EXPECT_FALSE(renderer_->lastDrawable());
  zy_shim::CAMetalLayerShimSetNoDrawables(false);
  CVPixelBufferRef green = SolidBgra(8, 8, 0, 255, 0);
  auto pb = ZyCVideoFrame::initWithPixelBuffer(green, 1);
  zy_shim::CVPixelBufferRelease(green);
  EXPECT_TRUE(Process(pb));
  EXPECT_EQ(Drawn(), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(renderer_->lastDrawable()->presentCount(), 1);
  // The draw after it shows the uploaded pixel buffer.
  EXPECT_TRUE(Process(pb));
  EXPECT_EQ(Drawn(), (std::vector<int>{0, 255, 0}));
  // A cleared view.
  renderer_->stop(true);
  EXPECT_EQ(Drawn(), (std::vector<int>{0, 0, 0}));
}

TEST_F(ZyCMetalVideoRendererTest, QuarterTurnsSwapTheDrawableSize) {
  struct Case {
    uint64_t rotation;
    size_t w, h;
  } const kCases[] = {
      {0, 1280, 720}, {1, 720, 1280}, {2, 1280, 720}, {3, 720, 1280}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rotation);
    config_->rotation = c.rotation;
    Make();
    CVPixelBufferRef b = SolidBgra(1280, 720, 0, 0, 255);
    auto frame = ZyCVideoFrame::initWithPixelBuffer(b, 0);
    zy_shim::CVPixelBufferRelease(b);
    EXPECT_TRUE(Process(frame));
    const zy_shim::CGSize size = renderer_->renderView()->drawableSize();
    EXPECT_EQ(size.width, c.w);
    EXPECT_EQ(size.height, c.h);
    ASSERT_TRUE(renderer_->lastDrawable());
    EXPECT_EQ(renderer_->lastDrawable()->texture()->width(), c.w);
    renderer_.reset();
    zy_shim::DispatchMainQueueDrain();
  }
}

TEST_F(ZyCMetalVideoRendererTest, EngineFramesByBufferType) {
  Make();
  CVPixelBufferRef b = SolidBgra(16, 16, 0, 255, 0);
  auto pixels = std::make_shared<video::NativePixelFrameImplV2>(
      video::ImageFrame::MakeSharedFromPixelBuffer(b));
  zy_shim::CVPixelBufferRelease(b);
  EXPECT_TRUE(renderer_->processNativePixelFrame(pixels));
  EXPECT_EQ(Drawn(), (std::vector<int>{0, 255, 0}));
  auto metal = std::make_shared<video::NativePixelFrameImplV2>(
      std::make_shared<ZyCMetalPixelTextureFrame>(SolidTexture(255, 0, 0)));
  EXPECT_TRUE(renderer_->processNativePixelFrame(metal));
  EXPECT_EQ(Drawn(), (std::vector<int>{255, 0, 0}));
  // A GL texture is not for this renderer: refused at once.
  auto gl = std::make_shared<video::NativePixelFrameImplV2>(
      std::make_shared<video::TextureFrameOpenGLWrap>(3, 16, 16));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(renderer_->processNativePixelFrame(gl));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(5));
}

TEST_F(ZyCMetalVideoRendererTest, ViewStillBeingSetUpDropsTheFrame) {
  auto errors = std::make_shared<ErrorLines>();
  ZyCVideoLogger::sharedInstance()->setDelegate(errors);
  renderer_ =
      ZyCMetalVideoRenderer::initWithQueue(queue_, nullptr, config_, appView_);
  EXPECT_EQ(renderer_->mainThreadTaskCount(), 1);
  CVPixelBufferRef b = SolidBgra(16, 16, 0, 255, 0);
  auto frame = std::make_shared<video::NativePixelFrameImplV2>(
      video::ImageFrame::MakeSharedFromPixelBuffer(b));
  zy_shim::CVPixelBufferRelease(b);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(renderer_->processNativePixelFrame(frame));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(10));
  EXPECT_LT(waited, std::chrono::milliseconds(200));
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  ASSERT_EQ(errors->lines.size(), 1u);
  EXPECT_NE(errors->lines[0].find(
                "Waiting for the main thread timeout drop this frame"),
            std::string::npos);
  // Once the main queue has made the view, frames are drawn.
  zy_shim::DispatchMainQueueDrain();
  EXPECT_EQ(renderer_->mainThreadTaskCount(), 0);
  EXPECT_TRUE(renderer_->processNativePixelFrame(frame));
}

TEST_F(ZyCMetalVideoRendererTest, NoGeometryServicesAndASnapshotOfTheDrawable) {
  Make();
  EXPECT_FALSE(renderer_->convertPointToVideoFrame({1, 1}, false));
  EXPECT_EQ(renderer_->renderRect().size.width, 0);
  EXPECT_FALSE(renderer_->gSensor());
  CVPixelBufferRef b = SolidBgra(16, 8, 0, 0, 255);
  auto frame = ZyCVideoFrame::initWithPixelBuffer(b, 0);
  zy_shim::CVPixelBufferRelease(b);
  EXPECT_TRUE(Process(frame));
  std::shared_ptr<zy_shim::UIImage> image;
  renderer_->snapshotOnComplete(
      [&](std::shared_ptr<zy_shim::UIImage> i) { image = std::move(i); });
  zy_shim::DispatchMainQueueDrain();
  ASSERT_TRUE(image);
  uint8_t rgba[4];
  zy_shim::CGImageShimReadRGBA(image->CGImage(), 8, 4, rgba);
  EXPECT_EQ(rgba[0], 255);
  EXPECT_EQ(rgba[1], 0);
  EXPECT_EQ(rgba[3], 255);
}

}  // namespace
}  // namespace mavel
