#include "video/mac/Preprocess/zyc_yuv_to_rgb_filter.h"

#include <utility>

#include "video/mac/Utils/Image/zyc_image_utils.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

// static
std::shared_ptr<ZyCYuvToRgbFilter> ZyCYuvToRgbFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context) {
  if (!context)
    return nullptr;
  std::shared_ptr<ZyCYuvToRgbFilter> filter(
      new ZyCYuvToRgbFilter(std::move(context)));
  // Made here, not by the queued task, so that the owner may set them from
  // its thread before the first frame.
  filter->frameCoords();
  std::weak_ptr<ZyCYuvToRgbFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCYuvToRgbFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCYuvToRgbFilter::ZyCYuvToRgbFilter(std::shared_ptr<ZyIGlContext> context)
    : context_(std::move(context)) {}

ZyCYuvToRgbFilter::~ZyCYuvToRgbFilter() {
  // Released on the GL queue with the context current.
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer = std::move(frameBuffer_);
  std::shared_ptr<ZyCFramebufferDrawer> drawer = std::move(framebufferDrawer_);
  if (!frameBuffer && !drawer)
    return;
  context_->runGlCommands([frameBuffer, drawer]() mutable {
    frameBuffer.reset();
    drawer.reset();
  });
}

bool ZyCYuvToRgbFilter::createGlObjectsIfNeeded() {
  if (!frameBuffer_)
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
  if (!framebufferDrawer_) {
    framebufferDrawer_ = std::make_unique<ZyCFramebufferDrawer>(
        context_, frameCoords(), ZyEVideoFormatNV12FullRange);
  }
  return frameBuffer_ && framebufferDrawer_;
}

void ZyCYuvToRgbFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  // A result without a frame (a custom step that gave nothing) ends here.
  if (!frame)
    return;
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  if (frame->type() == ZyEVideoFrameTypeTexture && texture) {
    std::shared_ptr<ZyCGlFrameBuffer> owner = texture->frameBuffer();
    if (owner && owner->texture() == texture->texture()) {
      if (onComplete)
        onComplete(frame, nullptr);
      return;
    }
  }
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  coords->setOrientation(frame->orientation());
  coords->setInputSize({static_cast<double>(frame->width()),
                        static_cast<double>(frame->height())});
  const ZyCSize out =
      outputSizeFromInputSize({static_cast<double>(frame->width()),
                               static_cast<double>(frame->height())});
  coords->setOutputSize({out.width, out.height});

  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  context_->runGlCommands([weak, frame, onComplete] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    std::shared_ptr<ZyCVideoFrame> output =
        static_cast<ZyCYuvToRgbFilter*>(strong.get())->draw(frame);
    if (output && onComplete)
      onComplete(output, nullptr);
  });
}

std::shared_ptr<ZyCVideoFrame> ZyCYuvToRgbFilter::draw(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!createGlObjectsIfNeeded())
    return nullptr;
  const zy_shim::CGSize size = frameCoords()->outputSize();
  if (!(size.width >= 1 && size.height >= 1))
    return nullptr;
  frameBuffer_->setSize(size);
  frameBuffer_->activate();
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  bool drawn = false;
  if (frame->type() == ZyEVideoFrameTypeTexture && texture) {
    drawn = framebufferDrawer_->drawTexture(
        texture->texture(), static_cast<double>(texture->width()),
        static_cast<double>(texture->height()));
  } else if (frame->pixelBuffer()) {
    drawn = framebufferDrawer_->drawPixelBuffer(frame->pixelBuffer());
  }
  if (!drawn)
    return nullptr;
  zy_shim::glFlush();
  std::shared_ptr<ZyCVideoFrame> output =
      ZyCVideoFrame::initWithFrameBuffer(frameBuffer_, frame->pts());
  if (!output)
    return nullptr;
  output->setMetaData(frame->metaData());
  // The draw applied the orientation's turn; its mirror survives.
  output->setOrientation(
      ZyCImageUtils::isMirrored(static_cast<int>(frame->orientation())) ? 2
                                                                        : 1);
  return output;
}

}  // namespace mavel
