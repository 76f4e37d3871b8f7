#include "video/mac/Render/zyc_view_video_renderer.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/zyc_video_render_view_factory.h"

namespace mavel {

using zy_shim::CGPoint;
using zy_shim::CGRect;
using zy_shim::CGSize;

namespace {

// More than this many waiting frames: the backlog is discarded.
constexpr size_t kMaxWaitingFrames = 3;

}  // namespace

// static
std::shared_ptr<ZyCViewVideoRenderer> ZyCViewVideoRenderer::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config,
    std::shared_ptr<zy_shim::UIView> view,
    const mav_base::TickClock* clock) {
  if (!config)
    config = std::make_shared<ZyCVideoRenderConfig>();
  std::shared_ptr<ZyCViewVideoRenderer> renderer(
      new ZyCViewVideoRenderer(std::move(queue), std::move(context),
                               std::move(config), std::move(view), clock));
  renderer->setUp();
  return renderer;
}

ZyCViewVideoRenderer::ZyCViewVideoRenderer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config,
    std::shared_ptr<zy_shim::UIView> view,
    const mav_base::TickClock* clock)
    : queue_(std::move(queue)),
      context_(context),
      refContext_(std::move(context)),
      config_(std::move(config)),
      superView_(view),
      frameCoords_(std::make_shared<ZyCVideoFrameCoords>()),
      drawOperation_(
          ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
              {kDrawInterval},
              clock)),
      dispatcher_(std::make_shared<ZyCDroppableDispatcher>()) {
  setTag("Renderer");
  frameCoords_->setFlip(2);
}

void ZyCViewVideoRenderer::setUp() {
  gSensor_ = ZyCGSensor::initWithQueue(queue_);
  gSensor_->setDelegate(std::static_pointer_cast<ZyCGSensorDelegate>(
      std::static_pointer_cast<ZyCViewVideoRenderer>(shared_from_this())));
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  std::shared_ptr<zy_shim::UIView> app = superView_.lock();
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, app] {
    auto self = weak.lock();
    if (!self)
      return;
    ZyCiOSVideoRenderView::registerWithFactory();
    std::shared_ptr<zy_shim::UIView> view =
        ZyCVideoRenderViewFactory::createRenderViewWithQueue(self->queue_,
                                                             self->context_);
    auto face = std::dynamic_pointer_cast<ZyIVideoRenderViewInterface>(view);
    if (!face)
      return;
    // The delegate first: embedding lays the view out at once, and its
    // first size goes to the delegate.
    face->setRenderDelegate(
        std::static_pointer_cast<ZyIVideoRenderViewDelegate>(self));
    face->embedViewIn(app);
    {
      mav_base::AutoLock hold(self->viewLock_);
      self->renderView_ = view;
    }
    self->onQueue([face](ZyCViewVideoRenderer* r) {
      face->setBackgroundColorNumber(r->config_->backgroundColor);
    });
  });
  if (context_) {
    context_->runGlCommands([weak] {
      if (auto self = weak.lock()) {
        self->applyConfigs();
        self->createGlObjectsIfNeeded();
      }
    });
  }
}

ZyCViewVideoRenderer::~ZyCViewVideoRenderer() {
  std::shared_ptr<zy_shim::UIView> view;
  {
    mav_base::AutoLock hold(viewLock_);
    view = std::move(renderView_);
  }
  if (view) {
    ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync(
        [view] { view->removeFromSuperview(); });
  }
  if (context_ && drawer_) {
    context_->runGlCommands(
        [drawer = std::move(drawer_)]() mutable { drawer.reset(); });
  }
}

std::weak_ptr<ZyCViewVideoRenderer> ZyCViewVideoRenderer::weakSelf() {
  return std::static_pointer_cast<ZyCViewVideoRenderer>(shared_from_this());
}

void ZyCViewVideoRenderer::onQueue(
    std::function<void(ZyCViewVideoRenderer*)> task) {
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  queue_->runOnQueueOrAsync([weak, task = std::move(task)] {
    if (auto self = weak.lock())
      task(self.get());
  });
}

