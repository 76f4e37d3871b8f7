#include "video/mac/Preprocess/zyc_transform_filter.h"

#include <utility>

#include "video/mac/Utils/Image/zyc_image_utils.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

// static
std::shared_ptr<ZyCTransformFilter> ZyCTransformFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context) {
  if (!context)
    return nullptr;
  std::shared_ptr<ZyCTransformFilter> filter(
      new ZyCTransformFilter(std::move(context)));
  filter->frameCoords()->setFillMode(0);
  std::weak_ptr<ZyCTransformFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCTransformFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCTransformFilter::ZyCTransformFilter(std::shared_ptr<ZyIGlContext> context)
    : context_(std::move(context)) {}

ZyCTransformFilter::~ZyCTransformFilter() {
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer = std::move(frameBuffer_);
  std::shared_ptr<ZyCGlProgram> program = std::move(program_);
  if (!frameBuffer && !program)
    return;
  context_->runGlCommands([frameBuffer, program]() mutable {
    frameBuffer.reset();
    program.reset();
  });
}

bool ZyCTransformFilter::createGlObjectsIfNeeded() {
  if (!frameBuffer_)
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
  if (!program_) {
    program_ = ZyCGlProgram::initWithVertex(ZyCShaders::basicVertex(),
                                            ZyCShaders::basicFragment());
    if (program_) {
      program_->use();
      for (const char* name : {"position", "inputTextureCoordinate"}) {
        const uint32_t location = program_->attributeIndexOf(name);
        if (location != ZyCGlProgram::kNoLocation)
          glEnableVertexAttribArray(location);
      }
    }
  }
  return frameBuffer_ && program_;
}

void ZyCTransformFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  const ZyCSize input = texture
                            ? ZyCSize{static_cast<double>(texture->width()),
                                      static_cast<double>(texture->height())}
                            : ZyCSize{static_cast<double>(frame->width()),
                                      static_cast<double>(frame->height())};
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  coords->setOrientation(frame->orientation());
  coords->setInputSize({input.width, input.height});
  const ZyCSize out = outputSizeFromInputSize(input);
  coords->setOutputSize({out.width, out.height});

  if (coords->isIdentical()) {
    if (std::shared_ptr<ZyCGlFrameBuffer> idle = std::move(frameBuffer_)) {
      context_->runGlCommands([idle]() mutable { idle.reset(); });
    }
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  if (!texture)
    return;
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  context_->runGlCommands([weak, frame, onComplete] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    std::shared_ptr<ZyCVideoFrame> output =
        static_cast<ZyCTransformFilter*>(strong.get())->draw(frame);
    if (output && onComplete)
      onComplete(output, nullptr);
  });
}

std::shared_ptr<ZyCVideoFrame> ZyCTransformFilter::draw(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!createGlObjectsIfNeeded())
    return nullptr;
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  const zy_shim::CGSize size = coords->outputSize();
  if (!(size.width >= 1 && size.height >= 1))
    return nullptr;
  frameBuffer_->setSize(size);
  // Cleared: a fitted picture leaves black borders.
  frameBuffer_->activate();
  program_->use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, frame->textureData()->texture());
  program_->setInt(0, "inputImageTexture");
  const uint32_t position = program_->attributeIndexOf("position");
  const uint32_t coordinate =
      program_->attributeIndexOf("inputTextureCoordinate");
  if (position == ZyCGlProgram::kNoLocation ||
      coordinate == ZyCGlProgram::kNoLocation) {
    return nullptr;
  }
  glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, coords->vertices());
  glVertexAttribPointer(coordinate, 2, GL_FLOAT, GL_FALSE, 0,
                        coords->textureCoords());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  zy_shim::glFlush();
  std::shared_ptr<ZyCVideoFrame> output =
      ZyCVideoFrame::initWithFrameBuffer(frameBuffer_, frame->pts());
  if (!output)
    return nullptr;
  output->setMetaData(frame->metaData());
  output->setRoiConfigArray(frame->roiConfigArray());
  output->setOrientation(
      ZyCImageUtils::isMirrored(static_cast<int>(frame->orientation())) ? 2
                                                                        : 1);
  return output;
}

}  // namespace mavel
