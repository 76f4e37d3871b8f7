#include "video/mac/Render/zyc_custom_video_renderer.h"

#include <memory>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"

namespace mavel {
namespace zyc_custom_video_renderer_test {
namespace {

using testing_gl::GlTest;
using zy_shim::CVPixelBufferRef;

class RecordingDelegate : public ZyCCustomVideoRendererDelegate {
 public:
  void onCustomRenderVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) override {
    frames.push_back(frame);
  }
  std::vector<std::shared_ptr<ZyCVideoFrame>> frames;
};

// A grey NV12 frame, its pixel buffer held by the frame only.
std::shared_ptr<ZyCVideoFrame> Nv12Frame(size_t w, size_t h, uint32_t pts) {
  std::vector<uint8_t> packed(w * h + w * h / 2, 128);
  CVPixelBufferRef buffer = testing_gl::MakeBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, w, h, packed);
  auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
  zy_shim::CVPixelBufferRelease(buffer);
  return frame;
}

class ZyCCustomVideoRendererTest : public GlTest {
 protected:
  std::shared_ptr<ZyCCustomVideoRenderer> Make() {
    return ZyCCustomVideoRenderer::initWithQueue(queue_, context_, config_,
                                                 delegate_);
  }
  // Hands the frame in on the renderer's queue (where the GL work runs at
  // once) and returns what the chain got.
  std::shared_ptr<ZyCVideoFrame> Process(
      const std::shared_ptr<ZyCCustomVideoRenderer>& renderer,
      const std::shared_ptr<ZyCVideoFrame>& frame) {
    std::shared_ptr<ZyCVideoFrame> passed;
    int completions = 0;
    queue_->runSync([&] {
      renderer->processVideoFrame(
          frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef error) {
            EXPECT_FALSE(error);
            passed = f;
            ++completions;
          });
    });
    EXPECT_EQ(completions, 1);
    return passed;
  }

  std::shared_ptr<ZyCVideoRenderConfig> config_ =
      std::make_shared<ZyCVideoRenderConfig>();
  std::shared_ptr<RecordingDelegate> delegate_ =
      std::make_shared<RecordingDelegate>();
};

TEST_F(ZyCCustomVideoRendererTest, MatchingPixelBufferGoesToTheAppAsItIs) {
  struct Case {
    uint64_t mirror;
    bool outputSize;
  } const kCases[] = {{0, false}, {2, false}, {0, true}, {2, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mirror);
    config_ = std::make_shared<ZyCVideoRenderConfig>();
    config_->customRenderFormat = ZyEVideoFormatNV12VideoRange;
    config_->customRenderBufferType = ZyEVideoRenderBufferTypePixelBuffer;
    config_->mirrorMode = c.mirror;
    if (c.outputSize)
      config_->outputSize = zy_shim::CGSize{160, 120};
    delegate_->frames.clear();
    auto renderer = Make();
    auto frame = Nv12Frame(320, 240, 7);
    EXPECT_EQ(Process(renderer, frame), frame);
    ASSERT_EQ(delegate_->frames.size(), 1u);
    EXPECT_EQ(delegate_->frames[0], frame);
  }
}

TEST_F(ZyCCustomVideoRendererTest, RotationAndFormatChangeAreDrawn) {
  struct Case {
    uint64_t rotation;
    uint64_t mirror;
    int format;
    int64_t width, height;
  } const kCases[] = {
      {1, 0, ZyEVideoFormatNV12VideoRange, 720, 1280},
      {0, 1, ZyEVideoFormatNV12VideoRange, 1280, 720},
      {3, 0, ZyEVideoFormatBGRA, 720, 1280},
      {0, 0, ZyEVideoFormatI420VideoRange, 1280, 720},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rotation * 10 + c.mirror);
    config_ = std::make_shared<ZyCVideoRenderConfig>();
    config_->customRenderFormat = static_cast<uint64_t>(c.format);
    config_->customRenderBufferType = ZyEVideoRenderBufferTypePixelBuffer;
    config_->rotation = c.rotation;
    config_->mirrorMode = c.mirror;
    delegate_->frames.clear();
    auto renderer = Make();
    auto frame = Nv12Frame(1280, 720, 9);
    // The chain goes on with the incoming frame.
    EXPECT_EQ(Process(renderer, frame), frame);
    ASSERT_EQ(delegate_->frames.size(), 1u);
    const auto& out = delegate_->frames[0];
    EXPECT_NE(out, frame);
    EXPECT_EQ(out->width(), c.width);
    EXPECT_EQ(out->height(), c.height);
    EXPECT_TRUE(
        ZyCVideoUtils::isFormat(static_cast<int>(out->format()), c.format));
    EXPECT_EQ(out->pts(), 9u);
    if (c.format == ZyEVideoFormatBGRA) {
      // The grey picture, drawn from the frame buffer's texture.
      CVPixelBufferRef b = out->pixelBuffer();
      zy_shim::CVPixelBufferLockBaseAddress(
          b, zy_shim::kCVPixelBufferLock_ReadOnly);
      std::vector<uint8_t> p = testing_gl::BgraAt(b, 360, 640);
      zy_shim::CVPixelBufferUnlockBaseAddress(
          b, zy_shim::kCVPixelBufferLock_ReadOnly);
      EXPECT_NEAR(p[0], 130, 3);
      EXPECT_NEAR(p[1], 130, 3);
      EXPECT_NEAR(p[2], 130, 3);
    }
  }
}

