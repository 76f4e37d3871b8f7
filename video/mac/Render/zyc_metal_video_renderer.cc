#include "video/mac/Render/zyc_metal_video_renderer.h"

#include <unistd.h>

#include <utility>

#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

using zy_shim::CGRect;
using zy_shim::CGSize;

namespace {

// Half a millisecond, at most 20 times: about 10 ms for the main thread.
constexpr useconds_t kMainThreadWaitStepUs = 500;
constexpr int kMainThreadWaitSteps = 20;

}  // namespace

ZyCMetalPixelTextureFrame::ZyCMetalPixelTextureFrame(
    std::shared_ptr<zy_shim::MTLTexture> texture)
    : texture_(std::move(texture)) {}

ZyCMetalPixelTextureFrame::~ZyCMetalPixelTextureFrame() = default;

int32_t ZyCMetalPixelTextureFrame::GetWidth() const {
  return texture_ ? static_cast<int32_t>(texture_->width()) : 0;
}

int32_t ZyCMetalPixelTextureFrame::GetHeight() const {
  return texture_ ? static_cast<int32_t>(texture_->height()) : 0;
}

// static
bool ZyCMetalVideoRenderer::isMetalAvailable() {
  return zy_shim::MTLCreateSystemDefaultDevice() != nullptr;
}

// static
zy_shim::UIViewContentMode ZyCMetalVideoRenderer::contentModeOfFillMode(
    uint64_t fillMode) {
  switch (fillMode) {
    case 2:
      return zy_shim::UIViewContentModeScaleToFill;
    case 1:
      return zy_shim::UIViewContentModeScaleAspectFit;
    default:
      return zy_shim::UIViewContentModeScaleAspectFill;
  }
}

// static
std::shared_ptr<ZyCMetalVideoRenderer> ZyCMetalVideoRenderer::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCMetalContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config,
    std::shared_ptr<zy_shim::UIView> view) {
  if (!context)
    context = ZyCMetalContext::create();
  if (!config)
    config = std::make_shared<ZyCVideoRenderConfig>();
  std::shared_ptr<ZyCMetalVideoRenderer> renderer(new ZyCMetalVideoRenderer(
      std::move(queue), std::move(context), std::move(config)));
  renderer->updateRenderView(std::move(view));
  // applyConfigs.
  renderer->fillMode_ = renderer->config_->fillMode;
  renderer->frameCoords()->setRotation(renderer->config_->rotation);
  renderer->frameCoords()->setMirrorMode(renderer->config_->mirrorMode);
  return renderer;
}

ZyCMetalVideoRenderer::ZyCMetalVideoRenderer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCMetalContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config)
    : queue_(std::move(queue)),
      mtlContext_(std::move(context)),
      config_(std::move(config)),
      render_(mtlContext_) {
  frameCoords()->setFlip(2);
}

ZyCMetalVideoRenderer::~ZyCMetalVideoRenderer() {
  std::shared_ptr<ZyCMTKView> view;
  {
    mav_base::AutoLock hold(viewLock_);
    view = std::move(renderView_);
  }
  if (view) {
    ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync(
        [view] { view->removeFromSuperview(); });
  }
}

std::shared_ptr<ZyCMTKView> ZyCMetalVideoRenderer::renderView() const {
  mav_base::AutoLock hold(viewLock_);
  return renderView_;
}

std::shared_ptr<zy_shim::UIView> ZyCMetalVideoRenderer::superView() const {
  mav_base::AutoLock hold(viewLock_);
  return superView_.lock();
}

std::shared_ptr<zy_shim::CAMetalDrawable> ZyCMetalVideoRenderer::lastDrawable()
    const {
  mav_base::AutoLock hold(viewLock_);
  return lastDrawable_;
}

void ZyCMetalVideoRenderer::updateRenderView(
    std::shared_ptr<zy_shim::UIView> view) {
  if (!view) {
    std::shared_ptr<ZyCMTKView> old;
    {
      mav_base::AutoLock hold(viewLock_);
      old = std::move(renderView_);
    }
    if (old) {
      ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync(
          [old] { old->removeFromSuperview(); });
    }
    return;
  }
  ++mainThreadTaskCount_;
  std::weak_ptr<ZyCMetalVideoRenderer> weak =
      std::static_pointer_cast<ZyCMetalVideoRenderer>(shared_from_this());
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, view] {
    auto self = weak.lock();
    if (!self)
      return;
    auto mtk = std::make_shared<ZyCMTKView>(view->bounds(),
                                            self->mtlContext_->device());
    mtk->setDelegate(std::static_pointer_cast<ZyCMTKViewDelegate>(self));
    mtk->setBackgroundColor(zy_shim::UIColor::clearColor());
    mtk->setClipsToBounds(true);
    mtk->setAutoresizingMask(zy_shim::UIViewAutoresizingFlexibleWidth |
                             zy_shim::UIViewAutoresizingFlexibleHeight);
    mtk->setContentMode(contentModeOfFillMode(self->fillMode_));
    std::shared_ptr<ZyCMTKView> old;
    {
      mav_base::AutoLock hold(self->viewLock_);
      self->superView_ = view;
      old = std::move(self->renderView_);
      self->renderView_ = mtk;
    }
    if (old)
      old->removeFromSuperview();
    view->addSubview(mtk);
    --self->mainThreadTaskCount_;
  });
}

