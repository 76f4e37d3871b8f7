// ZyCVideoCaptureReport: the head of the publish chain. Frames pass through
// unchanged; it logs how many were captured on the report base's widening
// schedule, tells its delegate (the producer) of the first frame and of
// every frame, and passes the capturers' camera and screen events on.
//
// Owned by its producer, which removes it from the capturer when it goes.
// It runs where the capturer calls it: frames on the producer queue, events
// there or on the event's thread. The delegate is held weakly.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_REPORT_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_REPORT_H_

#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

class ZyCVideoCaptureReport : public ZyCVideoReportBase,
                              public ZyICameraCapturerInterfaceDelegate,
                              public ZyIScreenCaptureDelegate {
 public:
  explicit ZyCVideoCaptureReport(const mav_base::TickClock* clock = nullptr);
  ~ZyCVideoCaptureReport() override;

  std::shared_ptr<ZyCVideoCaptureReportDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZyCVideoCaptureReportDelegate> delegate);

  // ZyICameraCapturerInterfaceDelegate.
  void onCameraStateChanged(const std::string& uniqueId,
                            bool isConnected) override;
  void onCameraInterrupted(int64_t reason) override;
  void onCameraInterruptionEnd() override;

  // ZyIScreenCaptureDelegate.
  void onCapturerDidStart() override;
  void onCapturerDidStop() override;
  void onCapturerDidPause() override;
  void onCapturerDidResume() override;
  void onScreenSizeChange(zy_shim::CGSize size) override;

 protected:
  void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                      bool isFirstFrame) override;
  void onTickLog(int64_t framesSinceLastTick, double duration) override;

 private:
  mutable mav_base::Lock lock_;
  std::weak_ptr<ZyCVideoCaptureReportDelegate> delegate_;  // Under lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_REPORT_H_
