// ZyCRgbToYuvFilter: the last stage of the preprocessing chain: turns a
// texture frame into a pixel buffer of the output format from its pool,
// the size the filter's output rules give with the width cut to a
// multiple of the alignment. BGRA is drawn on the GPU (rotation, mirror,
// crop and fill apply); the YUV formats go through the pixel-transfer
// session from the input frame buffer's own BGRA buffer (on the CPU when
// there is no session). While the app is in the background the input's
// pixel buffer is resized on the CPU instead. A frame that cannot be made
// ends here: the completion is not called (without a pool buffer it is,
// with the render error noBuffer).
//
// Made with a shared_ptr; processVideoFrame is called on the GL context's
// queue, where the GL block it posts runs at once.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_RGB_TO_YUV_FILTER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_RGB_TO_YUV_FILTER_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session.h"
#include "video/mac/graphics/gl/zyc_base_filter.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {

class ZyCRgbToYuvFilter : public ZyCBaseFilter {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  // Null (and an error line) for an alignment of 0 or below.
  static std::shared_ptr<ZyCRgbToYuvFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      int outputFormat,
      int64_t alignment = 2);

  ZyCRgbToYuvFilter(const ZyCRgbToYuvFilter&) = delete;
  ZyCRgbToYuvFilter& operator=(const ZyCRgbToYuvFilter&) = delete;
  ~ZyCRgbToYuvFilter() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  bool transformFrameUsingGPU(const std::shared_ptr<ZyCVideoFrame>& frame,
                              CVPixelBufferRef toBuffer);
  bool transformFrameUsingCPU(const std::shared_ptr<ZyCVideoFrame>& frame,
                              CVPixelBufferRef toBuffer);
  void drawTextureToFrameBuffer(const ZyCVideoTextureFrame& textureFrame);
  bool createGlObjectsIfNeeded();
  void setupProgram();

  int outputFormat() const { return outputFormat_; }
  void setOutputFormat(int outputFormat);
  int64_t alignment() const { return alignment_; }
  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer() const {
    return frameBuffer_;
  }
  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }
  ZyCPixelBufferPool* bufferPool() const { return bufferPool_.get(); }
  // Made by the session factory on first use.
  std::shared_ptr<ZyCPixelTransferSession> pixelTransferSession();
  void setPixelTransferSession(
      std::shared_ptr<ZyCPixelTransferSession> session) {
    pixelTransferSession_ = std::move(session);
    sessionLookedUp_ = true;
  }

 private:
  ZyCRgbToYuvFilter(std::shared_ptr<ZyIGlContext> context,
                    int outputFormat,
                    int64_t alignment);

  int outputFormat_;
  std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::shared_ptr<ZyCGlProgram> program_;
  std::unique_ptr<ZyCPixelBufferPool> bufferPool_;
  int64_t alignment_;
  std::shared_ptr<ZyCPixelTransferSession> pixelTransferSession_;
  bool sessionLookedUp_ = false;
  std::unique_ptr<ZyCPixelBufferTransform> pbTranform_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_RGB_TO_YUV_FILTER_H_
