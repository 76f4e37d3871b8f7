#include "video/mac/Render/zyc_view_video_renderer.h"

#include <stdlib.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/dispatch/dispatch.h"
#include "testing/simple_test_tick_clock.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/zyc_video_render_view_factory.h"

namespace mavel {
namespace {

using testing_gl::GlTest;
using zy_shim::CGPoint;
using zy_shim::CGRect;
using zy_shim::CGSize;
using zy_shim::CVPixelBufferRef;

class RecordingRendererDelegate : public ZyILocalVideoRendererDelegate {
 public:
  void videoRendererOnSizeChange(ZyILocalVideoRenderer*, CGSize s) override {
    sizes.push_back(s);
  }
  void videoRendererOnTouchPoint(ZyILocalVideoRenderer*, CGPoint p) override {
    touches.push_back(p);
  }
  void videoRendererOnPinchScale(ZyILocalVideoRenderer*, double s) override {
    pinches.push_back(s);
  }
  std::vector<CGSize> sizes;
  std::vector<CGPoint> touches;
  std::vector<double> pinches;
};

class WarningCounter : public ZyCVideoLoggerDelegate {
 public:
  void onVideoLogMessage(const std::string& message, int level) override {
    if (level == 3 &&
        message.find("Cached too many frames") != std::string::npos) {
      ++backlogWarnings;
    }
  }
  std::atomic<int> backlogWarnings{0};
};

std::shared_ptr<ZyCVideoFrame> FrameOf(CVPixelBufferRef buffer,
                                       uint32_t pts = 0) {
  auto frame = ZyCVideoFrame::initWithPixelBuffer(buffer, pts);
  zy_shim::CVPixelBufferRelease(buffer);
  return frame;
}

std::shared_ptr<ZyCVideoFrame> SolidFrame(size_t w,
                                          size_t h,
                                          uint8_t b,
                                          uint8_t g,
                                          uint8_t r) {
  return FrameOf(testing_gl::MakeSolidBgra(w, h, b, g, r));
}

class ZyCViewVideoRendererTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped())
      return;
    clock_.Advance(mav_base::TimeDelta::FromSeconds(10));
    appView_ =
        std::make_shared<zy_shim::UIView>(zy_shim::CGRectMake(0, 0, 320, 240));
  }
  void TearDown() override {
    renderer_.reset();
    Settle();
    ZyCVideoRenderViewFactory::setRenderViewMaker(nullptr);
    GlTest::TearDown();
  }
  void Make() {
    renderer_ = ZyCViewVideoRenderer::initWithQueue(queue_, context_, config_,
                                                    appView_, &clock_);
    renderer_->setRendererDelegate(delegate_);
    Settle();
  }
  // The main queue and the renderer's queue run until both are idle.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      zy_shim::DispatchMainQueueDrain();
      queue_->runSync([] {});
    }
  }
  // Hands the frame in on the renderer's queue; true when it went on.
  bool Draw(const std::shared_ptr<ZyCVideoFrame>& frame) {
    bool passed = false;
    queue_->runSync([&] {
      renderer_->processVideoFrame(
          frame, [&](std::shared_ptr<ZyCVideoFrame> f, ZyCErrorRef e) {
            EXPECT_EQ(f, frame);
            EXPECT_FALSE(e);
            passed = true;
          });
    });
    Settle();
    // The next frame is past the rate gate.
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(20));
    return passed;
  }
  std::shared_ptr<ZyCiOSVideoRenderView> View() {
    return std::dynamic_pointer_cast<ZyCiOSVideoRenderView>(
        renderer_->renderView());
  }
  // The presented pixel (x, y) as RGBA.
  std::vector<int> Shown(int x, int y) {
    std::vector<uint8_t> rgba;
    size_t w = 0, h = 0;
    if (!View() || !View()->eaglLayer()->CopyPresentedImage(&rgba, &w, &h))
      return {};
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  CGSize ShownSize() {
    std::vector<uint8_t> rgba;
    size_t w = 0, h = 0;
    View()->eaglLayer()->CopyPresentedImage(&rgba, &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
  }

  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<zy_shim::UIView> appView_;
  std::shared_ptr<ZyCVideoRenderConfig> config_ =
      std::make_shared<ZyCVideoRenderConfig>();
  std::shared_ptr<RecordingRendererDelegate> delegate_ =
      std::make_shared<RecordingRendererDelegate>();
  std::shared_ptr<ZyCViewVideoRenderer> renderer_;
};

TEST_F(ZyCViewVideoRendererTest, EmbedsItsViewBehindTheAppsViews) {
  auto overlay = std::make_shared<zy_shim::UIView>();
  appView_->addSubview(overlay);
  Make();
  ASSERT_TRUE(View());
  ASSERT_EQ(appView_->subviews().size(), 2u);
  EXPECT_EQ(appView_->subviews()[0], View());
  EXPECT_EQ(View()->frame().size.width, 320);
  EXPECT_EQ(View()->autoresizingMask(), 18u);
  EXPECT_EQ(renderer_->tag(), "Renderer");
  EXPECT_EQ(renderer_->frameCoords()->flip(), 2u);
  EXPECT_EQ(renderer_->superView(), appView_);
  // The first layout is reported once the renderer is the view's delegate.
  ASSERT_EQ(delegate_->sizes.size(), 1u);
  EXPECT_EQ(delegate_->sizes[0].height, 240);
}

TEST_F(ZyCViewVideoRendererTest, RenderRectFitsOrFillsTheImage) {
  struct Case {
    uint64_t fill;
    double vw, vh;
    CGRect rect;
  } const kCases[] = {
      {1, 320, 480, zy_shim::CGRectMake(0, 120, 320, 240)},
      {0, 320, 480, zy_shim::CGRectMake(-160, 0, 640, 480)},
      {2, 320, 480, zy_shim::CGRectMake(-160, 0, 640, 480)},
      {1, 640, 240, zy_shim::CGRectMake(160, 0, 320, 240)},
      {1, 0, 0, CGRect()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fill * 10000 + c.vw);
    config_ = std::make_shared<ZyCVideoRenderConfig>();
    config_->fillMode = c.fill;
    appView_->setFrame(zy_shim::CGRectMake(0, 0, c.vw, c.vh));
    Make();
    Draw(SolidFrame(640, 480, 0, 0, 255));
    const CGRect r = renderer_->renderRect();
    EXPECT_EQ(r.origin.x, c.rect.origin.x);
    EXPECT_EQ(r.origin.y, c.rect.origin.y);
    EXPECT_EQ(r.size.width, c.rect.size.width);
    EXPECT_EQ(r.size.height, c.rect.size.height);
    if (c.vw == 0) {
      EXPECT_FALSE(renderer_->convertPointToVideoFrame({1, 1}, false));
    }
    renderer_.reset();
    Settle();
  }
}

TEST_F(ZyCViewVideoRendererTest, ViewPointsBecomeCameraPoints) {
  struct Case {
    uint64_t rotation;
    uint64_t mirror;
    bool front;
    CGPoint point;
    CGPoint expected;
  } const kCases[] = {
      {0, 0, false, {160, 120}, {0.5, 0.5}},
      {0, 0, false, {80, 60}, {0.25, 0.75}},
      {0, 0, true, {80, 60}, {0.25, 0.25}},
      {1, 0, false, {80, 60}, {0.75, 0.75}},
      {1, 0, true, {80, 60}, {0.75, 0.25}},
      {2, 0, false, {80, 60}, {0.75, 0.25}},
      {3, 0, false, {80, 60}, {0.25, 0.25}},
      {3, 0, true, {80, 60}, {0.25, 0.75}},
      {0, 1, false, {80, 60}, {0.25, 0.25}},
      {0, 2, true, {80, 60}, {0.25, 0.75}},
      // Outside the video: clamped to its edges.
      {0, 0, false, {-50, 400}, {1, 1}},
  };
  Make();
  Draw(SolidFrame(320, 240, 0, 0, 255));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rotation * 100 + c.mirror * 10 + c.front);
    config_->rotation = c.rotation;
    config_->mirrorMode = c.mirror;
    std::optional<CGPoint> p =
        renderer_->convertPointToVideoFrame(c.point, c.front);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, c.expected.x, 1e-9);
    EXPECT_NEAR(p->y, c.expected.y, 1e-9);
  }
}

