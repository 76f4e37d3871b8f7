#include "video/mac/Render/zyc_ios_video_render_view.h"

#include <math.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "shims/dispatch/dispatch.h"
#include "video/mac/graphics/zyc_video_render_view_factory.h"

namespace mavel {

using zy_shim::CGPoint;
using zy_shim::CGRect;
using zy_shim::CGSize;

namespace {

const zy_shim::UIColor kFocusOrange{1.0, 0.647, 0.0, 1.0};

}  // namespace

// static
std::shared_ptr<ZyCCameraFocusSquareView>
ZyCCameraFocusSquareView::defaultFocusSquareView() {
  auto view = std::make_shared<ZyCCameraFocusSquareView>(
      zy_shim::CGRectMake(0, 0, 150, 150));
  view->setBackgroundColor(zy_shim::UIColor::clearColor());
  view->layer().borderWidth = 1;
  view->layer().borderColor = kFocusOrange;
  view->setAlpha(0);
  view->setScalingFactor(0.5);
  return view;
}

ZyCCameraFocusSquareView::ZyCCameraFocusSquareView(CGRect frame)
    : UIView(frame) {}

std::vector<ZyCCameraFocusSquareView::Line>
ZyCCameraFocusSquareView::tickMarks() const {
  const double w = frame().size.width;
  const double t = scalingFactor_ * w / 10;
  const double m = w / 2;
  return {{{0, m}, {t, m}},
          {{m, 0}, {m, t}},
          {{w, m}, {w - t, m}},
          {{m, w}, {m, w - t}}};
}

void ZyCCameraFocusSquareView::updatePoint(CGPoint point) {
  setCenter(point);
  setAlpha(1);
  AnimationGroup group;
  group.key = "zoomAndFadeGroup";
  group.scale = {"transform.scale", 1, scalingFactor_, 0, 0.2};
  group.opacity = {"opacity", 1, 0, 0.2, 2};
  group.duration = 2.2;
  group.removedOnCompletion = false;
  group.fillForwards = true;
  animation_ = group;
}

std::string ZyCCameraFocusSquareView::DescribeSelf() const {
  std::string out = UIView::DescribeSelf();
  out += " scaling=" + zy_shim::UIFormatNumber(scalingFactor_);
  out += " ticks=";
  bool first = true;
  for (const Line& l : tickMarks()) {
    if (!first)
      out += ";";
    first = false;
    out += zy_shim::UIFormatNumber(l.from.x) + "," +
           zy_shim::UIFormatNumber(l.from.y) + "-" +
           zy_shim::UIFormatNumber(l.to.x) + "," +
           zy_shim::UIFormatNumber(l.to.y);
  }
  if (animation_) {
    const AnimationGroup& g = *animation_;
    auto one = [](const Animation& a) {
      return a.keyPath + " " + zy_shim::UIFormatNumber(a.from) + "->" +
             zy_shim::UIFormatNumber(a.to) + " at " +
             zy_shim::UIFormatNumber(a.beginTime) + " for " +
             zy_shim::UIFormatNumber(a.duration);
    };
    out += " animation=" + g.key + "(" + one(g.scale) + "; " + one(g.opacity) +
           "; " + zy_shim::UIFormatNumber(g.duration) + "s" +
           (g.fillForwards && !g.removedOnCompletion ? " kept" : "") + ")";
  }
  return out;
}

// static
std::shared_ptr<ZyCiOSVideoRenderView> ZyCiOSVideoRenderView::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context) {
  auto view = std::make_shared<ZyCiOSVideoRenderView>(std::move(queue),
                                                      std::move(context));
  std::weak_ptr<ZyCiOSVideoRenderView> weak = view;
  view->tap_ = std::make_shared<zy_shim::UITapGestureRecognizer>(
      [weak](zy_shim::UIGestureRecognizer* g) {
        if (auto self = weak.lock())
          self->onTap(g);
      });
  view->tap_->setCancelsTouchesInView(false);
  view->tap_->shouldRecognizeSimultaneously = [] { return true; };
  view->pinch_ = std::make_shared<zy_shim::UIPinchGestureRecognizer>(
      [weak](zy_shim::UIGestureRecognizer* g) {
        if (auto self = weak.lock())
          self->onPinch(g);
      });
  view->pinch_->shouldRecognizeSimultaneously = [] { return true; };
  view->addGestureRecognizer(view->tap_);
  view->addGestureRecognizer(view->pinch_);
  return view;
}

// static
void ZyCiOSVideoRenderView::registerWithFactory() {
  ZyCVideoRenderViewFactory::setRenderViewMaker(
      [](std::shared_ptr<ZyCDispatchQueue> queue,
         std::shared_ptr<ZyIGlContext> context)
          -> std::shared_ptr<zy_shim::UIView> {
        return initWithQueue(std::move(queue), std::move(context));
      });
}

