// ZyCVideoDecodeConfig: the settings one pipeline's decoders share: whether
// pictures may leave out of presentation order (real time), the strategy,
// and the app's custom decoder factory. Set on the consumer queue, read on
// the decode queue: every field is guarded by `lock_`.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_CONFIG_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_CONFIG_H_

#include <memory>

#include "base/synchronization/lock.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"

namespace mavel {

class ZyCVideoDecodeConfig {
 public:
  ZyCVideoDecodeConfig() = default;
  ZyCVideoDecodeConfig(const ZyCVideoDecodeConfig&) = delete;
  ZyCVideoDecodeConfig& operator=(const ZyCVideoDecodeConfig&) = delete;

  bool isRealtime() const {
    mav_base::AutoLock lock(lock_);
    return isRealtime_;
  }
  void setIsRealtime(bool value) {
    mav_base::AutoLock lock(lock_);
    isRealtime_ = value;
  }
  int strategy() const {
    mav_base::AutoLock lock(lock_);
    return strategy_;
  }
  void setStrategy(int value) {
    mav_base::AutoLock lock(lock_);
    strategy_ = value;
  }
  std::shared_ptr<ZyMavelDecoderFactoryInterface> decoderFactory() const {
    mav_base::AutoLock lock(lock_);
    return decoderFactory_;
  }
  void setDecoderFactory(
      std::shared_ptr<ZyMavelDecoderFactoryInterface> factory) {
    mav_base::AutoLock lock(lock_);
    decoderFactory_ = std::move(factory);
  }

 private:
  mutable mav_base::Lock lock_;
  bool isRealtime_ = false;
  int strategy_ = 0;
  std::shared_ptr<ZyMavelDecoderFactoryInterface> decoderFactory_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_CONFIG_H_
