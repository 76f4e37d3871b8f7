// ZyCImageBlendFilter: the watermark stage of the publish chain: draws an
// image into each frame in place, inside a rectangle given in fractions of
// the frame (x, y from the frame's first row and column), keeping the
// image's aspect, weighted by the image's alpha times a global factor.
// The frame's own alpha is kept. The frame is not read while it is drawn
// into: the GL blending stage mixes the image over it.
//
// Made by the preprocess controller with its GL context; one image per
// filter. Frames and setBlendAlpha belong to the GL context's queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_IMAGE_BLEND_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_IMAGE_BLEND_FILTER_H_

#include <memory>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/graphics/gl/zyc_base_filter.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {

class ZyCImageBlendFilter : public ZyCBaseFilter {
 public:
  using UIImageRef = std::shared_ptr<zy_shim::UIImage>;

  // The image's colour with its premultiplication undone; its alpha is the
  // image's times "mixturePercent".
  static const char* blendOverFragment();

  // initWithContext:image:atRect: (the image is uploaded ahead of the
  // first frame where the queue allows).
  static std::shared_ptr<ZyCImageBlendFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      UIImageRef image,
      zy_shim::CGRect rect);

  ZyCImageBlendFilter(const ZyCImageBlendFilter&) = delete;
  ZyCImageBlendFilter& operator=(const ZyCImageBlendFilter&) = delete;
  ~ZyCImageBlendFilter() override;

  // The input frame itself, carrying the watermark.
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void setBlendAlpha(double alpha);
  void updateImageTexCoords(double width, double height);
  bool createGlObjectsIfNeeded();

  const float* vertices() const { return vertices_; }
  const float* imageTexCoords() const { return imageTexCoords_; }
  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const UIImageRef& image() const { return image_; }
  zy_shim::CGRect imageRect() const { return imageRect_; }
  double alpha() const { return alpha_; }
  void setAlpha(double v) { alpha_ = v; }
  const std::shared_ptr<ZyCGlFrameBuffer>& imageFrameBuffer() const {
    return imageFrameBuffer_;
  }
  void setImageFrameBuffer(std::shared_ptr<ZyCGlFrameBuffer> fb) {
    imageFrameBuffer_ = std::move(fb);
  }
  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }
  void setProgram(std::shared_ptr<ZyCGlProgram> p) { program_ = std::move(p); }
  // How often the arrays were worked out.
  int geometryUpdates() const { return geometryUpdates_; }

 private:
  ZyCImageBlendFilter(std::shared_ptr<ZyIGlContext> context,
                      UIImageRef image,
                      zy_shim::CGRect rect);
  // Whether the frame was drawn into (or had nothing to take).
  bool blend(const std::shared_ptr<ZyCVideoFrame>& frame);

  float vertices_[8] = {};
  float imageTexCoords_[8] = {};
  std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCGlFrameBuffer> imageFrameBuffer_;
  std::shared_ptr<ZyCGlProgram> program_;
  UIImageRef image_;
  double alpha_ = 1;
  zy_shim::CGRect imageRect_;
  int geometryUpdates_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_IMAGE_BLEND_FILTER_H_