TEST_F(ZyCViewVideoRendererTest, FifthWaitingFrameDiscardsTheFourBeforeIt) {
  auto warnings = std::make_shared<WarningCounter>();
  ZyCVideoLogger::sharedInstance()->setDelegate(warnings);
  Make();
  std::vector<uint32_t> passed;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The queue is busy while the five arrive from this thread.
  queue_->forceAsync([released] { released.wait(); });
  // Like a decoder, this thread keeps no frame it handed on.
  for (int i = 0; i < 5; ++i) {
    auto frame = SolidFrame(320, 240, 0, 0, static_cast<uint8_t>(50 * i));
    frame->setPts(static_cast<uint32_t>(i));
    renderer_->processVideoFrame(
        std::move(frame), [&](std::shared_ptr<ZyCVideoFrame> out, ZyCErrorRef) {
          passed.push_back(out->pts());
        });
  }
  release.set_value();
  Settle();
  ZyCVideoLogger::sharedInstance()->setDelegate({});
  EXPECT_EQ(passed, (std::vector<uint32_t>{4}));
  EXPECT_EQ(renderer_->framesDroppedFromBacklog(), 4);
  EXPECT_EQ(warnings->backlogWarnings.load(), 1);
  EXPECT_EQ(Shown(160, 120)[0], 200);
}

