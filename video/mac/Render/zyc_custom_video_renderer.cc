#include "video/mac/Render/zyc_custom_video_renderer.h"

#include <utility>

#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

namespace {

std::optional<ZyCSize> OutputSizeOf(const ZyCVideoRenderConfig& config) {
  if (!config.outputSize)
    return std::nullopt;
  return ZyCSize{config.outputSize->width, config.outputSize->height};
}

}  // namespace

std::shared_ptr<ZyCCustomVideoRenderer> ZyCCustomVideoRenderer::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config,
    std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate) {
  if (!config)
    config = std::make_shared<ZyCVideoRenderConfig>();
  return std::shared_ptr<ZyCCustomVideoRenderer>(
      new ZyCCustomVideoRenderer(std::move(queue), std::move(context),
                                 std::move(config), std::move(delegate)));
}

ZyCCustomVideoRenderer::ZyCCustomVideoRenderer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoRenderConfig> config,
    std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate)
    : queue_(std::move(queue)),
      config_(std::move(config)),
      delegate_(std::move(delegate)),
      context_(std::move(context)),
      frameCoords_(std::make_shared<ZyCVideoFrameCoords>()) {
  frameCoords_->setRotation(config_->rotation);
  frameCoords_->setMirrorMode(config_->mirrorMode);
  if (config_->outputSize)
    frameCoords_->setOutputSize(*config_->outputSize);
  if (config_->customRenderBufferType != ZyEVideoRenderBufferTypeTexture &&
      context_) {
    rgbToYuvFilter_ = ZyCRgbToYuvFilter::initWithContext(
        context_, static_cast<int>(config_->customRenderFormat));
  }
}

ZyCCustomVideoRenderer::~ZyCCustomVideoRenderer() {
  if (!context_ || (!frameBuffer_ && !drawer_))
    return;
  // Their GL objects go on the GL queue, with the context current.
  context_->runGlCommands([frameBuffer = std::move(frameBuffer_),
                           drawer = std::move(drawer_)]() mutable {
    drawer.reset();
    frameBuffer.reset();
  });
}

void ZyCCustomVideoRenderer::setMirrorMode(uint64_t mirrorMode) {
  std::weak_ptr<ZyCCustomVideoRenderer> weak =
      std::static_pointer_cast<ZyCCustomVideoRenderer>(shared_from_this());
  queue_->runOnQueueOrAsync([weak, mirrorMode] {
    if (auto self = weak.lock())
      self->frameCoords_->setMirrorMode(mirrorMode);
  });
}

void ZyCCustomVideoRenderer::setRotation(uint64_t rotation) {
  std::weak_ptr<ZyCCustomVideoRenderer> weak =
      std::static_pointer_cast<ZyCCustomVideoRenderer>(shared_from_this());
  queue_->runOnQueueOrAsync([weak, rotation] {
    if (auto self = weak.lock())
      self->frameCoords_->setRotation(rotation);
  });
}

bool ZyCCustomVideoRenderer::canSkipFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) const {
  return frame->type() == ZyEVideoFrameTypePixelBuffer &&
         config_->mirrorMode != 1 && config_->rotation == 0 &&
         ZyCVideoUtils::isFormat(static_cast<int>(frame->format()),
                                 static_cast<int>(config_->customRenderFormat));
}

void ZyCCustomVideoRenderer::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  if (canSkipFrame(frame)) {
    callbackFrame(frame);
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  if (!context_) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  std::weak_ptr<ZyCCustomVideoRenderer> weak =
      std::static_pointer_cast<ZyCCustomVideoRenderer>(shared_from_this());
  // Whichever block runs completes the chain once with the incoming frame,
  // whether or not a frame could be made for the app.
  auto completeOnce = [frame, onComplete, done = std::make_shared<bool>(false)](
                          std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef) {
    if (*done)
      return;
    *done = true;
    if (onComplete)
      onComplete(frame, nullptr);
  };
  context_->runGlCommands(
      [weak, frame, completeOnce] {
        auto self = weak.lock();
        if (self && self->createGlObjectsIfNeeded()) {
          self->updateCoordsWithFrame(frame);
          self->transformFrameUsingGPU(frame, completeOnce);
        }
        completeOnce(nullptr, nullptr);
      },
      [weak, frame, completeOnce] {
        if (auto self = weak.lock()) {
          self->updateCoordsWithFrame(frame);
          self->transformFrameUsingCPU(frame, completeOnce);
        }
        completeOnce(nullptr, nullptr);
      });
}

