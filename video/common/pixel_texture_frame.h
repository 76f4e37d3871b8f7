// PixelTextureFrame: a picture held as a GPU texture, and
// TextureFrameOpenGLWrap, the plain GL texture id of a BGRA picture (not
// owned: whoever made the texture keeps it alive as long as the frame).
// GraphicsContext is the GL or Metal context a texture belongs to, as far
// as the frame model needs it. Immutable after construction; any thread.
#ifndef VIDEO_COMMON_PIXEL_TEXTURE_FRAME_H_
#define VIDEO_COMMON_PIXEL_TEXTURE_FRAME_H_

#include <stdint.h>

#include <memory>

namespace mavel {
namespace video {

class GraphicsContext {
 public:
  virtual ~GraphicsContext();
  // The platform's context handle.
  virtual void* GetNativeHandle() const = 0;
};

class PixelTextureFrame {
 public:
  virtual ~PixelTextureFrame();
  virtual int32_t GetType() const = 0;
  // May be empty.
  virtual std::shared_ptr<GraphicsContext> GetGraphicsContext() const = 0;
  virtual int32_t GetId() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetBufferType() const = 0;
  virtual int32_t GetPixelFormat() const = 0;
};

class TextureFrameOpenGLWrap : public PixelTextureFrame {
 public:
  static constexpr int32_t kType = 2;

  TextureFrameOpenGLWrap(int32_t texture_id, int32_t width, int32_t height);
  ~TextureFrameOpenGLWrap() override;

  int32_t GetType() const override;
  std::shared_ptr<GraphicsContext> GetGraphicsContext() const override;
  int32_t GetId() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // A 2D texture of BGRA pixels.
  int32_t GetBufferType() const override;
  int32_t GetPixelFormat() const override;

 private:
  const int32_t texture_id_;
  const int32_t width_;
  const int32_t height_;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_PIXEL_TEXTURE_FRAME_H_