std::shared_ptr<ZyIVideoRenderViewInterface> ZyCViewVideoRenderer::renderView()
    const {
  mav_base::AutoLock hold(viewLock_);
  return std::dynamic_pointer_cast<ZyIVideoRenderViewInterface>(renderView_);
}

std::shared_ptr<zy_shim::UIView> ZyCViewVideoRenderer::renderUIView() const {
  mav_base::AutoLock hold(viewLock_);
  return renderView_;
}

void ZyCViewVideoRenderer::applyConfigs() {
  frameCoords_->setFillMode(config_->fillMode);
  frameCoords_->setRotation(config_->rotation);
  frameCoords_->setMirrorMode(config_->mirrorMode);
  gSensor_->setRotation(config_->rotation);
  gSensor_->setGSensorMode(config_->gSensorMode);
  gSensor_->setHomeOrientation(
      convertHomeOrientation(config_->homeOrientation));
}

bool ZyCViewVideoRenderer::createGlObjectsIfNeeded() {
  if (!drawer_ && context_) {
    drawer_ = std::make_shared<ZyCFramebufferDrawer>(context_, frameCoords_,
                                                     ZyEVideoFormatBGRA);
  }
  return drawer_ != nullptr;
}

void ZyCViewVideoRenderer::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  dispatcher_->dispatchObject<ZyCVideoFrame>(
      frame,
      [dropped = droppedBacklogShared_](size_t pending) {
        const bool drop = pending > kMaxWaitingFrames;
        if (drop) {
          *dropped += static_cast<int64_t>(pending);
          ZyCVideoLogger::sharedInstance()->logAtLevel(
              3, "[VideoRender]Cached too many frames after hardware decoding");
        }
        return drop;
      },
      [weak, onComplete](const std::shared_ptr<ZyCVideoFrame>& f) {
        if (auto self = weak.lock())
          self->drawVideoFrame(f, onComplete);
      },
      queue_.get());
}

void ZyCViewVideoRenderer::updateFrameCoordWithMetaData(
    const video::RenderMetaData& render) {
  frameCoords_->setPreorderFlip(true);
  frameCoords_->setOutputTransformVerticalFlip(true);
  frameCoords_->setFlip(static_cast<uint64_t>(render.horizontal_flip) +
                        (render.vertical_flip ? 2 : 0));
  frameCoords_->setRotation(
      static_cast<uint64_t>(convertAngleToRotation(render.rotation)));
}

void ZyCViewVideoRenderer::drawVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  queue_->assertInQueue();
  if (!frame)
    return;
  if (std::shared_ptr<video::PixelFrameMetaData> meta = frame->metaData()) {
    if (meta->render)
      updateFrameCoordWithMetaData(*meta->render);
  }
  lastFrame_ = frame;
  if (!renderView() || !context_) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  if (frame->type() == ZyEVideoFrameTypeTexture) {
    refContext_->runGlCommands([] { glFlush(); });
    context_->runGlCommands([weak, frame] {
      if (auto self = weak.lock()) {
        self->frameCoords_->setOrientation(frame->orientation());
        self->drawTexture(frame);
      }
    });
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  // The gate runs this on its first use and then at most once a period; a
  // refused frame ends here.
  bool passed = false;
  drawOperation_([&](int64_t, double) {
    passed = true;
    context_->runGlCommands([weak, frame] {
      if (auto self = weak.lock())
        self->drawPixelBuffer(frame);
    });
    if (onComplete)
      onComplete(frame, nullptr);
  });
  if (!passed)
    ++droppedRate_;
}

void ZyCViewVideoRenderer::drawTexture(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyIVideoRenderViewInterface> view = renderView();
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  if (!texture || !view || !createGlObjectsIfNeeded() ||
      !view->prepareToRender()) {
    return;
  }
  drawer_->drawTexture(texture->texture(), static_cast<double>(frame->width()),
                       static_cast<double>(frame->height()));
  view->render();
}

void ZyCViewVideoRenderer::drawPixelBuffer(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyIVideoRenderViewInterface> view = renderView();
  if (!frame->pixelBuffer() || !view || !createGlObjectsIfNeeded() ||
      !view->prepareToRender()) {
    return;
  }
  drawer_->drawPixelBuffer(frame->pixelBuffer());
  view->render();
}

