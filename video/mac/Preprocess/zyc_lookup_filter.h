// ZyCLookupFilter: the colour filter stage of the publish chain: each
// pixel's colour goes through a 3-D lookup table stored as a 512x512 image
// (8x8 tiles of 64x64, tile n for blue n/63, red along x and green along y
// in a tile) and is mixed with the input by an intensity. In group mode
// two tables split the frame at a vertical line: the left one left of it
// (the line itself included), the right one to the rest.
//
// Made by the preprocess controller with its GL context (a table that is
// not 512x512 makes none); frames, the intensities and the ratio belong to
// the GL context's queue. The output frame buffer is reused: an output
// frame holds until the next frame passes.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_LOOKUP_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_LOOKUP_FILTER_H_

#include <memory>

#include "shims/uikit/ui_image.h"
#include "video/mac/graphics/gl/zyc_base_filter.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"

namespace mavel {

class ZyCLookupFilter : public ZyCBaseFilter {
 public:
  using UIImageRef = std::shared_ptr<zy_shim::UIImage>;

  static const char* lookupFragment();
  static const char* groupLookupFragment();
  // Whether the image has the table's pixel size.
  static bool isLookupImage(const UIImageRef& image);

  // One table at intensity 1; none (logged) for a bad table.
  static std::shared_ptr<ZyCLookupFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      UIImageRef image);
  // Two tables, either may be absent, both at intensity 1; none (logged)
  // for a bad table or when both are absent.
  static std::shared_ptr<ZyCLookupFilter> initWithContext(
      std::shared_ptr<ZyIGlContext> context,
      UIImageRef leftImage,
      UIImageRef rightImage,
      float leftRatio);

  ZyCLookupFilter(const ZyCLookupFilter&) = delete;
  ZyCLookupFilter& operator=(const ZyCLookupFilter&) = delete;
  ~ZyCLookupFilter() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  bool createGlObjectsIfNeeded();

  bool isGroupLUT() const { return isGroupLUT_; }
  bool enableFilter1() const { return enableFilter1_; }
  bool enableFilter2() const { return enableFilter2_; }
  const UIImageRef& leftLutImage() const { return leftLutImage_; }
  const UIImageRef& rightLutImage() const { return rightLutImage_; }
  double leftIntensity() const { return leftIntensity_; }
  void setLeftIntensity(double v) { leftIntensity_ = v; }
  double rightIntensity() const { return rightIntensity_; }
  void setRightIntensity(double v) { rightIntensity_ = v; }
  double leftRatio() const { return leftRatio_; }
  void setLeftRatio(double v) { leftRatio_ = v; }
  const std::shared_ptr<ZyIGlContext>& context() const { return context_; }
  const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer() const {
    return frameBuffer_;
  }
  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }

 private:
  ZyCLookupFilter(std::shared_ptr<ZyIGlContext> context,
                  UIImageRef left,
                  UIImageRef right,
                  bool group);
  static std::shared_ptr<ZyCLookupFilter> start(
      std::shared_ptr<ZyCLookupFilter> filter);
  void draw(const std::shared_ptr<ZyCVideoFrame>& frame, bool* drawn);

  bool isGroupLUT_ = false;
  bool enableFilter1_ = false;
  bool enableFilter2_ = false;
  UIImageRef leftLutImage_;
  UIImageRef rightLutImage_;
  double leftIntensity_ = 1;
  double rightIntensity_ = 0;
  double leftRatio_ = 0;
  std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::shared_ptr<ZyCGlFrameBuffer> leftLutImageFrameBuffer_;
  std::shared_ptr<ZyCGlFrameBuffer> rightLutImageFrameBuffer_;
  std::shared_ptr<ZyCGlProgram> program_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_LOOKUP_FILTER_H_
