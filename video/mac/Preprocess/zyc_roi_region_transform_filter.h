// ZyCRoiRegionTransformFilter: attaches the application's regions of
// interest to each frame, mapped from the preprocessed picture into the
// encoded one (the part the encode transform shows, turned, mirrored and
// scaled as it is), or as given when told to skip the mapping. Touches no
// pixel.
//
// Made by the preprocess controller with its queue; frames, the geometry
// and the stored list belong to that queue. setRoiConfig may be called
// from any thread: the list is replaced by a task on the queue, so a frame
// sees the old or the new list, never a mix.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_ROI_REGION_TRANSFORM_FILTER_H_
#define VIDEO_MAC_PREPROCESS_ZYC_ROI_REGION_TRANSFORM_FILTER_H_

#include <memory>
#include <optional>
#include <vector>

#include "video/mac/Preprocess/zyc_video_roi_config_info.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCRoiRegionTransformFilter : public ZyCVideoBindableObject {
 public:
  // initWithQueue:
  explicit ZyCRoiRegionTransformFilter(std::shared_ptr<ZyCDispatchQueue> queue);
  ~ZyCRoiRegionTransformFilter() override;

  void setRoiConfig(std::vector<ZyCVideoRoiConfigInfo> roiConfigArray);
  // One entry mapped into the encoded picture, computed in 64-bit integers
  // after the scale. For a quarter turn the encoded picture shows the part
  // of the input of the turned output's ratio, so that part is what is
  // turned and scaled.
  ZyCVideoRoiConfigInfo calculateRoiRegion(const ZyCVideoRoiConfigInfo& entry);
  // The list for the current frame: empty without entries, the stored
  // list when skipping, else each entry mapped, in order.
  std::vector<ZyCVideoRoiConfigInfo> transformRoiConfigArray();

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  bool shouldSkipRoiRegionTransform() const {
    return shouldSkipRoiRegionTransform_;
  }
  void setShouldSkipRoiRegionTransform(bool v) {
    shouldSkipRoiRegionTransform_ = v;
  }
  // Shared with the encode transform.
  const std::shared_ptr<ZyCVideoFrameCoords>& frameCoords() const {
    return frameCoords_;
  }
  void setFrameCoords(std::shared_ptr<ZyCVideoFrameCoords> coords) {
    frameCoords_ = std::move(coords);
  }
  std::optional<ZyCSize> inputSize() const { return inputSize_; }
  void setInputSize(std::optional<ZyCSize> size) { inputSize_ = size; }
  std::optional<ZyCSize> outputSize() const { return outputSize_; }
  void setOutputSize(std::optional<ZyCSize> size) { outputSize_ = size; }
  const std::shared_ptr<ZyCDispatchQueue>& queue() const { return queue_; }
  const std::vector<ZyCVideoRoiConfigInfo>& roiConfigArray() const {
    return roiConfigArray_;
  }

 private:
  bool shouldSkipRoiRegionTransform_ = false;
  std::shared_ptr<ZyCVideoFrameCoords> frameCoords_;
  std::optional<ZyCSize> inputSize_;
  std::optional<ZyCSize> outputSize_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  std::vector<ZyCVideoRoiConfigInfo> roiConfigArray_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_ROI_REGION_TRANSFORM_FILTER_H_