void ZyCViewVideoRenderer::setMirrorMode(uint64_t mirrorMode) {
  onQueue([mirrorMode](ZyCViewVideoRenderer* r) {
    r->frameCoords_->setMirrorMode(mirrorMode);
  });
}

void ZyCViewVideoRenderer::setRotation(uint64_t rotation) {
  // The sensor adds its own reading and reports the effective rotation.
  onQueue([rotation](ZyCViewVideoRenderer* r) {
    r->gSensor_->setRotation(rotation);
  });
}

void ZyCViewVideoRenderer::setFillMode(uint64_t fillMode) {
  onQueue([fillMode](ZyCViewVideoRenderer* r) {
    r->frameCoords_->setFillMode(fillMode);
  });
}

void ZyCViewVideoRenderer::setBackgroundColor(uint32_t color) {
  onQueue([color](ZyCViewVideoRenderer* r) {
    if (auto view = r->renderView())
      view->setBackgroundColorNumber(color);
  });
}

void ZyCViewVideoRenderer::setGSensorMode(uint64_t mode,
                                          int32_t homeOrientation) {
  onQueue([mode, homeOrientation](ZyCViewVideoRenderer* r) {
    r->gSensor_->setGSensorMode(mode);
    r->gSensor_->setHomeOrientation(convertHomeOrientation(homeOrientation));
  });
}

void ZyCViewVideoRenderer::gSensorOnChangeRenderRotation(
    ZyCGSensor* sensor,
    uint64_t rotation,
    bool isViewInLandscape) {
  queue_->assertInQueue();
  frameCoords_->setRotation(rotation);
  frameCoords_->setViewInLandscape(isViewInLandscape);
}

void ZyCViewVideoRenderer::start() {
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak] {
    if (auto self = weak.lock()) {
      if (auto view = self->renderUIView())
        view->setHidden(false);
    }
  });
}

void ZyCViewVideoRenderer::stop(bool clear) {
  if (!clear)
    return;
  clearScreen();
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak] {
    if (auto self = weak.lock()) {
      if (auto view = self->renderUIView())
        view->setHidden(true);
    }
  });
}

void ZyCViewVideoRenderer::clearScreen() {
  if (!context_)
    return;
  std::weak_ptr<ZyCViewVideoRenderer> weak = weakSelf();
  context_->runGlCommands([weak] {
    auto self = weak.lock();
    if (!self)
      return;
    std::shared_ptr<ZyIVideoRenderViewInterface> view = self->renderView();
    if (view && view->prepareToRender())
      view->render();
  });
}

void ZyCViewVideoRenderer::clearRenderTask() {
  queue_->assertInQueue();
  if (context_)
    context_->runGlCommands([] { glFlush(); });
}

bool ZyCViewVideoRenderer::geometry(double* iw,
                                    double* ih,
                                    double* vw,
                                    double* vh,
                                    double* s) {
  std::shared_ptr<ZyIVideoRenderViewInterface> view = renderView();
  if (!drawer_ || !view)
    return false;
  const ZyCSize image = drawer_->imageSize();
  const CGSize size = view->viewSize();
  *iw = image.width;
  *ih = image.height;
  *vw = size.width;
  *vh = size.height;
  if (*iw == 0 || *ih == 0 || *vw == 0 || *vh == 0)
    return false;
  *s = config_->fillMode == 1 ? std::min(*vw / *iw, *vh / *ih)
                              : std::max(*vw / *iw, *vh / *ih);
  return true;
}

CGRect ZyCViewVideoRenderer::renderRect() {
  CGRect rect;
  queue_->runSync([&] {
    double iw, ih, vw, vh, s;
    if (!geometry(&iw, &ih, &vw, &vh, &s))
      return;
    rect = zy_shim::CGRectMake((vw - iw * s) / 2, (vh - ih * s) / 2, iw * s,
                               ih * s);
  });
  return rect;
}

