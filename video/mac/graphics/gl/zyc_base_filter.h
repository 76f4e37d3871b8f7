// ZyCBaseFilter: the base of the GPU filters of the frame chain: their
// frame coordinates and the size of their output (a fixed size, or the
// input turned by the output rotation and cut to a ratio, in even pixels).
//
// Used on its GL context's queue.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_FILTER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_FILTER_H_

#include <memory>
#include <optional>
#include <utility>

#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCBaseFilter : public ZyCVideoBindableObject {
 public:
  ZyCBaseFilter();
  ~ZyCBaseFilter() override;

  // Made on first use.
  const std::shared_ptr<ZyCVideoFrameCoords>& frameCoords();
  // Lets an owner share its own coordinates with the filter.
  void setFrameCoords(std::shared_ptr<ZyCVideoFrameCoords> coords) {
    frameCoords_ = std::move(coords);
  }
  ZyCSize outputSizeFromInputSize(ZyCSize inputSize);
  // Each dimension truncated and its lowest bit cleared (101.7 -> 100).
  static ZyCSize alignSizeToEvenValue(ZyCSize size);

  // Width / height of the wanted output.
  std::optional<double> outputRatio() const { return outputRatio_; }
  void setOutputRatio(std::optional<double> ratio) { outputRatio_ = ratio; }
  std::optional<ZyCSize> outputSize() const { return outputSize_; }
  void setOutputSize(std::optional<ZyCSize> size) { outputSize_ = size; }
  bool guideByMetaData() const { return guideByMetaData_; }
  void setGuideByMetaData(bool v) { guideByMetaData_ = v; }

 private:
  bool guideByMetaData_ = false;
  std::shared_ptr<ZyCVideoFrameCoords> frameCoords_;
  std::optional<double> outputRatio_;
  std::optional<ZyCSize> outputSize_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_BASE_FILTER_H_
