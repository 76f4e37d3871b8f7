// ZyCVideoEncodeFpsThrottle: the first stage of an encode chain. It drops
// frames so that no more than the target rate reaches the encoder, by an
// accumulated timing bias rather than a fixed pattern: frames that come
// early build up bias, each full interval of bias costs one frame, and late
// frames never bank slack. While the software encoder codes key frames
// under reference-picture selection it throttles to that mode's rate.
//
// Owned by the encode controller's chain; every call on the controller's
// queue.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_FPS_THROTTLE_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_FPS_THROTTLE_H_

#include <stdint.h>

#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

class ZyCVideoEncodeFpsThrottle : public ZyCVideoReportBase {
 public:
  explicit ZyCVideoEncodeFpsThrottle(int64_t fps);
  ~ZyCVideoEncodeFpsThrottle() override;

  // 0 keeps the previous rate.
  void setFrameRate(int64_t fps);
  // Entering the mode with rate 0 is refused; leaving is always taken.
  void setIsRpsIdrMode(bool mode, int64_t framerate);
  // Leaves the mode; the timing state is kept.
  void reset();
  bool shouldDropFrameAtPts(int64_t pts);

  // Passes encoded frames and the frames the rate keeps; a dropped frame
  // gets no completion.
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  bool isRpsIdrMode() const { return isRpsIdrMode_; }
  int64_t rpsIdrFramerate() const { return rpsIdrFramerate_; }
  int64_t framerate() const { return framerate_; }
  int64_t lastPts() const { return lastPts_; }
  double accumulatedBias() const { return accumulatedBias_; }
  // Frames dropped since construction (for reports).
  int64_t droppedFrameCount() const { return droppedFrameCount_; }

 private:
  bool isRpsIdrMode_ = false;
  int64_t rpsIdrFramerate_ = 0;
  int64_t framerate_;
  // 0: no frame seen yet.
  int64_t lastPts_ = 0;
  double accumulatedBias_ = 0;
  int64_t droppedFrameCount_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_FPS_THROTTLE_H_
