// CVpFrameWork: the object form of the video-processing library. It owns
// one strategy per method, checks the picture maps of every call and
// hands them to the method's strategy; colour conversion has none and
// answers "not supported". Calls are serialised by one mutex, so the
// object may be shared across threads.
#ifndef CODEC_H264_ENCODER_VP_VP_FRAME_WORK_H_
#define CODEC_H264_ENCODER_VP_VP_FRAME_WORK_H_

#include <memory>
#include <mutex>

#include "codec/h264_encoder/vp/vp_interface.h"
#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CVpFrameWork : public IQvsVP {
 public:
  explicit CVpFrameWork(uint32_t flags);
  ~CVpFrameWork() override;

  EResult Init(int32_t method, void* config) override;
  EResult Uninit(int32_t method) override;
  EResult Flush(int32_t method) override;
  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  EResult Get(int32_t method, void* out) override;
  EResult Set(int32_t method, void* in) override;
  EResult SpecialFeature(int32_t method, void* in, void* out) override;

  // The strategy a method number reaches, or null; for tests.
  IStrategy* StrategyForTesting(int32_t method);

 private:
  IStrategy* StrategyOf(int32_t method);

  std::mutex mutex_;
  std::unique_ptr<IStrategy> strategies_[METHOD_SCROLL_DETECTION + 1];
};

// The method a caller's number stands for: its low byte, 0 as 1, above 9
// as 9.
int32_t VpMethodOf(int32_t method);
// Whether `source` and `destination` (either may be null) are maps
// `method` can work on.
bool CheckValid(int32_t method,
                const SPixMap* source,
                const SPixMap* destination);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VP_FRAME_WORK_H_
