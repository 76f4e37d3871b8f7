// ZyCVideoEncodeConfig: the encode settings of one published stream, shared
// by its controller, supervisor, encoders and report. The controller turns
// EncodeParams updates into field changes and learns which of them need a
// new encoder; the software encoder builds its start parameters from it.
//
// Shared by std::shared_ptr. The controller works on the producer's queue,
// the encoders on their own queues: every field is read and written under
// one lock, so each reader sees the last value written.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONFIG_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONFIG_H_

#include <stdint.h>

#include "base/synchronization/lock.h"
#include "mavel_base/core/encode_params.h"
#include "video/common/video_defines.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyCVideoEncodeConfig {
 public:
  ZyCVideoEncodeConfig();
  ZyCVideoEncodeConfig(const ZyCVideoEncodeConfig&) = delete;
  ZyCVideoEncodeConfig& operator=(const ZyCVideoEncodeConfig&) = delete;
  ~ZyCVideoEncodeConfig();

  bool enablesBFrame() const;
  void setEnablesBFrame(bool value);
  bool realtime() const;
  void setRealtime(bool value);
  bool isAnnexB() const;
  void setIsAnnexB(bool value);
  bool unlimitedGop() const;
  void setUnlimitedGop(bool value);
  bool enablesRps() const;
  void setEnablesRps(bool value);
  bool enablesSvc() const;
  void setEnablesSvc(bool value);
  bool enablesRoi() const;
  void setEnablesRoi(bool value);
  bool enablesTranscoding() const;
  void setEnablesTranscoding(bool value);
  int32_t strategy() const;
  void setStrategy(int32_t value);
  int32_t rcMethod() const;
  void setRcMethod(int32_t value);
  int32_t encodeUsage() const;
  void setEncodeUsage(int32_t value);
  int64_t frameRate() const;
  void setFrameRate(int64_t value);
  int64_t bitrate() const;
  void setBitrate(int64_t value);
  int64_t gop() const;
  void setGop(int64_t value);
  int64_t minQP() const;
  void setMinQP(int64_t value);
  int64_t maxQP() const;
  void setMaxQP(int64_t value);
  int64_t idrFrameRate() const;
  void setIdrFrameRate(int64_t value);
  int64_t baseFrameIndex() const;
  void setBaseFrameIndex(int64_t value);
  int64_t baseGopIndex() const;
  void setBaseGopIndex(int64_t value);
  ZyCSize resolution() const;
  void setResolution(ZyCSize value);

  // Copies the fields an encoder is made with (resolution only when both
  // sides are given); true when any of them changed.
  bool updateRestartNeededParams(const video::EncodeParams& params);
  // The software encoder's start parameters.
  video::VideoEncodeParams buildEncodeParams() const;

 private:
  mutable mav_base::Lock lock_;
  // All guarded by lock_.
  bool enablesBFrame_ = false;
  bool realtime_ = true;
  bool isAnnexB_ = true;
  bool unlimitedGop_ = false;
  bool enablesRps_ = false;
  bool enablesSvc_ = false;
  bool enablesRoi_ = false;
  bool enablesTranscoding_ = false;
  int32_t strategy_ = video::kEncoderStrategyPreferHardware;
  int32_t rcMethod_ = video::kRcMethodVBR;
  int32_t encodeUsage_ = 0;
  int64_t frameRate_ = 15;
  int64_t bitrate_ = 750;
  int64_t gop_ = 1;
  int64_t minQP_ = 1;
  int64_t maxQP_ = 51;
  int64_t idrFrameRate_ = 8;
  int64_t baseFrameIndex_ = 0;
  int64_t baseGopIndex_ = 0;
  ZyCSize resolution_{360, 640};
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONFIG_H_
