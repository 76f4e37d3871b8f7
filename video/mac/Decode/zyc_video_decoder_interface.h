// ZyIVideoDecoderInterface: what the pipeline asks of each decoder stage
// (hardware, software, the app's custom one). A decoder takes encoded
// frames on its decode queue and completes with pictures; it reports its
// failures to its supervisor, which answers with the error to pass on.
//
// Owned by the pipeline through std::shared_ptr; everything runs on the
// decode queue except setting the supervisor, done before frames arrive.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_INTERFACE_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_INTERFACE_H_

#include <functional>
#include <memory>

#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"

namespace mavel {

class ZyCVideoDecoderSupervisor;

class ZyIVideoDecoderInterface : public ZyCVideoBindableObject {
 public:
  // Releases the codec on the decode queue, then runs `onComplete` there.
  virtual void resetDecoderOnComplete(std::function<void()> onComplete) = 0;

  std::shared_ptr<ZyCVideoDecoderSupervisor> supervisor() const {
    return supervisor_.lock();
  }
  void setSupervisor(std::weak_ptr<ZyCVideoDecoderSupervisor> supervisor) {
    supervisor_ = std::move(supervisor);
  }

 private:
  std::weak_ptr<ZyCVideoDecoderSupervisor> supervisor_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_INTERFACE_H_
