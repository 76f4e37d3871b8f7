// ZyCVideoReportBase: the base of the per-stage report stages (capture,
// encode, decode, render). It counts frames, notes the first one, and calls
// its tick hook on a widening schedule (at once, then after more than 1, 5
// and every 20 seconds; after reset 1, 5, 10 and every 30). Frames pass
// unchanged.
//
// Owned by its chain. Frames may come from two threads at once (a stage
// before it may answer some frames on its own queue and others on the
// caller's), so the first-frame mark and the tick count are atomic and the
// logger is swapped under a lock; reset may come from the owner's queue.
#ifndef VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_REPORT_BASE_H_
#define VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_REPORT_BASE_H_

#include <stdint.h>

#include <atomic>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"

namespace mavel {

class ZyCVideoReportBase : public ZyCVideoBindableObject {
 public:
  // `clock` (default: the process clock) must outlive the stage.
  explicit ZyCVideoReportBase(const mav_base::TickClock* clock = nullptr);
  ~ZyCVideoReportBase() override;

  void reset();
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

 protected:
  virtual void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                              bool isFirstFrame) {}
  virtual void onTickLog(int64_t framesSinceLastTick, double duration) {}

 private:
  ZyCCoalescingOperation logger() const;

  const mav_base::TickClock* clock_;
  std::atomic<bool> receivedFirstFrame_{false};
  mutable mav_base::Lock loggerLock_;
  ZyCCoalescingOperation logger_;  // Guarded by loggerLock_.
  std::atomic<int64_t> lastTicks_{0};
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_REPORT_BASE_H_
