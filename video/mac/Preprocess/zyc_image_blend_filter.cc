#include "video/mac/Preprocess/zyc_image_blend_filter.h"

#include <algorithm>
#include <utility>

#include "video/mac/graphics/gl/zyc_image_uploader.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

using zy_shim::glFlush;

// static
const char* ZyCImageBlendFilter::blendOverFragment() {
  return "varying highp vec2 textureCoordinate2; uniform sampler2D "
         "inputImageTexture2; uniform lowp float mixturePercent; void main() "
         "{ mediump vec4 overlay = texture2D(inputImageTexture2, "
         "textureCoordinate2); mediump float a = overlay.a; if (a == 0.0) { "
         "a = 1.0; } gl_FragColor = vec4(overlay.rgb / a, overlay.a * "
         "mixturePercent); }";
}

// static
std::shared_ptr<ZyCImageBlendFilter> ZyCImageBlendFilter::initWithContext(
    std::shared_ptr<ZyIGlContext> context,
    UIImageRef image,
    zy_shim::CGRect rect) {
  if (!context)
    return nullptr;
  std::shared_ptr<ZyCImageBlendFilter> filter(
      new ZyCImageBlendFilter(std::move(context), std::move(image), rect));
  std::weak_ptr<ZyCImageBlendFilter> weak = filter;
  filter->context_->runGlCommands([weak] {
    if (std::shared_ptr<ZyCImageBlendFilter> self = weak.lock())
      self->createGlObjectsIfNeeded();
  });
  return filter;
}

ZyCImageBlendFilter::ZyCImageBlendFilter(std::shared_ptr<ZyIGlContext> context,
                                         UIImageRef image,
                                         zy_shim::CGRect rect)
    : context_(std::move(context)),
      image_(std::move(image)),
      imageRect_(rect) {}

ZyCImageBlendFilter::~ZyCImageBlendFilter() {
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer = std::move(imageFrameBuffer_);
  std::shared_ptr<ZyCGlProgram> program = std::move(program_);
  if (!frameBuffer && !program)
    return;
  context_->runGlCommands([frameBuffer, program]() mutable {
    frameBuffer.reset();
    program.reset();
  });
}

void ZyCImageBlendFilter::setBlendAlpha(double alpha) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  if (weak.expired()) {
    alpha_ = alpha;
    return;
  }
  context_->runGlCommands([weak, alpha] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    auto* self = static_cast<ZyCImageBlendFilter*>(strong.get());
    self->alpha_ = alpha;
    if (self->program_) {
      self->program_->use();
      self->program_->setFloat(static_cast<float>(alpha), "mixturePercent");
    }
  });
}

bool ZyCImageBlendFilter::createGlObjectsIfNeeded() {
  if (!imageFrameBuffer_) {
    imageFrameBuffer_ = std::make_shared<ZyCGlFrameBuffer>(context_);
    // Read only as a texture; a target shared with a pixel buffer would be
    // copied back at every flush.
    imageFrameBuffer_->setEnableShareTexToPixelBuffer(false);
    ZyCImageUploader::uploadImage(image_, imageFrameBuffer_.get());
  }
  if (!program_) {
    program_ = ZyCGlProgram::initWithVertex(ZyCShaders::twoInputVertex(),
                                            blendOverFragment());
    if (!program_)
      return false;
    program_->use();
    for (const char* name :
         {"position", "inputTextureCoordinate", "inputTextureCoordinate2"}) {
      const uint32_t location = program_->attributeIndexOf(name);
      if (location != ZyCGlProgram::kNoLocation)
        glEnableVertexAttribArray(location);
    }
    program_->setFloat(static_cast<float>(alpha_), "mixturePercent");
  }
  return imageFrameBuffer_ && program_;
}

void ZyCImageBlendFilter::updateImageTexCoords(double width, double height) {
  ++geometryUpdates_;
  zy_shim::CGRect r = imageRect_;
  const zy_shim::CGSize image = image_ ? image_->size() : zy_shim::CGSize{};
  const bool aspect =
      image.width > 0 && image.height > 0 && width > 0 && height > 0;
  if (aspect && r.size.width > 0) {
    r.size.height = r.size.width * width * image.height / image.width / height;
  } else if (aspect && r.size.height > 0) {
    r.size.width = r.size.height * height * image.width / image.height / width;
  }
  // A negative size counts from the other edge.
  const double minX = std::min(r.origin.x, r.origin.x + r.size.width);
  const double maxX = std::max(r.origin.x, r.origin.x + r.size.width);
  const double minY = std::min(r.origin.y, r.origin.y + r.size.height);
  const double maxY = std::max(r.origin.y, r.origin.y + r.size.height);
  const double v[8] = {2 * minX - 1, 2 * minY - 1, 2 * maxX - 1, 2 * minY - 1,
                       2 * minX - 1, 2 * maxY - 1, 2 * maxX - 1, 2 * maxY - 1};
  const double t[8] = {minX, minY, maxX, minY, minX, maxY, maxX, maxY};
  for (int i = 0; i < 8; ++i) {
    vertices_[i] = static_cast<float>(v[i]);
    imageTexCoords_[i] = static_cast<float>(t[i]);
  }
}

void ZyCImageBlendFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  context_->runGlCommands([weak, frame, onComplete] {
    std::shared_ptr<ZyIVideoBindable> strong = weak.lock();
    if (!strong)
      return;
    if (static_cast<ZyCImageBlendFilter*>(strong.get())->blend(frame) &&
        onComplete) {
      onComplete(frame, nullptr);
    }
  });
}

bool ZyCImageBlendFilter::blend(const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!createGlObjectsIfNeeded())
    return false;
  const std::shared_ptr<ZyCVideoTextureFrame>& texture = frame->textureData();
  // The frame is drawn into through its own frame buffer; without one
  // there is nowhere to draw.
  std::shared_ptr<ZyCGlFrameBuffer> target =
      texture ? texture->frameBuffer() : nullptr;
  if (!target)
    return false;
  // An image without pixels has nothing to blend.
  if (!imageFrameBuffer_->texture() || imageFrameBuffer_->size().width <= 0 ||
      imageFrameBuffer_->size().height <= 0) {
    return true;
  }
  const double w = static_cast<double>(frame->width());
  const double h = static_cast<double>(frame->height());
  const std::shared_ptr<ZyCVideoFrameCoords>& coords = frameCoords();
  if (coords->inputSize().width != w || coords->inputSize().height != h) {
    coords->setInputSize({w, h});
    updateImageTexCoords(w, h);
  }
  glFlush();
  target->activateWithClear(false);
  program_->use();
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, imageFrameBuffer_->texture());
  program_->setInt(1, "inputImageTexture2");
  const uint32_t position = program_->attributeIndexOf("position");
  const uint32_t first = program_->attributeIndexOf("inputTextureCoordinate");
  const uint32_t second = program_->attributeIndexOf("inputTextureCoordinate2");
  if (position != ZyCGlProgram::kNoLocation)
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 0, vertices_);
  if (first != ZyCGlProgram::kNoLocation)
    glVertexAttribPointer(first, 2, GL_FLOAT, GL_FALSE, 0, imageTexCoords_);
  if (second != ZyCGlProgram::kNoLocation) {
    glVertexAttribPointer(second, 2, GL_FLOAT, GL_FALSE, 0,
                          coords->textureCoords());
  }
  // Colour over the frame by the fragment's alpha; the frame's alpha stays.
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glFlush();
  return true;
}

}  // namespace mavel
