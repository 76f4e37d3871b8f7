#include "video/mac/graphics/gl/zyc_i420_drawer.h"

#include <utility>

#include "shims/foundation/ns_log.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

using namespace zy_shim;

ZyCI420Drawer::ZyCI420Drawer(std::shared_ptr<ZyIGlContext> context,
                             std::shared_ptr<ZyCVideoFrameCoords> coords)
    : ZyCBaseYUVDrawer(std::move(context), std::move(coords)) {
  yTexture_ = createTexture(GL_TEXTURE_2D);
  uTexture_ = createTexture(GL_TEXTURE_2D);
  vTexture_ = createTexture(GL_TEXTURE_2D);
  program_ = ZyCGlProgram::initWithVertex(ZyCShaders::basicVertex(),
                                          ZyCShaders::i420RenderFragment());
  if (!program_)
    return;
  yUniform_ = program_->uniformIndexOf("yTexture");
  uUniform_ = program_->uniformIndexOf("uTexture");
  vUniform_ = program_->uniformIndexOf("vTexture");
  colorConversionMatrixUniform_ =
      program_->uniformIndexOf("colorConversionMatrix");
  colorConversionOffsetUniform_ =
      program_->uniformIndexOf("colorConversionOffset");
  positionAttr_ = program_->attributeIndexOf("position");
  textureCordAttr_ = program_->attributeIndexOf("inputTextureCoordinate");
}

ZyCI420Drawer::~ZyCI420Drawer() {
  const GLuint textures[] = {yTexture_, uTexture_, vTexture_};
  glDeleteTextures(3, textures);
}

bool ZyCI420Drawer::drawPixelBuffer(CVPixelBufferRef pixelBuffer) {
  CVPixelBufferLockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
  texImageUploadTexture(yTexture_, GL_TEXTURE_2D, pixelBuffer, 0, GL_LUMINANCE);
  texImageUploadTexture(uTexture_, GL_TEXTURE_2D, pixelBuffer, 1, GL_LUMINANCE);
  texImageUploadTexture(vTexture_, GL_TEXTURE_2D, pixelBuffer, 2, GL_LUMINANCE);
  CVPixelBufferUnlockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
  textureWidth_ = static_cast<int64_t>(CVPixelBufferGetWidth(pixelBuffer));
  textureHeight_ = static_cast<int64_t>(CVPixelBufferGetHeight(pixelBuffer));
  setupColorConversionWithPixelBuffer(pixelBuffer);
  draw();
  return true;
}

bool ZyCI420Drawer::drawTexture(GLuint texture, double width, double height) {
  NSLog("ZyCI420Drawer drawTexture unsupported");
  return false;
}

void ZyCI420Drawer::draw() {
  if (!program_)
    return;
  program_->use();
  const GLuint textures[] = {yTexture_, uTexture_, vTexture_};
  const GLuint uniforms[] = {yUniform_, uUniform_, vUniform_};
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glUniform1i(static_cast<GLint>(uniforms[i]), i);
  }
  uploadColorConversionToGPU();
  setupCoordsAndDraw();
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace mavel
