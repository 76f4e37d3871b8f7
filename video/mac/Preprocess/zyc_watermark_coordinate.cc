#include "video/mac/Preprocess/zyc_watermark_coordinate.h"

namespace mavel {

ZyCWatermarkCoordinate::ZyCWatermarkCoordinate(zy_shim::CGRect targetRect,
                                               zy_shim::CGSize imageSize)
    : targetRect_(targetRect), imageSize_(imageSize) {}

void ZyCWatermarkCoordinate::updateCoordinate(zy_shim::CGSize targetSize) {
  if (targetSize.width == inputSize_.width &&
      targetSize.height == inputSize_.height) {
    return;
  }
  inputSize_ = targetSize;
  zy_shim::CGSize& size = targetRect_.size;
  // An image or a target without pixels gives no aspect to follow.
  const bool aspect = imageSize_.width > 0 && imageSize_.height > 0 &&
                      targetSize.width > 0 && targetSize.height > 0;
  if (aspect && size.width > 0) {
    size.height = targetSize.width * size.width * imageSize_.height /
                  imageSize_.width / targetSize.height;
  } else if (aspect && size.height > 0) {
    size.width = targetSize.height * size.height * imageSize_.width /
                 imageSize_.height / targetSize.width;
  }
  const float x0 = static_cast<float>(targetRect_.origin.x);
  const float x1 = static_cast<float>(x0 + size.width);
  const float top = static_cast<float>(1 - targetRect_.origin.y);
  const float bottom = static_cast<float>(top - size.height);
  // The y axis flips: the rectangle's first row is at the top.
  const float position[8] = {2 * x0 - 1,     2 * bottom - 1, 2 * x1 - 1,
                             2 * bottom - 1, 2 * x0 - 1,     2 * top - 1,
                             2 * x1 - 1,     2 * top - 1};
  const float texcoord[8] = {x0, 1 - bottom, x1, 1 - bottom,
                             x0, 1 - top,    x1, 1 - top};
  for (int i = 0; i < 8; ++i) {
    positionVertexBytes_[i] = position[i];
    texcoordVertexBytes_[i] = texcoord[i];
  }
}

}  // namespace mavel