TEST_F(ZyCViewVideoRendererTest, PixelBuffersAreDrawnAtMost120TimesASecond) {
  Make();
  struct Step {
    int afterMs;
    bool drawn;
  } const kSteps[] = {{0, true}, {5, false}, {3, false}, {1, true}, {8, false}};
  uint8_t red = 10;
  int lastDrawn = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.afterMs);
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(s.afterMs));
    auto frame = SolidFrame(320, 240, 0, 0, red);
    bool passed = false;
    queue_->runSync([&] {
      renderer_->processVideoFrame(frame, [&](std::shared_ptr<ZyCVideoFrame>,
                                              ZyCErrorRef) { passed = true; });
    });
    Settle();
    EXPECT_EQ(passed, s.drawn);
    if (s.drawn)
      lastDrawn = red;
    EXPECT_EQ(Shown(10, 10)[0], lastDrawn);
    red += 40;
  }
  EXPECT_EQ(renderer_->framesDroppedByRate(), 3);
}

TEST_F(ZyCViewVideoRendererTest, StopClearsOnlyWhenAsked) {
  config_->backgroundColor = 0x00FF00FF;
  Make();
  renderer_->start();
  ASSERT_TRUE(Draw(SolidFrame(320, 240, 0, 0, 255)));
  EXPECT_EQ(Shown(160, 120), (std::vector<int>{255, 0, 0, 255}));
  renderer_->stop(false);
  Settle();
  EXPECT_EQ(Shown(160, 120), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_FALSE(View()->isHidden());
  renderer_->stop(true);
  Settle();
  EXPECT_EQ(Shown(160, 120), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_TRUE(View()->isHidden());
  renderer_->start();
  Settle();
  EXPECT_FALSE(View()->isHidden());
}

TEST_F(ZyCViewVideoRendererTest, FitLeavesTheBackgroundAndSizeChangeRedraws) {
  config_->fillMode = 1;
  config_->backgroundColor = 0x0000FFFF;
  Make();
  ASSERT_TRUE(Draw(SolidFrame(160, 240, 0, 255, 0)));
  ASSERT_EQ(ShownSize().width, 320);
  EXPECT_EQ(Shown(160, 120), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(Shown(20, 120), (std::vector<int>{0, 0, 255, 255}));
  // The app's view grows: the render view follows and the last frame is
  // drawn again at the new size.
  appView_->setFrame(zy_shim::CGRectMake(0, 0, 480, 240));
  Settle();
  EXPECT_EQ(ShownSize().width, 480);
  EXPECT_EQ(Shown(240, 120), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(Shown(100, 120), (std::vector<int>{0, 0, 255, 255}));
  ASSERT_EQ(delegate_->sizes.size(), 2u);
  EXPECT_EQ(delegate_->sizes[1].width, 480);
}

TEST_F(ZyCViewVideoRendererTest, SnapshotHoldsExactlyTheFittedVideo) {
  struct Case {
    uint64_t fill;
    uint64_t rotation;
    double w, h;
  } const kCases[] = {{1, 0, 320, 160}, {2, 0, 320, 160}, {0, 0, 320, 240}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fill);
    config_ = std::make_shared<ZyCVideoRenderConfig>();
    config_->fillMode = c.fill;
    config_->backgroundColor = 0x0000FFFF;
    Make();
    ASSERT_TRUE(Draw(SolidFrame(320, 160, 0, 0, 255)));
    std::shared_ptr<zy_shim::UIImage> image;
    bool called = false;
    renderer_->snapshotOnComplete([&](std::shared_ptr<zy_shim::UIImage> i) {
      image = i;
      called = true;
    });
    Settle();
    ASSERT_TRUE(called);
    ASSERT_TRUE(image);
    const size_t w = zy_shim::CGImageGetWidth(image->CGImage());
    const size_t h = zy_shim::CGImageGetHeight(image->CGImage());
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // Fitted: every pixel is video (red); fill 0 also shows the bars of
    // this frame's fill mode drawing.
    size_t red = 0;
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        uint8_t rgba[4];
        zy_shim::CGImageShimReadRGBA(image->CGImage(), x, y, rgba);
        red += rgba[0] == 255 && rgba[2] == 0;
      }
    }
    if (c.fill != 0) {
      EXPECT_EQ(red, w * h);
    }
    renderer_.reset();
    Settle();
  }
}

TEST_F(ZyCViewVideoRendererTest, NoViewGivesNoSnapshotAndPassesFramesOn) {
  appView_.reset();
  config_->fillMode = 1;
  Make();
  // Without an app view there still is a render view (of zero size), which
  // draws nothing.
  auto frame = SolidFrame(320, 240, 0, 0, 255);
  EXPECT_TRUE(Draw(frame));
  EXPECT_EQ(renderer_->renderRect().size.width, 0);
  EXPECT_FALSE(renderer_->convertPointToVideoFrame({1, 1}, true));
  bool called = false;
  renderer_->snapshotOnComplete([&](std::shared_ptr<zy_shim::UIImage> image) {
    EXPECT_FALSE(image);
    called = true;
  });
  Settle();
  EXPECT_TRUE(called);
}

TEST_F(ZyCViewVideoRendererTest, TextureFramesGoOnAtOnceAndAreDrawn) {
  config_->backgroundColor = 0x0000FFFF;
  Make();
  std::shared_ptr<ZyCGlFrameBuffer> fb;
  RunGl([&] {
    fb = std::make_shared<ZyCGlFrameBuffer>(context_);
    fb->setSize({160, 120});
    fb->activate();
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
  });
  auto frame = ZyCVideoFrame::initWithFrameBuffer(fb, 3);
  // No rate gate for textures: two at the same moment both go on.
  int passed = 0;
  queue_->runSync([&] {
    for (int i = 0; i < 2; ++i) {
      renderer_->processVideoFrame(frame, [&](std::shared_ptr<ZyCVideoFrame>,
                                              ZyCErrorRef) { ++passed; });
    }
  });
  Settle();
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(Shown(160, 120), (std::vector<int>{255, 255, 0, 255}));
  RunGl([&] { fb.reset(); });
}

TEST_F(ZyCViewVideoRendererTest, TapPinchAndFocusMark) {
  Make();
  View()->tapRecognizer()->InjectState(zy_shim::UIGestureRecognizerStateEnded,
                                       {12, 34});
  auto* pinch = View()->pinchRecognizer().get();
  pinch->InjectPinch(zy_shim::UIGestureRecognizerStateBegan, 1.1);
  pinch->InjectPinch(zy_shim::UIGestureRecognizerStateChanged, 1.1);
  pinch->InjectPinch(zy_shim::UIGestureRecognizerStateChanged, 1.1);
  Settle();
  ASSERT_EQ(delegate_->touches.size(), 1u);
  EXPECT_EQ(delegate_->touches[0].x, 12);
  EXPECT_EQ(delegate_->touches[0].y, 34);
  // Each report is the change since the previous one, not the total.
  ASSERT_EQ(delegate_->pinches.size(), 3u);
  for (double s : delegate_->pinches)
    EXPECT_NEAR(s, 1.1, 1e-9);

  renderer_->showFocusViewAtPoint({100, 80});
  Settle();
  ASSERT_TRUE(View()->focusSquareView());
  EXPECT_EQ(zy_shim::UIViewDescribeTree(*View()->focusSquareView()),
            "ZyCCameraFocusSquareView frame=25,5,150,150 background=0,0,0,0 "
            "border=1/255,164.985,0,1 scaling=0.5 "
            "ticks=0,75-7.5,75;75,0-75,7.5;150,75-142.5,75;75,150-75,142.5 "
            "animation=zoomAndFadeGroup(transform.scale 1->0.5 at 0 for 0.2; "
            "opacity 1->0 at 0.2 for 2; 2.2s kept)\n");
}

TEST_F(ZyCViewVideoRendererTest, GlDrawsMatchTheCpuConversion) {
  struct Case {
    zy_shim::OSType type;
  } const kCases[] = {
      {zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
      {zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange},
      {zy_shim::kCVPixelFormatType_32BGRA},
  };
  config_->fillMode = 2;
  Make();
  const size_t w = 320, h = 240;
  // A picture with detail in both directions: luma ramps with steps,
  // chroma smooth (the GPU interpolates chroma, the CPU repeats it).
  std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
  for (size_t r = 0; r < h; ++r) {
    for (size_t c = 0; c < w; ++c)
      y[r * w + c] = static_cast<uint8_t>(16 + (c * 200 / w + r / 4) % 220);
  }
  for (size_t r = 0; r < h / 2; ++r) {
    for (size_t c = 0; c < w / 2; ++c) {
      u[r * w / 2 + c] = static_cast<uint8_t>(64 + r);
      v[r * w / 2 + c] = static_cast<uint8_t>(200 - c / 2);
    }
  }
  // Both layouts sized once and filled in place: g++ 12 at -O3 cannot see
  // the bounds of a vector grown by insert and warns of a write past them.
  std::vector<uint8_t> nv12(y.size() + 2 * u.size());
  std::copy(y.begin(), y.end(), nv12.begin());
  for (size_t i = 0; i < u.size(); ++i) {
    nv12[y.size() + 2 * i] = u[i];
    nv12[y.size() + 2 * i + 1] = v[i];
  }
  std::vector<uint8_t> i420(y.size() + u.size() + v.size());
  std::copy(v.begin(), v.end(),
            std::copy(u.begin(), u.end(),
                      std::copy(y.begin(), y.end(), i420.begin())));
  CVPixelBufferRef nv = testing_gl::MakeBuffer(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, w, h, nv12);
  // The CPU oracle: NV12 to BGRA.
  CVPixelBufferRef oracle = ZyCVideoUtils::createPixelBufferWithFormat(
      ZyEVideoFormatBGRA, ZyCSize{double(w), double(h)});
  ZyCVideoUtils::copyPixelBuffer(nv, oracle);
  zy_shim::CVPixelBufferLockBaseAddress(oracle,
                                        zy_shim::kCVPixelBufferLock_ReadOnly);
  std::vector<uint8_t> bgra(w * h * 4);
  for (size_t r = 0; r < h; ++r) {
    for (size_t c = 0; c < w; ++c) {
      std::vector<uint8_t> p = testing_gl::BgraAt(oracle, c, r);
      std::copy(p.begin(), p.end(), bgra.begin() + (r * w + c) * 4);
    }
  }
  zy_shim::CVPixelBufferUnlockBaseAddress(oracle,
                                          zy_shim::kCVPixelBufferLock_ReadOnly);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    const std::vector<uint8_t>& packed =
        c.type == zy_shim::kCVPixelFormatType_32BGRA
            ? bgra
            : (c.type == zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange
                   ? i420
                   : nv12);
    ASSERT_TRUE(Draw(FrameOf(testing_gl::MakeBuffer(c.type, w, h, packed))));
    std::vector<uint8_t> shown;
    size_t sw = 0, sh = 0;
    ASSERT_TRUE(View()->eaglLayer()->CopyPresentedImage(&shown, &sw, &sh));
    ASSERT_EQ(sw, w);
    ASSERT_EQ(sh, h);
    int worst = 0;
    for (size_t r = 2; r < h - 2; ++r) {
      for (size_t col = 2; col < w - 2; ++col) {
        const uint8_t* p = &shown[(r * w + col) * 4];
        const uint8_t* o = &bgra[(r * w + col) * 4];
        worst = std::max(worst, abs(p[0] - o[2]));
        worst = std::max(worst, abs(p[1] - o[1]));
        worst = std::max(worst, abs(p[2] - o[0]));
      }
    }
    EXPECT_LE(worst, 2);
  }
  zy_shim::CVPixelBufferRelease(nv);
  zy_shim::CVPixelBufferRelease(oracle);
}

}  // namespace
}  // namespace mavel
