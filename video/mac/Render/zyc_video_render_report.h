// ZyCVideoRenderReport: the last stage before the result handler of a
// render chain. Frames pass unchanged; it tells its delegate of every frame
// and, once per view state, of the first frame shown in the view, and logs
// the render rate on the report base's schedule.
//
// Owned by its chain's owner and used on the owner's queue, where its
// delegate (held weakly) is called.
#ifndef VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_REPORT_H_
#define VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_REPORT_H_

#include <atomic>
#include <memory>

#include "video/mac/Render/zyc_video_renderer_interface.h"
#include "video/mac/Utils/Node/zyc_video_report_base.h"

namespace mavel {

class ZyCVideoRenderReport : public ZyCVideoReportBase {
 public:
  explicit ZyCVideoRenderReport(
      std::weak_ptr<ZyCVideoRenderReportDelegate> delegate,
      const mav_base::TickClock* clock = nullptr);
  ~ZyCVideoRenderReport() override;

  // The base's reset (first frame, tick schedule), then the view state.
  void reset();
  // Only the view state: the next frame is the first one in a new view.
  void resetRenderStateInView() { isRenderedInView_ = false; }

  bool isRenderedInView() const { return isRenderedInView_.load(); }
  std::shared_ptr<ZyCVideoRenderReportDelegate> delegate() const {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<ZyCVideoRenderReportDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

 protected:
  void onProcessFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                      bool isFirstFrame) override;
  void onTickLog(int64_t framesSinceLastTick, double duration) override;

 private:
  std::weak_ptr<ZyCVideoRenderReportDelegate> delegate_;
  // Frames may come from two threads (a stream snapshot before this stage
  // answers some on its own queue): exactly one is first in the view.
  std::atomic<bool> isRenderedInView_{false};
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_VIDEO_RENDER_REPORT_H_