void ZyCCustomVideoRenderer::updateCoordsWithFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  const double w = static_cast<double>(frame->width());
  const double h = static_cast<double>(frame->height());
  frameCoords_->setOrientation(frame->orientation());
  frameCoords_->setInputSize({w, h});
  if (config_->outputSize) {
    frameCoords_->setOutputSize(*config_->outputSize);
    return;
  }
  const uint64_t rotation = frameCoords_->rotation();
  if (rotation == 1 || rotation == 3)
    frameCoords_->setOutputSize({h, w});
  else
    frameCoords_->setOutputSize({w, h});
}

void ZyCCustomVideoRenderer::transformFrameUsingGPU(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  std::shared_ptr<ZyCVideoFrame> drawn;
  if (frame->type() == ZyEVideoFrameTypeTexture &&
      frameCoords_->isIdentical()) {
    drawn = frame;
  } else {
    frameBuffer_->setSize(frameCoords_->outputSize());
    frameBuffer_->activate();
    const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
    if (frame->type() == ZyEVideoFrameTypeTexture && texture) {
      drawer_->drawTexture(texture->texture(),
                           static_cast<double>(frame->width()),
                           static_cast<double>(frame->height()));
    } else if (frame->pixelBuffer()) {
      drawer_->drawPixelBuffer(frame->pixelBuffer());
    } else {
      return;
    }
    drawn = ZyCVideoFrame::initWithFrameBuffer(frameBuffer_, frame->pts());
    if (!drawn)
      return;
  }
  if (rgbToYuvFilter_) {
    rgbToYuvFilter_->setFrameCoords(std::make_shared<ZyCVideoFrameCoords>());
    rgbToYuvFilter_->setOutputSize(OutputSizeOf(*config_));
    std::weak_ptr<ZyCCustomVideoRenderer> weak =
        std::static_pointer_cast<ZyCCustomVideoRenderer>(shared_from_this());
    rgbToYuvFilter_->processVideoFrame(
        drawn, [weak, frame, onComplete](std::shared_ptr<ZyCVideoFrame> out,
                                         ZyCErrorRef error) {
          auto self = weak.lock();
          if (self && out && !error) {
            out->setMetaData(frame->metaData());
            self->callbackFrame(out);
          }
          onComplete(out, error);
        });
    return;
  }
  if (!drawn->metaData())
    drawn->setMetaData(frame->metaData());
  callbackFrame(drawn);
  onComplete(drawn, nullptr);
}

void ZyCCustomVideoRenderer::transformFrameUsingCPU(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const Completion& onComplete) {
  // A texture is wanted but only the GPU could make one: the app gets no
  // frame and the chain goes on with the incoming one.
  if (!rgbToYuvFilter_)
    return;
  rgbToYuvFilter_->setFrameCoords(frameCoords_);
  rgbToYuvFilter_->setOutputSize(OutputSizeOf(*config_));
  std::weak_ptr<ZyCCustomVideoRenderer> weak =
      std::static_pointer_cast<ZyCCustomVideoRenderer>(shared_from_this());
  rgbToYuvFilter_->processVideoFrame(
      frame, [weak, frame, onComplete](std::shared_ptr<ZyCVideoFrame> out,
                                       ZyCErrorRef error) {
        auto self = weak.lock();
        if (self && out && !error) {
          out->setMetaData(frame->metaData());
          self->callbackFrame(out);
        }
        onComplete(out, error);
      });
}

std::shared_ptr<ZyCVideoFrame> ZyCCustomVideoRenderer::dataFrameFromFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) const {
  zy_shim::CVPixelBufferRef buffer = frame->pixelBuffer();
  if (!buffer)
    return nullptr;
  std::optional<std::vector<uint8_t>> bytes =
      ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(buffer);
  if (!bytes)
    return nullptr;
  const ZyCSize size = ZyCVideoUtils::sizeOfPixelBuffer(buffer);
  auto data = std::make_shared<ZyCVideoDataFrame>(
      std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)),
      static_cast<uint64_t>(size.width), static_cast<uint64_t>(size.height),
      static_cast<uint64_t>(ZyCVideoUtils::formatOfPixelBuffer(buffer)));
  return ZyCVideoFrame::initWithDataFrame(std::move(data), frame->pts());
}

void ZyCCustomVideoRenderer::callbackFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  std::shared_ptr<ZyCVideoFrame> out = frame;
  if (config_->customRenderBufferType == ZyEVideoRenderBufferTypeData)
    out = dataFrameFromFrame(frame);
  if (!out)
    return;
  if (auto d = delegate_.lock())
    d->onCustomRenderVideoFrame(out);
}

bool ZyCCustomVideoRenderer::createGlObjectsIfNeeded() {
  if (!frameBuffer_)
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
  if (!drawer_) {
    drawer_ = std::make_shared<ZyCFramebufferDrawer>(context_, frameCoords_,
                                                     ZyEVideoFormatBGRA);
  }
  return frameBuffer_ && drawer_;
}

}  // namespace mavel
