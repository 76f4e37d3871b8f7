// ZyIVideoEncoderInterface: what the encode controller asks of an encoder
// stage (hardware or software); ZyIVideoRpsEncoderInterface the reference-
// picture-selection controls only the software encoder has. Setting calls
// move onto the encoder's own queue; `features` is handed unchanged to the
// preprocess side.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODER_INTERFACE_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODER_INTERFACE_H_

#include <stdint.h>

#include <memory>

#include "video/encoder/encoder_interface.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCVideoEncoderSupervisor;

class ZyIVideoEncoderInterface : public ZyCVideoBindableObject {
 public:
  ~ZyIVideoEncoderInterface() override = default;

  virtual void setFrameRate(int64_t fps) = 0;
  virtual void setBitrate(int64_t kbps) = 0;
  virtual void requestKeyFrame() = 0;
  virtual void enableTranscodingMode(bool enable) = 0;
  virtual const std::shared_ptr<ZyCDispatchQueue>& queue() const = 0;
  virtual std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor() const = 0;
  // Kept weakly.
  virtual void setSupervisor(
      const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) = 0;
  virtual uint64_t features() const = 0;
};

class ZyIVideoRpsEncoderInterface {
 public:
  virtual ~ZyIVideoRpsEncoderInterface() = default;

  virtual void setRpsIdrFrameRate(int64_t fps) = 0;
  virtual void enableNearestRps(int64_t period) = 0;
  virtual void setRPSRefBitmap(int64_t frame, uint16_t bitmap) = 0;
  virtual void setRpsFramerateCallback(
      std::shared_ptr<video::RPSFramerateCallback> callback) = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODER_INTERFACE_H_
