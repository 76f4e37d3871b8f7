#include "video/mac/graphics/gl/zyc_base_filter.h"

namespace mavel {

ZyCBaseFilter::ZyCBaseFilter() = default;
ZyCBaseFilter::~ZyCBaseFilter() = default;

const std::shared_ptr<ZyCVideoFrameCoords>& ZyCBaseFilter::frameCoords() {
  if (!frameCoords_)
    frameCoords_ = std::make_shared<ZyCVideoFrameCoords>();
  return frameCoords_;
}

// static
ZyCSize ZyCBaseFilter::alignSizeToEvenValue(ZyCSize size) {
  const int64_t w = static_cast<int64_t>(size.width) & ~int64_t{1};
  const int64_t h = static_cast<int64_t>(size.height) & ~int64_t{1};
  return {static_cast<double>(w), static_cast<double>(h)};
}

ZyCSize ZyCBaseFilter::outputSizeFromInputSize(ZyCSize inputSize) {
  if (outputSize_)
    return alignSizeToEvenValue(*outputSize_);
  ZyCSize size = inputSize;
  const uint64_t rotation = frameCoords()->outputRotation();
  if (rotation == 1 || rotation == 3)
    size = {inputSize.height, inputSize.width};
  if (outputRatio_) {
    const zy_shim::CGRect fit = ZyCAspectFitRect(
        {*outputRatio_, 1}, zy_shim::CGRectMake(0, 0, size.width, size.height));
    size = {fit.size.width, fit.size.height};
  }
  return alignSizeToEvenValue(size);
}

}  // namespace mavel
