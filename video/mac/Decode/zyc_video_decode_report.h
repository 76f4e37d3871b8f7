// ZyCVideoDecodeReport: the stage right after a decoder. It tells its
// delegate (the pipeline, kept weakly) of every decoded picture, marking the
// first one since creation or reset, logs the decoded count now and then,
// and passes the picture on.
//
// Runs on the decode queue; reset may come from the consumer queue.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_REPORT_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_REPORT_H_

#include <memory>

#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

class ZyCVideoDecodeReportDelegate {
 public:
  virtual ~ZyCVideoDecodeReportDelegate() = default;
  virtual void onDecodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                             bool isFirst) = 0;
};

class ZyCVideoDecodeReport : public ZyCVideoReportBase {
 public:
  explicit ZyCVideoDecodeReport(
      std::weak_ptr<ZyCVideoDecodeReportDelegate> delegate,
      const mav_base::TickClock* clock = nullptr);
  ~ZyCVideoDecodeReport() override;

 protected:
  void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                      bool isFirstFrame) override;
  void onTickLog(int64_t framesSinceLastTick, double duration) override;

 private:
  const std::weak_ptr<ZyCVideoDecodeReportDelegate> delegate_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODE_REPORT_H_