std::optional<CGPoint> ZyCViewVideoRenderer::convertPointToVideoFrame(
    CGPoint point,
    bool isFrontCamera) {
  std::optional<CGPoint> result;
  queue_->runSync([&] {
    double iw, ih, vw, vh, s;
    if (!geometry(&iw, &ih, &vw, &vh, &s))
      return;
    const double sw = iw * s;
    const double sh = ih * s;
    double nx = std::min(
        std::min(std::max(0.0, (sw - vw) / 2 + point.x), sw) / sw, 1.0);
    double ny = std::min(
        std::min(std::max(0.0, (sh - vh) / 2 + point.y), sh) / sh, 1.0);
    const uint64_t flip = frameCoords_->flip();
    if (flip == 2) {
      if (isFrontCamera)
        nx = 1 - nx;
    } else if (flip == 1) {
      ny = 1 - ny;
      if (isFrontCamera)
        nx = 1 - nx;
    }
    double a = 0;
    switch (config_->rotation) {
      case 0:
        a = 3 * M_PI / 2;
        break;
      case 1:
        a = isFrontCamera ? 0 : M_PI;
        break;
      case 2:
        a = M_PI / 2;
        break;
      case 3:
        a = isFrontCamera ? M_PI : 0;
        break;
      default:
        a = 0;
        break;
    }
    const double dx = nx - 0.5;
    const double dy = ny - 0.5;
    const double px = dx * cos(a) - dy * sin(a) + 0.5;
    double py = dx * sin(a) + dy * cos(a) + 0.5;
    if ((config_->mirrorMode == 1 && !isFrontCamera) ||
        (config_->mirrorMode == 2 && isFrontCamera)) {
      py = 1 - py;
    }
    result = CGPoint{px, py};
  });
  return result;
}

void ZyCViewVideoRenderer::snapshotOnComplete(SnapshotBlock onComplete) {
  onQueue([onComplete](ZyCViewVideoRenderer* r) {
    std::shared_ptr<ZyIVideoRenderViewInterface> view = r->renderView();
    if (!view) {
      if (onComplete)
        onComplete(nullptr);
      return;
    }
    const ZyCSize image = r->drawer_ ? r->drawer_->imageSize() : ZyCSize{};
    view->snapshotWithImageSize({image.width, image.height},
                                r->config_->fillMode, r->config_->rotation,
                                onComplete);
  });
}

void ZyCViewVideoRenderer::showFocusViewAtPoint(CGPoint point) {
  if (auto view = renderView())
    view->showFocusViewAtPoint(point);
}

std::shared_ptr<ZyILocalVideoRendererDelegate>
ZyCViewVideoRenderer::rendererDelegate() const {
  mav_base::AutoLock hold(delegateLock_);
  return rendererDelegate_.lock();
}

void ZyCViewVideoRenderer::setRendererDelegate(
    std::weak_ptr<ZyILocalVideoRendererDelegate> delegate) {
  mav_base::AutoLock hold(delegateLock_);
  rendererDelegate_ = std::move(delegate);
}

void ZyCViewVideoRenderer::renderViewOnSizeChange(
    ZyIVideoRenderViewInterface* view,
    CGSize size) {
  queue_->assertInQueue();
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      1, "RenderView size changed to {%g, %g}", size.width, size.height);
  frameCoords_->setOutputSize(size);
  if (lastFrame_)
    drawVideoFrame(lastFrame_, nullptr);
  if (auto d = rendererDelegate())
    d->videoRendererOnSizeChange(this, size);
}

void ZyCViewVideoRenderer::renderViewOnTouchPoint(
    ZyIVideoRenderViewInterface* view,
    CGPoint point) {
  onQueue([point](ZyCViewVideoRenderer* r) {
    if (auto d = r->rendererDelegate())
      d->videoRendererOnTouchPoint(r, point);
  });
}

void ZyCViewVideoRenderer::renderViewOnPinchScale(
    ZyIVideoRenderViewInterface* view,
    double scale) {
  onQueue([scale](ZyCViewVideoRenderer* r) {
    if (auto d = r->rendererDelegate())
      d->videoRendererOnPinchScale(r, scale);
  });
}

}  // namespace mavel
