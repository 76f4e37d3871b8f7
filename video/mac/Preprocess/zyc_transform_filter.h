// ZyCTransformFilter: redraws the picture into the encode geometry (turn,
// mirror, scale, fill or fit) as its frame coordinates describe it. A
// geometry that changes nothing costs no draw: the frame passes as it is
// and the filter lets go of its frame buffer. A frame it cannot draw (no
// GL objects, the application not active) ends here.
//
// Made with a shared_ptr on the controller's GL context; frames and the
// coordinates (shared with the region-of-interest stage) belong to that
// context's queue, where the GL task runs inline.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_TRANSFORM_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_TRANSFORM_FILTER_H_

#include <memory>

#include "video/mac/graphics/gl/zyc_base_filter.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {

class ZyCTransformFilter : public ZyCBaseFilter {
 public:
  // initWithContext: the GL objects are made ahead on the context.
  static std::shared_ptr<ZyCTransformFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context);

  ZyCTransformFilter(const ZyCTransformFilter&) = delete;
  ZyCTransformFilter& operator=(const ZyCTransformFilter&) = delete;
  ~ZyCTransformFilter() override;

  // With the context current.
  bool createGlObjectsIfNeeded();
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer() const {
    return frameBuffer_;
  }
  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }

 private:
  explicit ZyCTransformFilter(std::shared_ptr<ZyIGlContext> context);
  std::shared_ptr<ZyCVideoFrame> draw(
      const std::shared_ptr<ZyCVideoFrame>& frame);

  const std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::shared_ptr<ZyCGlProgram> program_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_TRANSFORM_FILTER_H_
