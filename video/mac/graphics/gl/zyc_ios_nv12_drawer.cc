#include "video/mac/graphics/gl/zyc_ios_nv12_drawer.h"

#include <utility>

#include "shims/foundation/ns_log.h"
#include "video/mac/graphics/gl/zyc_shaders.h"

namespace mavel {

using namespace zy_shim;

namespace {

// A missing texture reads as this name, which GL ignores.
constexpr GLuint kNoTexture = 0xFFFFFFFF;

GLuint NameOf(CVOpenGLESTextureRef texture) {
  return texture ? CVOpenGLESTextureGetName(texture) : kNoTexture;
}

}  // namespace

ZyCiOSNV12Drawer::ZyCiOSNV12Drawer(std::shared_ptr<ZyIGlContext> context,
                                   std::shared_ptr<ZyCVideoFrameCoords> coords)
    : ZyCBaseYUVDrawer(std::move(context), std::move(coords)) {
  program_ = ZyCGlProgram::initWithVertex(ZyCShaders::basicVertex(),
                                          ZyCShaders::nv12RenderFragment());
  if (!program_)
    return;
  yUniform_ = program_->uniformIndexOf("yTexture");
  uvUniform_ = program_->uniformIndexOf("uTexture");
  colorConversionMatrixUniform_ =
      program_->uniformIndexOf("colorConversionMatrix");
  colorConversionOffsetUniform_ =
      program_->uniformIndexOf("colorConversionOffset");
  positionAttr_ = program_->attributeIndexOf("position");
  textureCordAttr_ = program_->attributeIndexOf("inputTextureCoordinate");
}

ZyCiOSNV12Drawer::~ZyCiOSNV12Drawer() {
  CVOpenGLESTextureRelease(yTextureRef_);
  CVOpenGLESTextureRelease(uvTextureRef_);
}

bool ZyCiOSNV12Drawer::drawPixelBuffer(CVPixelBufferRef pixelBuffer) {
  textureCacheUploadTexture(&yTextureRef_, pixelBuffer, 0, GL_LUMINANCE);
  textureCacheUploadTexture(&uvTextureRef_, pixelBuffer, 1, GL_LUMINANCE_ALPHA);
  setupColorConversionWithPixelBuffer(pixelBuffer);
  textureWidth_ = static_cast<int64_t>(CVPixelBufferGetWidth(pixelBuffer));
  textureHeight_ = static_cast<int64_t>(CVPixelBufferGetHeight(pixelBuffer));
  draw();
  return true;
}

bool ZyCiOSNV12Drawer::drawTexture(GLuint texture,
                                   double width,
                                   double height) {
  NSLog("ZyCiOSNV12Drawer drawTexture unsupported");
  return false;
}

void ZyCiOSNV12Drawer::draw() {
  if (!program_)
    return;
  // A failed upload draws nothing rather than a stale or empty texture.
  if (!yTextureRef_ || !uvTextureRef_)
    return;
  program_->use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, NameOf(yTextureRef_));
  glUniform1i(static_cast<GLint>(yUniform_), 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, NameOf(uvTextureRef_));
  glUniform1i(static_cast<GLint>(uvUniform_), 1);
  uploadColorConversionToGPU();
  setupCoordsAndDraw();
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace mavel