void ZyCMetalVideoRenderer::applyRenderMetaData(
    const video::PixelFrameMetaData* meta) {
  if (!meta || !meta->render)
    return;
  ZyCVideoFrameCoords* coords = frameCoords();
  coords->setPreorderFlip(true);
  coords->setOutputTransformVerticalFlip(true);
  coords->setFlip(static_cast<uint64_t>(meta->render->horizontal_flip) +
                  (meta->render->vertical_flip ? 2 : 0));
  coords->setRotation(
      static_cast<uint64_t>(convertAngleToRotation(meta->render->rotation)));
}

void ZyCMetalVideoRenderer::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  std::shared_ptr<video::PixelFrameMetaData> meta = frame->metaData();
  if (meta && meta->render)
    applyRenderMetaData(meta.get());
  else
    frameCoords()->setOrientation(frame->orientation());
  if (frame->type() == ZyEVideoFrameTypeTexture) {
    if (frame->textureData())
      rgbTexture_ = frame->textureData()->metalTextue();
  } else {
    const ZyCSize size = ZyCVideoUtils::sizeOfPixelBuffer(frame->pixelBuffer());
    frameCoords()->setInputSize({size.width, size.height});
    render_.uploadPixelBuffer(frame->pixelBuffer());
  }
  frameCoords()->setInputSize({static_cast<double>(frame->width()),
                               static_cast<double>(frame->height())});
  updateMetalDrawableSize();
  display();
  if (onComplete)
    onComplete(frame, nullptr);
}

bool ZyCMetalVideoRenderer::processNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  if (!frame)
    return false;
  mtlContext_->flush();
  std::shared_ptr<const video::PixelFrameMetaData> meta = frame->GetMetaData();
  applyRenderMetaData(meta.get());
  switch (frame->GetBufferType()) {
    case video::kBufferTypeByteBuffer:
      render_.uploadNativePixelFrame(frame);
      break;
    case video::kBufferTypeTextureMetal: {
      auto texture = std::dynamic_pointer_cast<ZyCMetalPixelTextureFrame>(
          frame->GetPixelTextureFrame());
      if (!texture)
        return false;
      rgbTexture_ = texture->texture();
      break;
    }
    case video::kBufferTypePixelBuffer: {
      {
        mav_base::AutoLock hold(pbLock_);
        pbFrame_ = frame;
      }
      render_.uploadPixelBuffer(
          static_cast<zy_shim::CVPixelBufferRef>(frame->GetCVPixelBuffer()));
      break;
    }
    default:
      return false;
  }
  if (!waitMainThreadTaskFinishIfNeed()) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4,
        "ZyCMetalVideoRenderer Waiting for the main thread timeout drop "
        "this frame");
    return false;
  }
  frameCoords()->setInputSize({static_cast<double>(frame->GetWidth()),
                               static_cast<double>(frame->GetHeight())});
  updateMetalDrawableSize();
  display();
  return true;
}

bool ZyCMetalVideoRenderer::waitMainThreadTaskFinishIfNeed() {
  if (mainThreadTaskCount_.load() == 0)
    return true;
  for (int i = 0; i < kMainThreadWaitSteps && mainThreadTaskCount_.load() > 0;
       ++i) {
    usleep(kMainThreadWaitStepUs);
  }
  return mainThreadTaskCount_.load() == 0;
}

void ZyCMetalVideoRenderer::updateMetalDrawableSize() {
  std::shared_ptr<ZyCMTKView> view = renderView();
  if (!view)
    return;
  CGSize size = frameCoords()->inputSize();
  const uint64_t rotation = frameCoords()->rotation();
  if (rotation == 1 || rotation == 3)
    std::swap(size.width, size.height);
  view->setDrawableSize(size);
}

void ZyCMetalVideoRenderer::display() {
  if (std::shared_ptr<ZyCMTKView> view = renderView())
    view->display();
}

