// ZyCVideoEncodeReport: the last stage of an encode chain. It numbers each
// encoded frame inside its GOP (the running indices live in the stream's
// configuration, so they go on across encoder replacements and may be
// preset), logs throughput, and hands every frame to the producer.
//
// Owned by the encode controller; frames arrive on the encoders' queues
// one at a time, reset comes from the controller's queue.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_REPORT_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_REPORT_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

class ZyCVideoEncodeReportDelegate {
 public:
  virtual ~ZyCVideoEncodeReportDelegate() = default;
  // `isFirst`: the first frame since start or reset.
  virtual void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                             int32_t streamType,
                             bool isFirst) = 0;
};

class ZyCVideoEncodeReport : public ZyCVideoReportBase {
 public:
  ZyCVideoEncodeReport(std::weak_ptr<ZyCVideoEncodeReportDelegate> delegate,
                       int32_t streamType,
                       std::shared_ptr<ZyCVideoEncodeConfig> config,
                       const mav_base::TickClock* clock = nullptr);
  ~ZyCVideoEncodeReport() override;

  int32_t streamType() const { return streamType_; }
  const std::shared_ptr<ZyCVideoEncodeConfig>& config() const {
    return config_;
  }

 protected:
  void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                      bool isFirstFrame) override;
  void onTickLog(int64_t framesSinceLastTick, double duration) override;

 private:
  const int32_t streamType_;
  const std::weak_ptr<ZyCVideoEncodeReportDelegate> delegate_;
  const std::shared_ptr<ZyCVideoEncodeConfig> config_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_REPORT_H_