ZyCiOSVideoRenderView::ZyCiOSVideoRenderView(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context)
    : UIView(CGRect()),
      context_(std::move(context)),
      renderQueue_(std::move(queue)),
      eaglLayer_(std::make_shared<zy_shim::CAEAGLLayer>()) {
  eaglLayer_->setOpaque(false);
  eaglLayer_->setContentsScale(zy_shim::UIScreenMainScreenScale());
}

ZyCiOSVideoRenderView::~ZyCiOSVideoRenderView() {
  if (!context_ || (!frameBuffer_ && !renderBuffer_))
    return;
  // The names go with the GL queue, where the context is current.
  const GLuint fb = frameBuffer_;
  const GLuint rb = renderBuffer_;
  context_->runGlCommands([fb, rb] {
    if (fb)
      glDeleteFramebuffers(1, &fb);
    if (rb)
      glDeleteRenderbuffers(1, &rb);
  });
}

void ZyCiOSVideoRenderView::setFrame(CGRect frame) {
  eaglLayer_->setBounds(CGRect{{0, 0}, frame.size});
  UIView::setFrame(frame);
}

void ZyCiOSVideoRenderView::layoutSubviews() {
  const CGSize size = frame().size;
  renderQueue_->runSync([this, size] {
    if (size.width == viewSize_.width && size.height == viewSize_.height)
      return;
    viewSize_ = size;
    isGlObjectsInvalid_ = true;
    // This view outlives the queued block only while someone holds it.
    std::weak_ptr<ZyCiOSVideoRenderView> weak =
        std::static_pointer_cast<ZyCiOSVideoRenderView>(
            UIView::shared_from_this());
    if (context_) {
      context_->runGlCommands([weak] {
        if (auto self = weak.lock())
          self->createGlObjectsIfNeeded();
      });
    }
    if (auto d = renderDelegate())
      d->renderViewOnSizeChange(this, size);
  });
}

void ZyCiOSVideoRenderView::embedViewIn(
    const std::shared_ptr<zy_shim::UIView>& view) {
  setFrame(view ? view->bounds() : CGRect());
  if (view) {
    // At index 0: behind whatever the app shows over the video.
    auto self = UIView::shared_from_this();
    view->addSubview(self);
    view->sendSubviewToBack(self);
  }
  setAutoresizingMask(zy_shim::UIViewAutoresizingFlexibleWidth |
                      zy_shim::UIViewAutoresizingFlexibleHeight);
}

void ZyCiOSVideoRenderView::setBackgroundColorNumber(
    std::optional<uint32_t> color) {
  std::weak_ptr<ZyCiOSVideoRenderView> weak =
      std::static_pointer_cast<ZyCiOSVideoRenderView>(
          UIView::shared_from_this());
  renderQueue_->runOnQueueOrAsync([weak, color] {
    if (auto self = weak.lock())
      self->backColor_ = color;
  });
}

void ZyCiOSVideoRenderView::deleteGlObjects() {
  if (frameBuffer_)
    glDeleteFramebuffers(1, &frameBuffer_);
  if (renderBuffer_)
    glDeleteRenderbuffers(1, &renderBuffer_);
  frameBuffer_ = 0;
  renderBuffer_ = 0;
}

bool ZyCiOSVideoRenderView::createGlObjectsIfNeeded() {
  if (isGlObjectsInvalid_) {
    deleteGlObjects();
    isGlObjectsInvalid_ = false;
  }
  if (!frameBuffer_)
    glGenFramebuffers(1, &frameBuffer_);
  if (!renderBuffer_ && frameBuffer_) {
    glGenRenderbuffers(1, &renderBuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                              GL_RENDERBUFFER, renderBuffer_);
    if (!context_->context()->renderbufferStorage(GL_RENDERBUFFER,
                                                  eaglLayer_)) {
      // No size yet: made again at the next try.
      glDeleteRenderbuffers(1, &renderBuffer_);
      renderBuffer_ = 0;
    }
  }
  return frameBuffer_ && renderBuffer_;
}

