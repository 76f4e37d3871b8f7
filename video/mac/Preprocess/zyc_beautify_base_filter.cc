#include "video/mac/Preprocess/zyc_beautify_base_filter.h"

#include <utility>

#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

namespace {

constexpr const char* kSamplers[3] = {"inputImageTexture", "inputImageTexture2",
                                      "inputImageTexture3"};
constexpr const char* kCoordinates[3] = {"inputTextureCoordinate",
                                         "inputTextureCoordinate2",
                                         "inputTextureCoordinate3"};
constexpr GLenum kUnits[3] = {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2};

}  // namespace

ZyCBeautifyBaseFilter::ZyCBeautifyBaseFilter(
    std::shared_ptr<ZyIGlContext> context)
    : delegate_(this), context_(std::move(context)) {}

ZyCBeautifyBaseFilter::~ZyCBeautifyBaseFilter() {
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer = std::move(frameBuffer_);
  std::shared_ptr<ZyCGlProgram> program = std::move(program_);
  if ((!frameBuffer && !program) || !context_)
    return;
  context_->runGlCommands([frameBuffer, program]() mutable {
    frameBuffer.reset();
    program.reset();
  });
}

std::string ZyCBeautifyBaseFilter::vertexShaderString() const {
  return vertexText_.empty() ? std::string(ZyCShaders::basicVertex())
                             : vertexText_;
}

std::string ZyCBeautifyBaseFilter::fragmentShaderString() const {
  return fragmentText_;
}

ZyCVideoFrameCoords* ZyCBeautifyBaseFilter::frameCoords() {
  if (!frameCoords_)
    frameCoords_ = std::make_unique<ZyCVideoFrameCoords>();
  return frameCoords_.get();
}

bool ZyCBeautifyBaseFilter::createGlObjectsIfNeeded() {
  if (!frameBuffer_) {
    frameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
    frameBuffer_->setEnableShareTexToPixelBuffer(sharesOutput_);
  }
  if (!program_) {
    const std::string fragment = fragmentShaderString();
    if (fragment.empty())
      return false;
    program_ = ZyCGlProgram::initWithVertex(vertexShaderString(), fragment);
    if (!program_)
      return false;
    program_->use();
    for (const char* name : kCoordinates) {
      const uint32_t location = program_->attributeIndexOf(name);
      if (location != ZyCGlProgram::kNoLocation)
        glEnableVertexAttribArray(location);
    }
    const uint32_t position = program_->attributeIndexOf("position");
    if (position != ZyCGlProgram::kNoLocation)
      glEnableVertexAttribArray(position);
  }
  return frameBuffer_ && program_;
}

void ZyCBeautifyBaseFilter::configFrameCoord(
    ZyCVideoFrameCoords* coords,
    const ZyCVideoTextureFrame& inputFrame) {
  coords->setInputSize({static_cast<double>(inputFrame.width()),
                        static_cast<double>(inputFrame.height())});
  const bool unset = outputSize_.width == 0 && outputSize_.height == 0;
  const zy_shim::CGSize out =
      unset ? coords->inputSize()
            : zy_shim::CGSize{outputSize_.width, outputSize_.height};
  coords->setOutputSize(out);
  if (coords == frameCoords_.get() && frameBuffer_)
    frameBuffer_->setSize(out);
}

std::shared_ptr<ZyCVideoFrame> ZyCBeautifyBaseFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  ZyCVideoFrameCoords* coords[1] = {frameCoords()};
  return drawFrames(&frame, coords, 1);
}

std::shared_ptr<ZyCVideoFrame> ZyCBeautifyBaseFilter::drawFrames(
    const std::shared_ptr<ZyCVideoFrame>* frames,
    ZyCVideoFrameCoords* const* coords,
    int count) {
  for (int i = 0; i < count; ++i) {
    if (!frames[i] || !frames[i]->textureData())
      return nullptr;
  }
  // On the GL queue the block runs at once, so the draw is issued when
  // this returns.
  context_->syncRunGlCommands([&] {
    if (!createGlObjectsIfNeeded())
      return;
    for (int i = 0; i < count; ++i)
      configFrameCoord(coords[i], *frames[i]->textureData());
    frameBuffer_->activateWithClear(false);
    program_->use();
    if (delegate_)
      delegate_->setUniformsForFilter(this, frameBuffer_->size());
    for (int i = 0; i < count; ++i) {
      glActiveTexture(kUnits[i]);
      glBindTexture(GL_TEXTURE_2D, frames[i]->textureData()->texture());
      program_->setInt(i, kSamplers[i]);
    }
    const uint32_t position = program_->attributeIndexOf("position");
    if (position != ZyCGlProgram::kNoLocation) {
      glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0,
                            coords[0]->vertices());
    }
    for (int i = 0; i < count; ++i) {
      const uint32_t location = program_->attributeIndexOf(kCoordinates[i]);
      if (location != ZyCGlProgram::kNoLocation) {
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, 0,
                              coords[i]->textureCoords());
      }
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glActiveTexture(GL_TEXTURE0);
  });
  if (!frameBuffer_)
    return nullptr;
  std::shared_ptr<ZyCVideoFrame> output =
      ZyCVideoFrame::initWithFrameBuffer(frameBuffer_, frames[0]->pts());
  if (output)
    output->setOrientation(frames[0]->orientation());
  return output;
}

std::shared_ptr<ZyCVideoFrame> ZyCTwoInputFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    const std::shared_ptr<ZyCVideoFrame>& anotherFrame) {
  const std::shared_ptr<ZyCVideoFrame> frames[2] = {frame, anotherFrame};
  ZyCVideoFrameCoords* coords[2] = {frameCoords(), frameCoords2()};
  return drawFrames(frames, coords, 2);
}

ZyCVideoFrameCoords* ZyCTwoInputFilter::frameCoords2() {
  if (!frameCoords2_)
    frameCoords2_ = std::make_unique<ZyCVideoFrameCoords>();
  return frameCoords2_.get();
}

std::shared_ptr<ZyCVideoFrame> ZyCThreeInputFilter::processVideoFrame1(
    const std::shared_ptr<ZyCVideoFrame>& videoFrame1,
    const std::shared_ptr<ZyCVideoFrame>& videoFrame2,
    const std::shared_ptr<ZyCVideoFrame>& videoFrame3) {
  const std::shared_ptr<ZyCVideoFrame> frames[3] = {videoFrame1, videoFrame2,
                                                    videoFrame3};
  ZyCVideoFrameCoords* coords[3] = {frameCoords(), frameCoords2(),
                                    frameCoords3()};
  return drawFrames(frames, coords, 3);
}

ZyCVideoFrameCoords* ZyCThreeInputFilter::frameCoords2() {
  if (!frameCoords2_)
    frameCoords2_ = std::make_unique<ZyCVideoFrameCoords>();
  return frameCoords2_.get();
}

ZyCVideoFrameCoords* ZyCThreeInputFilter::frameCoords3() {
  if (!frameCoords3_)
    frameCoords3_ = std::make_unique<ZyCVideoFrameCoords>();
  return frameCoords3_.get();
}

}  // namespace mavel
