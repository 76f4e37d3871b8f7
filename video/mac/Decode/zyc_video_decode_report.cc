#include "video/mac/Decode/zyc_video_decode_report.h"

#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

ZyCVideoDecodeReport::ZyCVideoDecodeReport(
    std::weak_ptr<ZyCVideoDecodeReportDelegate> delegate,
    const mav_base::TickClock* clock)
    : ZyCVideoReportBase(clock), delegate_(std::move(delegate)) {}

ZyCVideoDecodeReport::~ZyCVideoDecodeReport() = default;

void ZyCVideoDecodeReport::onProcessFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirstFrame) {
  if (std::shared_ptr<ZyCVideoDecodeReportDelegate> delegate =
          delegate_.lock()) {
    delegate->onDecodeFrame(frame, isFirstFrame);
  }
}

void ZyCVideoDecodeReport::onTickLog(int64_t framesSinceLastTick,
                                     double duration) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      2, "[VideoDecode: %p] - decoded %lld frames in last %lld seconds",
      static_cast<const void*>(this),
      static_cast<long long>(framesSinceLastTick),
      static_cast<long long>(duration));
}

}  // namespace mavel
