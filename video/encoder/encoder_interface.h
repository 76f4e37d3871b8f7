// EncoderInterface: a video encoder as the software encode stage sees it.
// The stage owns one per stream and calls it on its encode queue; only
// SetFps may come from another thread. RPSFramerateCallback hears when
// the encoder enters or leaves its key-frame mode under reference-picture
// selection and at which frame rate it then runs.
#ifndef VIDEO_ENCODER_ENCODER_INTERFACE_H_
#define VIDEO_ENCODER_ENCODER_INTERFACE_H_

#include <stdint.h>

#include <memory>
#include <utility>

#include "video/common/video_defines.h"
#include "video/common/video_frame.h"

namespace mavel {
namespace video {

class RPSFramerateCallback {
 public:
  virtual ~RPSFramerateCallback() = default;
  // `rps_idr_mode`: the encoder codes key frames until a receiver
  // acknowledges one, at `fps`.
  virtual void OnRPSFramerate(bool rps_idr_mode, uint32_t fps) = 0;
};

class EncoderInterface {
 public:
  // The engine's software H.264 encoder.
  static std::unique_ptr<EncoderInterface> CreateEncoder();

  virtual ~EncoderInterface() = default;

  // 0, or -3 when the encoder cannot be made with `params`.
  virtual int Start(const VideoEncodeParams* params) = 0;
  // 0; the next Start begins with an IDR.
  virtual int Stop() = 0;
  // The coded picture and 0; none and -2 for a picture the encoder cannot
  // take, -4 when coding fails.
  virtual std::pair<std::unique_ptr<VideoFrame>, int> EncodeFrame(
      const YUVFrame* picture) = 0;
  virtual void SetBitrate(uint32_t kbps) = 0;
  virtual void SetFps(uint32_t fps) = 0;
  virtual void SetRpsIdrFps(uint32_t fps) = 0;
  // Bit n acknowledges frame index `base_index` + n - 15.
  virtual void SetRPSRefBitmap(int base_index, uint16_t bitmap) = 0;
  virtual void SetNearestRPS(int period) = 0;
  virtual void RestartIDR() = 0;
  // Not owned; null stops the calls.
  virtual void SetRpsFramerateCallback(RPSFramerateCallback* callback) = 0;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_ENCODER_ENCODER_INTERFACE_H_
