#include "video/mac/graphics/metal/zyc_mtk_view.h"

namespace mavel {

ZyCMTKView::ZyCMTKView(zy_shim::CGRect frame,
                       std::shared_ptr<zy_shim::MTLDevice> device)
    : zy_shim::UIView(frame), device_(std::move(device)) {
  setBackgroundColor(std::nullopt);
  scaleFactor_ = contentScaleFactor_;
  metalLayer_.setFramebufferOnly(true);
  drawableSize_ = bounds().size;
  metalLayer_.setDevice(device_);
  metalLayer_.setPixelFormat(zy_shim::MTLPixelFormatBGRA8Unorm);
}

const zy_shim::MTLRenderPassDescriptor* ZyCMTKView::renderPassDescriptor() {
  std::shared_ptr<zy_shim::CAMetalDrawable> drawable = currentDrawable();
  if (!drawable) {
    hasDescriptor_ = false;
    return nullptr;
  }
  if (!renderPassDescriptor_)
    renderPassDescriptor_ =
        std::make_unique<zy_shim::MTLRenderPassDescriptor>();
  zy_shim::MTLRenderPassColorAttachmentDescriptor& a =
      renderPassDescriptor_->colorAttachments[0];
  a.texture = drawable->texture();
  a.loadAction = zy_shim::MTLLoadActionClear;
  a.clearColor = zy_shim::MTLClearColorMake(0, 0, 0, 1);
  hasDescriptor_ = true;
  return renderPassDescriptor_.get();
}

std::shared_ptr<zy_shim::CAMetalDrawable> ZyCMTKView::currentDrawable() {
  if (!currentDrawable_)
    currentDrawable_ = metalLayer_.nextDrawable();
  return currentDrawable_;
}

void ZyCMTKView::display() {
  if (layerSizeDidUpdate_) {
    metalLayer_.setDrawableSize(
        {static_cast<size_t>(drawableSize_.width * scaleFactor_),
         static_cast<size_t>(drawableSize_.height * scaleFactor_), 1});
    layerSizeDidUpdate_ = false;
  }
  if (std::shared_ptr<ZyCMTKViewDelegate> delegate = delegate_.lock())
    delegate->drawInZyCMTKView(this);
  currentDrawable_.reset();
}

void ZyCMTKView::setDrawableSize(zy_shim::CGSize size) {
  if (size.width == drawableSize_.width && size.height == drawableSize_.height)
    return;
  drawableSize_ = size;
  layerSizeDidUpdate_ = true;
}

void ZyCMTKView::setContentScaleFactor(double scale) {
  contentScaleFactor_ = scale;
  layerSizeDidUpdate_ = true;
}

void ZyCMTKView::layoutSubviews() {
  layerSizeDidUpdate_ = true;
}

void ZyCMTKView::didMoveToWindow(double screenNativeScale) {
  setContentScaleFactor(screenNativeScale);
}

}  // namespace mavel
