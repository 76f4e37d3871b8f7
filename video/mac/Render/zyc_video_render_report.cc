#include "video/mac/Render/zyc_video_render_report.h"

#include <inttypes.h>

#include <utility>

#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

ZyCVideoRenderReport::ZyCVideoRenderReport(
    std::weak_ptr<ZyCVideoRenderReportDelegate> delegate,
    const mav_base::TickClock* clock)
    : ZyCVideoReportBase(clock), delegate_(std::move(delegate)) {}

ZyCVideoRenderReport::~ZyCVideoRenderReport() = default;

void ZyCVideoRenderReport::reset() {
  ZyCVideoReportBase::reset();
  isRenderedInView_ = false;
}

void ZyCVideoRenderReport::onProcessFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirstFrame) {
  auto d = delegate();
  if (d)
    d->onRenderFrame(frame, isFirstFrame);
  // Marked even without a delegate, so one set later gets no late call
  // for this view.
  if (!isRenderedInView_.exchange(true) && d)
    d->onRenderFirstFrameInView(frame);
}

void ZyCVideoRenderReport::onTickLog(int64_t framesSinceLastTick,
                                     double duration) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      2,
      "[VideoRender] - render %" PRId64 " frames in last %" PRId64 " seconds",
      framesSinceLastTick, static_cast<int64_t>(duration));
}

}  // namespace mavel
