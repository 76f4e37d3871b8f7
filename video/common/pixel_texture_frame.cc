/*
 * Gives the GL texture wrapper its fixed answers: the id and size come from the constructor, while
 * type, buffer type and pixel format are constants. No GL call is made here, so the frame can be
 * built and read without a current context.
 */
#include "video/common/pixel_texture_frame.h"

#include "video/common/video_defines.h"

namespace mavel {
namespace video {

GraphicsContext::~GraphicsContext() = default;
PixelTextureFrame::~PixelTextureFrame() = default;

TextureFrameOpenGLWrap::TextureFrameOpenGLWrap(int32_t texture_id,
                                               int32_t width,
                                               int32_t height)
    : texture_id_(texture_id), width_(width), height_(height) {}

// The texture is not deleted here, because the id is borrowed from its maker.
TextureFrameOpenGLWrap::~TextureFrameOpenGLWrap() = default;

int32_t TextureFrameOpenGLWrap::GetType() const {
  return kType;
}

std::shared_ptr<GraphicsContext> TextureFrameOpenGLWrap::GetGraphicsContext()
    const {
  return nullptr;
}

int32_t TextureFrameOpenGLWrap::GetId() const {
  return texture_id_;
}

int32_t TextureFrameOpenGLWrap::GetWidth() const {
  return width_;
}

int32_t TextureFrameOpenGLWrap::GetHeight() const {
  return height_;
}

int32_t TextureFrameOpenGLWrap::GetBufferType() const {
  return kBufferTypeTexture2D;
}

int32_t TextureFrameOpenGLWrap::GetPixelFormat() const {
  return kPixelFormatBGRA;
}

}  // namespace video
}  // namespace mavel
