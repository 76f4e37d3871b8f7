// ZyCWatermarkCoordinate: the quad of a watermark for the Metal render
// kernel: where the image's rectangle lies on the render target (first row
// at the top) and which part of the frame it covers. The rectangle is in
// fractions of the frame; a width that is set gives the height from the
// image's aspect (else a set height gives the width), and the result is
// stored back into the rectangle.
//
// Plain value object; used on the drawing queue.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_WATERMARK_COORDINATE_H_
#define VIDEO_MAC_PREPROCESS_ZYC_WATERMARK_COORDINATE_H_

#include <stdint.h>

#include "shims/uikit/cg_geometry.h"
#include "video/mac/graphics/metal/zyc_render_coordinate.h"

namespace mavel {

class ZyCWatermarkCoordinate : public ZyCRenderCoordinate {
 public:
  // initWithTargetRect:imageSize:
  ZyCWatermarkCoordinate(zy_shim::CGRect targetRect, zy_shim::CGSize imageSize);

  // Recomputes the arrays for a target of that size (nothing when the size
  // is the one they were made for).
  void updateCoordinate(zy_shim::CGSize targetSize);

  const float* positionVertexBytes() const override {
    return positionVertexBytes_;
  }
  uint64_t texcoordVertexCount() const override { return 2; }
  // The texture coordinates for index 0, none for the others.
  const float* texcoordVertexAtIndex(uint64_t index) override {
    return index == 0 ? texcoordVertexBytes_ : nullptr;
  }
  const float* texcoordVertexBytes() const { return texcoordVertexBytes_; }
  zy_shim::CGRect targetRect() const { return targetRect_; }
  zy_shim::CGSize imageSize() const { return imageSize_; }
  zy_shim::CGSize inputSize() const { return inputSize_; }

 private:
  float positionVertexBytes_[8] = {};
  float texcoordVertexBytes_[8] = {};
  zy_shim::CGRect targetRect_;
  zy_shim::CGSize imageSize_;
  zy_shim::CGSize inputSize_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_WATERMARK_COORDINATE_H_