bool ZyCiOSVideoRenderView::prepareToRender() {
  if (viewSize_.width == 0 || viewSize_.height == 0)
    return false;
  if (!createGlObjectsIfNeeded())
    return false;
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
  const double scale = eaglLayer_->contentsScale();
  glViewport(0, 0, static_cast<GLsizei>(viewSize_.width * scale),
             static_cast<GLsizei>(viewSize_.height * scale));
  if (backColor_) {
    const uint32_t c = *backColor_;
    glClearColor(static_cast<float>((c >> 24) & 0xFF) / 255.0f,
                 static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(c & 0xFF) / 255.0f);
  } else {
    glClearColor(0, 0, 0, 1);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

void ZyCiOSVideoRenderView::render() {
  glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_);
  context_->context()->presentRenderbuffer(GL_RENDERBUFFER);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ZyCiOSVideoRenderView::snapshotWithImageSize(CGSize imageSize,
                                                  uint64_t fillMode,
                                                  uint64_t rotation,
                                                  SnapshotBlock onComplete) {
  std::weak_ptr<ZyCiOSVideoRenderView> weak =
      std::static_pointer_cast<ZyCiOSVideoRenderView>(
          UIView::shared_from_this());
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, imageSize, fillMode,
                                                    rotation, onComplete] {
    auto self = weak.lock();
    if (!self) {
      if (onComplete)
        onComplete(nullptr);
      return;
    }
    CGSize image = imageSize;
    if (rotation == 1 || rotation == 3)
      std::swap(image.width, image.height);
    const CGSize view = self->bounds().size;
    CGSize size = view;
    CGPoint offset;
    if (fillMode != 0 && image.width > 0 && image.height > 0) {
      const double s =
          std::min(view.width / image.width, view.height / image.height);
      size = {image.width * s, image.height * s};
      offset = {-(view.width - size.width) / 2,
                -(view.height - size.height) / 2};
    }
    // An opaque context at the screen's scale, the view drawn into it at
    // the offset: the presented pixels of that part of the layer.
    const double scale = zy_shim::UIScreenMainScreenScale();
    const size_t w = static_cast<size_t>(size.width * scale);
    const size_t h = static_cast<size_t>(size.height * scale);
    std::vector<uint8_t> shown;
    size_t sw = 0;
    size_t sh = 0;
    if (w == 0 || h == 0 ||
        !self->eaglLayer_->CopyPresentedImage(&shown, &sw, &sh)) {
      if (onComplete)
        onComplete(nullptr);
      return;
    }
    const double layerScale = self->eaglLayer_->contentsScale();
    const double fx = -offset.x * layerScale;
    const double fy = -offset.y * layerScale;
    std::vector<uint8_t> out(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y) {
      const auto ly = static_cast<size_t>(fy + (y + 0.5) * layerScale / scale);
      for (size_t x = 0; x < w; ++x) {
        const auto lx =
            static_cast<size_t>(fx + (x + 0.5) * layerScale / scale);
        uint8_t* o = &out[(y * w + x) * 4];
        o[3] = 255;
        if (lx >= sw || ly >= sh)
          continue;
        const uint8_t* p = &shown[(ly * sw + lx) * 4];
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
      }
    }
    zy_shim::CGImageRef cg = zy_shim::CGImageCreate(
        w, h, 8, 32, w * 4, zy_shim::CGColorSpaceCreateDeviceRGB(),
        zy_shim::kCGImageAlphaNoneSkipLast, out.data());
    if (onComplete)
      onComplete(zy_shim::UIImage::imageWithCGImage(cg, scale));
  });
}

void ZyCiOSVideoRenderView::showFocusViewAtPoint(CGPoint point) {
  std::weak_ptr<ZyCiOSVideoRenderView> weak =
      std::static_pointer_cast<ZyCiOSVideoRenderView>(
          UIView::shared_from_this());
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, point] {
    auto self = weak.lock();
    if (!self)
      return;
    if (!self->focusSquareView_) {
      self->focusSquareView_ =
          ZyCCameraFocusSquareView::defaultFocusSquareView();
      self->addSubview(self->focusSquareView_);
    }
    self->focusSquareView_->updatePoint(point);
  });
}

std::shared_ptr<ZyIVideoRenderViewDelegate>
ZyCiOSVideoRenderView::renderDelegate() const {
  mav_base::AutoLock hold(delegateLock_);
  return renderDelegate_.lock();
}

void ZyCiOSVideoRenderView::setRenderDelegate(
    std::weak_ptr<ZyIVideoRenderViewDelegate> delegate) {
  mav_base::AutoLock hold(delegateLock_);
  renderDelegate_ = std::move(delegate);
}

void ZyCiOSVideoRenderView::onTap(zy_shim::UIGestureRecognizer* recognizer) {
  const CGPoint point = recognizer->locationInView(UIView::shared_from_this());
  if (auto d = renderDelegate())
    d->renderViewOnTouchPoint(this, point);
}

void ZyCiOSVideoRenderView::onPinch(zy_shim::UIGestureRecognizer* recognizer) {
  auto* pinch = static_cast<zy_shim::UIPinchGestureRecognizer*>(recognizer);
  if (auto d = renderDelegate())
    d->renderViewOnPinchScale(this, pinch->scale());
  // Each report is the change since the previous one.
  pinch->setScale(1);
}

}  // namespace mavel
