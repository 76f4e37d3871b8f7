// IStrategy: one method of the video-processing library. The framework
// owns one per method and calls it with its mutex held, so a strategy
// needs no lock of its own. Calls a method does not use answer 0.
#ifndef CODEC_H264_ENCODER_VP_VP_STRATEGY_H_
#define CODEC_H264_ENCODER_VP_VP_STRATEGY_H_

#include "codec/h264_encoder/vp/vp_interface.h"

namespace Qv264VP {

class IStrategy {
 public:
  IStrategy(int32_t method, uint32_t cpu_flags)
      : method_(method), cpu_flags_(cpu_flags) {}
  virtual ~IStrategy() = default;

  virtual EResult Init(int32_t /*method*/, void* /*config*/) {
    return RET_SUCCESS;
  }
  virtual EResult Uninit(int32_t /*method*/) { return RET_SUCCESS; }
  virtual EResult Flush(int32_t /*method*/) { return RET_SUCCESS; }
  virtual EResult Process(int32_t method,
                          SPixMap* source,
                          SPixMap* destination,
                          SProcessParam param) = 0;
  virtual EResult Get(int32_t /*method*/, void* /*out*/) { return RET_SUCCESS; }
  virtual EResult Set(int32_t /*method*/, void* /*in*/) { return RET_SUCCESS; }
  virtual EResult SpecialFeature(int32_t /*method*/,
                                 void* /*in*/,
                                 void* /*out*/) {
    return RET_SUCCESS;
  }

  int32_t method() const { return method_; }
  int32_t format() const { return kVpFormatI420; }
  uint32_t cpu_flags() const { return cpu_flags_; }

 protected:
  bool initialised_ = false;

 private:
  const int32_t method_;
  const uint32_t cpu_flags_;
};

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VP_STRATEGY_H_