TEST_F(ZyCCustomVideoRendererTest, ByteDataCarriesSizeFormatAndTimestamp) {
  config_->customRenderFormat = ZyEVideoFormatI420VideoRange;
  config_->customRenderBufferType = ZyEVideoRenderBufferTypeData;
  config_->outputSize = zy_shim::CGSize{160, 120};
  auto renderer = Make();
  auto frame = Nv12Frame(320, 240, 1234);
  EXPECT_EQ(Process(renderer, frame), frame);
  ASSERT_EQ(delegate_->frames.size(), 1u);
  const auto& out = delegate_->frames[0];
  EXPECT_EQ(out->type(), ZyEVideoFrameTypeData);
  ASSERT_TRUE(out->dataFrame());
  EXPECT_EQ(out->dataFrame()->width(), 160u);
  EXPECT_EQ(out->dataFrame()->height(), 120u);
  EXPECT_TRUE(
      ZyCVideoUtils::isI420(static_cast<int>(out->dataFrame()->format())));
  EXPECT_EQ(out->dataFrame()->data()->size(), 160u * 120u * 3 / 2);
  EXPECT_EQ(out->pts(), 1234u);
  // Grey stays grey through the draw and the conversion.
  const auto& bytes = *out->dataFrame()->data();
  EXPECT_NEAR(bytes[80 * 160 / 2], 128, 3);
  EXPECT_NEAR(bytes[160 * 120 + 10], 128, 3);
}

TEST_F(ZyCCustomVideoRendererTest, BackgroundConvertsOnTheCpu) {
  config_->customRenderFormat = ZyEVideoFormatBGRA;
  config_->customRenderBufferType = ZyEVideoRenderBufferTypePixelBuffer;
  config_->rotation = 1;
  auto renderer = Make();
  testing_gl::SendAppToBackground();
  auto frame = Nv12Frame(320, 240, 5);
  EXPECT_EQ(Process(renderer, frame), frame);
  ASSERT_EQ(delegate_->frames.size(), 1u);
  const auto& out = delegate_->frames[0];
  EXPECT_EQ(out->width(), 240);
  EXPECT_EQ(out->height(), 320);
  EXPECT_EQ(out->format(), static_cast<uint64_t>(ZyEVideoFormatBGRA));
}

TEST_F(ZyCCustomVideoRendererTest, TextureWantedInTheBackgroundOnlyCompletes) {
  config_->customRenderFormat = ZyEVideoFormatBGRA;
  config_->customRenderBufferType = ZyEVideoRenderBufferTypeTexture;
  auto renderer = Make();
  EXPECT_FALSE(renderer->rgbToYuvFilter());
  testing_gl::SendAppToBackground();
  auto frame = Nv12Frame(320, 240, 5);
  EXPECT_EQ(Process(renderer, frame), frame);
  EXPECT_TRUE(delegate_->frames.empty());
  // In the foreground the app gets a texture of the drawn frame.
  testing_gl::MakeAppActive();
  EXPECT_EQ(Process(renderer, frame), frame);
  ASSERT_EQ(delegate_->frames.size(), 1u);
  EXPECT_EQ(delegate_->frames[0]->type(), ZyEVideoFrameTypeTexture);
  EXPECT_EQ(delegate_->frames[0]->width(), 320);
}

TEST_F(ZyCCustomVideoRendererTest, GoneDelegateStillCompletes) {
  config_->customRenderFormat = ZyEVideoFormatI420VideoRange;
  config_->customRenderBufferType = ZyEVideoRenderBufferTypePixelBuffer;
  auto renderer = Make();
  delegate_.reset();
  auto frame = Nv12Frame(320, 240, 5);
  EXPECT_EQ(Process(renderer, frame), frame);
}

}  // namespace
}  // namespace zyc_custom_video_renderer_test
}  // namespace mavel
