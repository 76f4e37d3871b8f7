#include "video/mac/graphics/gl/zyc_bgra_drawer.h"

#include <string.h>

#include <utility>

#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

using namespace zy_shim;

ZyCBGRADrawer::ZyCBGRADrawer(std::shared_ptr<ZyIGlContext> context,
                             std::shared_ptr<ZyCVideoFrameCoords> coords)
    : ZyCGLDrawer(std::move(context), std::move(coords)) {
  setupProgramIfNeed(GL_TEXTURE_2D, false);
}

ZyCBGRADrawer::~ZyCBGRADrawer() {
  if (textureRef_)
    CVOpenGLESTextureRelease(textureRef_);
}

void ZyCBGRADrawer::setupProgramIfNeed(GLenum textureTarget,
                                       bool swapColorChannels) {
  if (program_ && textureTarget == textureTarget_ &&
      swapColorChannels == swapColorChannels_) {
    return;
  }
  if (textureTarget != GL_TEXTURE_2D)
    return;
  program_ = ZyCGlProgram::initWithVertex(
      ZyCShaders::basicVertex(),
      swapColorChannels ? ZyCShaders::rgbSwapChannelsRenderFragment()
                        : ZyCShaders::rgbRenderFragment());
  textureTarget_ = textureTarget;
  swapColorChannels_ = swapColorChannels;
  if (!program_)
    return;
  positionAttr_ = program_->attributeIndexOf("position");
  textureCordAttr_ = program_->attributeIndexOf("inputTextureCoordinate");
  rgbaTextureUniform_ = program_->uniformIndexOf("rgbaTexture");
  program_->use();
  glEnableVertexAttribArray(positionAttr_);
  glEnableVertexAttribArray(textureCordAttr_);
}

bool ZyCBGRADrawer::drawPixelBuffer(CVPixelBufferRef pixelBuffer) {
  const char* channel =
      CVBufferGetAttachment(pixelBuffer, kZyColorChannelKey, nullptr);
  const bool swap = channel && strcmp(channel, kZyColorRGBAValue) == 0;
  setupProgramIfNeed(GL_TEXTURE_2D, swap);
  textureCacheUploadTexture(&textureRef_, pixelBuffer, 0, GL_BGRA);
  if (textureRef_) {
    drawTexture(CVOpenGLESTextureGetName(textureRef_),
                static_cast<double>(CVPixelBufferGetWidth(pixelBuffer)),
                static_cast<double>(CVPixelBufferGetHeight(pixelBuffer)));
  }
  return true;
}

bool ZyCBGRADrawer::drawTexture(GLuint texture, double width, double height) {
  textureWidth_ = static_cast<int64_t>(width);
  textureHeight_ = static_cast<int64_t>(height);
  rgbaTexture_ = texture;
  draw();
  return true;
}

void ZyCBGRADrawer::draw() {
  if (!program_)
    return;
  program_->use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(textureTarget_, rgbaTexture_);
  glUniform1i(static_cast<GLint>(rgbaTextureUniform_), 0);
  setupCoordsAndDraw();
}

}  // namespace mavel
