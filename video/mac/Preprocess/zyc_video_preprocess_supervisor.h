// ZyCVideoPreprocessSupervisor: decides whether captured frames may go to
// the encoders untouched (no effect stage active, an I420 video-range
// capture the encoder takes as it is, and a geometry that either changes
// nothing or only crops and scales for an encoder that does that itself).
// Every setter that can change the decision compares the old and the new
// value and recomputes only on a real change; the delegate hears of each
// flip once.
//
// Owned by the preprocess controller and used on its queue only: no lock.
// The frame coordinates it hands out are its own; change them through
// the setters below, not on the object, so that a change is seen.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_SUPERVISOR_H_
#define VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_SUPERVISOR_H_

#include <stdint.h>

#include <memory>

#include "shims/uikit/cg_geometry.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCVideoPreprocessSupervisorDelegate {
 public:
  virtual ~ZyCVideoPreprocessSupervisorDelegate() = default;
  // The skip decision flipped; read skipPreprocess for the new one.
  virtual void preprocessSupervisorDidUpdateStrategy() {}
};

class ZyCVideoPreprocessSupervisor {
 public:
  // The encoder takes the captured pixel buffer as it is.
  static constexpr uint64_t kFeatureTakesPixelBuffer = 8;
  // The encoder crops and scales the captured picture itself.
  static constexpr uint64_t kFeatureCropsAndScales = 16;

  ZyCVideoPreprocessSupervisor();
  ZyCVideoPreprocessSupervisor(const ZyCVideoPreprocessSupervisor&) = delete;
  ZyCVideoPreprocessSupervisor& operator=(const ZyCVideoPreprocessSupervisor&) =
      delete;
  ~ZyCVideoPreprocessSupervisor();

  bool skipPreprocess() const { return skipPreprocess_; }

  // Not watched: it counts at the next recomputation.
  bool swapColorChannels() const { return swapColorChannels_; }
  void setSwapColorChannels(bool v) { swapColorChannels_ = v; }

  bool beautyFilterEnabled() const { return beautyFilterEnabled_; }
  void setBeautyFilterEnabled(bool v);
  bool lutFilterEnabled() const { return lutFilterEnabled_; }
  void setLutFilterEnabled(bool v);
  bool customFilterEnabled() const { return customFilterEnabled_; }
  void setCustomFilterEnabled(bool v);
  bool roiRegionTransformFilterEnabled() const {
    return roiRegionTransformFilterEnabled_;
  }
  void setRoiRegionTransformFilterEnabled(bool v);
  bool watermarkFilterEnabled() const { return watermarkFilterEnabled_; }
  void setWatermarkFilterEnabled(bool v);
  // The four-character pixel format of the last captured buffer.
  uint32_t inputFormat() const { return inputFormat_; }
  void setInputFormat(uint32_t v);
  uint64_t encoderFeatures() const { return encoderFeatures_; }
  void setEncoderFeatures(uint64_t v);

  // The capture-to-encode geometry. Read freely; write through these.
  const std::shared_ptr<ZyCVideoFrameCoords>& frameCoords();
  void setOrientation(uint32_t orientation);
  void setMirrorMode(uint64_t mirrorMode);
  void setRotation(uint64_t rotation);
  void setFillMode(uint64_t fillMode);
  void setCropRect(zy_shim::CGRect cropRect);
  void setInputSize(zy_shim::CGSize inputSize);
  void setOutputSize(zy_shim::CGSize outputSize);
  void setViewInLandscape(bool v);

  // Held weakly.
  void setDelegate(std::weak_ptr<ZyCVideoPreprocessSupervisorDelegate> d) {
    delegate_ = std::move(d);
  }

  bool imageProcessingEnabled() const;
  bool canSkipPreprocess();
  // Recomputes; tells the delegate when the decision flips.
  void updateStrategy();

 private:
  // Stores `value` and recomputes when it differs from what was there.
  template <typename T>
  void Change(T* field, T value) {
    if (*field == value)
      return;
    *field = value;
    updateStrategy();
  }
  // Applies `set` to the coordinates and recomputes when `read` changed.
  template <typename Read, typename Set>
  void ChangeCoords(Read read, Set set);

  bool skipPreprocess_ = false;
  bool swapColorChannels_ = false;
  bool beautyFilterEnabled_ = false;
  bool lutFilterEnabled_ = false;
  bool customFilterEnabled_ = false;
  bool roiRegionTransformFilterEnabled_ = false;
  bool watermarkFilterEnabled_ = false;
  uint32_t inputFormat_ = 0;
  std::shared_ptr<ZyCVideoFrameCoords> frameCoords_;
  std::weak_ptr<ZyCVideoPreprocessSupervisorDelegate> delegate_;
  uint64_t encoderFeatures_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_VIDEO_PREPROCESS_SUPERVISOR_H_
