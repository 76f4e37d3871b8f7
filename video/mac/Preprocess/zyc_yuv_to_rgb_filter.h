// ZyCYuvToRgbFilter: the first stage of the preprocess chain (and the last
// of a custom-processing group): draws whatever comes in (an NV12, I420
// or BGRA pixel buffer, or a texture) upright into an RGB frame buffer of
// its own, at the size the rest of the chain works in (a fixed size, or
// the input cut to the wanted ratio, even pixels). A texture this engine
// already rendered into a frame buffer passes as it is. A frame it cannot
// draw (no GL objects, the application not active) ends here.
//
// Made with a shared_ptr on the controller's GL context; frames and the
// settings belong to that context's queue, where the GL task runs inline.
// The output frame buffer is reused: an output frame holds until the next
// frame passes.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_YUV_TO_RGB_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_YUV_TO_RGB_FILTER_H_

#include <memory>

#include "video/mac/graphics/gl/zyc_base_filter.h"
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

class ZyCYuvToRgbFilter : public ZyCBaseFilter {
 public:
  // initWithContext: the GL objects are made ahead on the context.
  static std::shared_ptr<ZyCYuvToRgbFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context);

  ZyCYuvToRgbFilter(const ZyCYuvToRgbFilter&) = delete;
  ZyCYuvToRgbFilter& operator=(const ZyCYuvToRgbFilter&) = delete;
  ~ZyCYuvToRgbFilter() override;

  // With the context current.
  bool createGlObjectsIfNeeded();
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer() const {
    return frameBuffer_;
  }
  ZyCFramebufferDrawer* framebufferDrawer() const {
    return framebufferDrawer_.get();
  }

 private:
  explicit ZyCYuvToRgbFilter(std::shared_ptr<ZyIGlContext> context);
  // The drawn frame, or none when nothing could be drawn.
  std::shared_ptr<ZyCVideoFrame> draw(
      const std::shared_ptr<ZyCVideoFrame>& frame);

  const std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::unique_ptr<ZyCFramebufferDrawer> framebufferDrawer_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_YUV_TO_RGB_FILTER_H_
