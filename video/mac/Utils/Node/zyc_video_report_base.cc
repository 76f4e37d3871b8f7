#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

ZyCVideoReportBase::ZyCVideoReportBase(const mav_base::TickClock* clock)
    : clock_(clock),
      logger_(
          ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
              {1, 5, 20},
              clock)) {}

ZyCVideoReportBase::~ZyCVideoReportBase() = default;

void ZyCVideoReportBase::reset() {
  receivedFirstFrame_ = false;
  ZyCCoalescingOperation fresh =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
          {1, 5, 10, 30}, clock_);
  {
    mav_base::AutoLock hold(loggerLock_);
    logger_ = std::move(fresh);
  }
  lastTicks_ = 0;
}

ZyCCoalescingOperation ZyCVideoReportBase::logger() const {
  mav_base::AutoLock hold(loggerLock_);
  return logger_;
}

void ZyCVideoReportBase::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  // Exactly one frame is the first, whichever thread brings it.
  const bool isFirstFrame = !receivedFirstFrame_.exchange(true);
  if (ZyCCoalescingOperation log = logger()) {
    log([this](int64_t count, double seconds) {
      onTickLog(count - lastTicks_.exchange(count), seconds);
    });
  }
  onProcessFrame(frame, isFirstFrame);
  if (onComplete)
    onComplete(frame, nullptr);
}

}  // namespace mavel