void ZyCMetalVideoRenderer::drawInZyCMTKView(ZyCMTKView* view) {
  std::shared_ptr<zy_shim::CAMetalDrawable> drawable = view->currentDrawable();
  const zy_shim::MTLRenderPassDescriptor* pass = view->renderPassDescriptor();
  if (!drawable || !pass)
    return;
  {
    mav_base::AutoLock hold(viewLock_);
    lastDrawable_ = drawable;
  }
  if (requestClearView_) {
    std::shared_ptr<zy_shim::MTLCommandBuffer> buffer =
        mtlContext_->commandQueue()->commandBuffer();
    buffer->renderCommandEncoderWithDescriptor(*pass)->endEncoding();
    buffer->presentDrawable(drawable);
    buffer->commit();
    requestClearView_ = false;
    return;
  }
  renderTarget_.updateRenderPassDescriptor(pass);
  std::shared_ptr<zy_shim::MTLCommandBuffer> buffer;
  if (rgbTexture_) {
    buffer = render_.drawMetalTexture(std::move(rgbTexture_), &renderTarget_,
                                      &renderCoords_);
    rgbTexture_ = nullptr;
  } else {
    buffer = render_.drawToTarget(&renderTarget_, &renderCoords_);
    inflateSemaphore_.acquire();
    if (buffer) {
      std::shared_ptr<video::NativePixelFrame> held;
      {
        mav_base::AutoLock hold(pbLock_);
        held = std::move(pbFrame_);
      }
      std::weak_ptr<ZyCMetalVideoRenderer> weak =
          std::static_pointer_cast<ZyCMetalVideoRenderer>(shared_from_this());
      buffer->addCompletedHandler(
          [weak, held](zy_shim::MTLCommandBuffer*) mutable {
            held.reset();
            if (auto self = weak.lock())
              self->inflateSemaphore_.release();
          });
    } else {
      inflateSemaphore_.release();
    }
  }
  if (buffer) {
    buffer->presentDrawable(drawable);
    buffer->commit();
  }
}

void ZyCMetalVideoRenderer::stop(bool clear) {
  if (clear)
    clearScreen();
}

void ZyCMetalVideoRenderer::clearScreen() {
  requestClearView_ = true;
  display();
}

void ZyCMetalVideoRenderer::setFillMode(uint64_t fillMode) {
  if (fillMode == fillMode_)
    return;
  fillMode_ = fillMode;
  std::weak_ptr<ZyCMetalVideoRenderer> weak =
      std::static_pointer_cast<ZyCMetalVideoRenderer>(shared_from_this());
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, fillMode] {
    if (auto self = weak.lock()) {
      if (auto view = self->renderView())
        view->setContentMode(contentModeOfFillMode(fillMode));
    }
  });
}

void ZyCMetalVideoRenderer::setMirrorMode(uint64_t mirrorMode) {
  std::weak_ptr<ZyCMetalVideoRenderer> weak =
      std::static_pointer_cast<ZyCMetalVideoRenderer>(shared_from_this());
  queue_->runOnQueueOrAsync([weak, mirrorMode] {
    if (auto self = weak.lock())
      self->frameCoords()->setMirrorMode(mirrorMode);
  });
}

void ZyCMetalVideoRenderer::snapshotOnComplete(SnapshotBlock onComplete) {
  std::weak_ptr<ZyCMetalVideoRenderer> weak =
      std::static_pointer_cast<ZyCMetalVideoRenderer>(shared_from_this());
  ZyCDispatchQueue::mainQueue()->runOnQueueOrAsync([weak, onComplete] {
    auto self = weak.lock();
    std::shared_ptr<ZyCMTKView> view = self ? self->renderView() : nullptr;
    std::shared_ptr<zy_shim::CAMetalDrawable> drawable =
        self ? self->lastDrawable() : nullptr;
    if (!view || !drawable || !drawable->texture()) {
      if (onComplete)
        onComplete(nullptr);
      return;
    }
    // The view's hierarchy is what its last drawable shows: the image is
    // that drawable, opaque, at the screen's scale.
    const std::shared_ptr<zy_shim::MTLTexture>& t = drawable->texture();
    const size_t w = t->width();
    const size_t h = t->height();
    std::vector<uint8_t> bgra(w * h * 4);
    t->getBytes(bgra.data(), w * 4, zy_shim::MTLRegionMake2D(0, 0, w, h), 0);
    zy_shim::CGImageRef image = zy_shim::CGImageCreate(
        w, h, 8, 32, w * 4, zy_shim::CGColorSpaceCreateDeviceRGB(),
        zy_shim::kCGBitmapByteOrder32Little |
            zy_shim::kCGImageAlphaNoneSkipFirst,
        bgra.data());
    if (onComplete) {
      onComplete(zy_shim::UIImage::imageWithCGImage(
          image, zy_shim::UIScreenMainScreenScale()));
    }
  });
}

std::shared_ptr<ZyILocalVideoRendererDelegate>
ZyCMetalVideoRenderer::rendererDelegate() const {
  mav_base::AutoLock hold(delegateLock_);
  return rendererDelegate_.lock();
}

void ZyCMetalVideoRenderer::setRendererDelegate(
    std::weak_ptr<ZyILocalVideoRendererDelegate> delegate) {
  mav_base::AutoLock hold(delegateLock_);
  rendererDelegate_ = std::move(delegate);
}

}  // namespace mavel
