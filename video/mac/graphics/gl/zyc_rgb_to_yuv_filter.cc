#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"

#include <math.h>

#include <utility>

#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/zyc_shaders.h"
#include "video/mac/graphics/zyc_video_render_error.h"

namespace mavel {

using namespace zy_shim;
using zy_shim::glFlush;

// static
std::shared_ptr<ZyCRgbToYuvFilter> ZyCRgbToYuvFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    int outputFormat,
    int64_t alignment) {
  if (!context)
    return nullptr;
  if (alignment <= 0) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4, "Wrong alignment number: %lld", static_cast<long long>(alignment));
    return nullptr;
  }
  std::shared_ptr<ZyCRgbToYuvFilter> filter(
      new ZyCRgbToYuvFilter(std::move(context), outputFormat, alignment));
  std::weak_ptr<ZyCRgbToYuvFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCRgbToYuvFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCRgbToYuvFilter::ZyCRgbToYuvFilter(std::shared_ptr<ZyIGlContext> context,
                                     int outputFormat,
                                     int64_t alignment)
    : outputFormat_(outputFormat),
      context_(std::move(context)),
      bufferPool_(std::make_unique<ZyCPixelBufferPool>(outputFormat)),
      alignment_(alignment),
      pbTranform_(std::make_unique<ZyCPixelBufferTransform>()) {}

ZyCRgbToYuvFilter::~ZyCRgbToYuvFilter() {
  // The GL objects go on the GL queue, with the context current.
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer = std::move(frameBuffer_);
  std::shared_ptr<ZyCGlProgram> program = std::move(program_);
  if (!frameBuffer && !program)
    return;
  context_->runGlCommands([frameBuffer, program]() mutable {
    frameBuffer.reset();
    program.reset();
  });
}

void ZyCRgbToYuvFilter::setOutputFormat(int outputFormat) {
  if (outputFormat == outputFormat_)
    return;
  outputFormat_ = outputFormat;
  bufferPool_ = std::make_unique<ZyCPixelBufferPool>(outputFormat);
}

std::shared_ptr<ZyCPixelTransferSession>
ZyCRgbToYuvFilter::pixelTransferSession() {
  if (!sessionLookedUp_) {
    pixelTransferSession_ = ZyCPixelTransferSessionFactory::sharedSession();
    sessionLookedUp_ = true;
  }
  return pixelTransferSession_;
}

bool ZyCRgbToYuvFilter::createGlObjectsIfNeeded() {
  if (!frameBuffer_) {
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
    setupProgram();
  }
  return frameBuffer_ != nullptr;
}

void ZyCRgbToYuvFilter::setupProgram() {
  program_ = ZyCGlProgram::initWithVertex(ZyCShaders::basicVertex(),
                                          ZyCShaders::basicFragment());
  if (!program_)
    return;
  program_->use();
  glEnableVertexAttribArray(program_->attributeIndexOf("position"));
  glEnableVertexAttribArray(
      program_->attributeIndexOf("inputTextureCoordinate"));
}

void ZyCRgbToYuvFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  coords->setOrientation(frame->orientation());
  const ZyCSize input{static_cast<double>(frame->width()),
                      static_cast<double>(frame->height())};
  ZyCSize out = outputSizeFromInputSize(input);
  out.width = floor(out.width / static_cast<double>(alignment_)) *
              static_cast<double>(alignment_);
  coords->setInputSize({input.width, input.height});
  coords->setOutputSize({out.width, out.height});
  bufferPool_->setSize(out);
  bufferPool_->setMetalCompatible(outputFormat_ != ZyEVideoFormatBGRA);

  CVPixelBufferRef buffer = bufferPool_->createPixelBuffer();
  if (!buffer) {
    if (onComplete)
      onComplete(nullptr, ZyCVideoRenderError::noBuffer());
    return;
  }
  // The block runs at once on the GL queue, where this is called; a flag
  // set later (called off the queue) is not waited for.
  auto done = std::make_shared<bool>(false);
  std::weak_ptr<ZyCRgbToYuvFilter> weak =
      std::static_pointer_cast<ZyCRgbToYuvFilter>(shared_from_this());
  // Whichever block runs (or neither) holds the buffer until it is gone.
  std::shared_ptr<__CVPixelBuffer> held(CVPixelBufferRetain(buffer),
                                        &CVPixelBufferRelease);
  context_->runGlCommands(
      [weak, frame, held, done] {
        if (std::shared_ptr<ZyCRgbToYuvFilter> self = weak.lock())
          *done = self->transformFrameUsingGPU(frame, held.get());
      },
      [weak, frame, held, done] {
        if (std::shared_ptr<ZyCRgbToYuvFilter> self = weak.lock())
          *done = self->transformFrameUsingCPU(frame, held.get());
      });
  if (*done) {
    std::shared_ptr<ZyCVideoFrame> output =
        ZyCVideoFrame::initWithPixelBuffer(buffer, frame->pts());
    if (output) {
      output->setRoiConfigArray(frame->roiConfigArray());
      output->setOrientation(frame->orientation());
      output->setMetaData(frame->metaData());
      if (onComplete)
        onComplete(output, nullptr);
    }
  }
  CVPixelBufferRelease(buffer);
}

bool ZyCRgbToYuvFilter::transformFrameUsingGPU(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    CVPixelBufferRef toBuffer) {
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  if (!texture)
    return false;
  if (outputFormat_ == ZyEVideoFormatBGRA) {
    if (!createGlObjectsIfNeeded())
      return false;
    frameBuffer_->setMode(1);
    frameBuffer_->bindPixelBufferAsRenderTarget(toBuffer);
    drawTextureToFrameBuffer(*texture);
    glFlush();
    return true;
  }
  glFlush();
  // Without the input's own buffer there is nothing to convert, and the
  // pool buffer would go on unwritten.
  std::shared_ptr<ZyCGlFrameBuffer> source = texture->frameBuffer();
  if (!source || !source->renderPixelBuffer())
    return false;
  if (std::shared_ptr<ZyCPixelTransferSession> session =
          pixelTransferSession()) {
    session->transferPixelBuffer(source->renderPixelBuffer(), toBuffer);
  } else {
    ZyCVideoUtils::copyPixelBuffer(source->renderPixelBuffer(), toBuffer);
  }
  return true;
}

bool ZyCRgbToYuvFilter::transformFrameUsingCPU(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    CVPixelBufferRef toBuffer) {
  if (!frame->pixelBuffer())
    return false;
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  pbTranform_->resizePixelBuffer(frame->pixelBuffer(), toBuffer,
                                 coords->outputMirror(),
                                 static_cast<int>(coords->outputRotation()), 0);
  return true;
}

void ZyCRgbToYuvFilter::drawTextureToFrameBuffer(
    const ZyCVideoTextureFrame& textureFrame) {
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  frameBuffer_->setSize(coords->outputSize());
  frameBuffer_->activateWithClear(false);
  if (!program_)
    return;
  program_->use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureFrame.texture());
  program_->setInt(0, "inputImageTexture");
  const GLuint position = program_->attributeIndexOf("position");
  const GLuint coordinate =
      program_->attributeIndexOf("inputTextureCoordinate");
  glEnableVertexAttribArray(position);
  glEnableVertexAttribArray(coordinate);
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, coords->vertices());
  glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0,
                        coords->textureCoords());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace mavel
