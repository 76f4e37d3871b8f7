#include "video/mac/Encode/zyc_video_encode_report.h"

#include <inttypes.h>

#include <utility>

#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {
constexpr int kInfo = 2;
}  // namespace

ZyCVideoEncodeReport::ZyCVideoEncodeReport(
    std::weak_ptr<ZyCVideoEncodeReportDelegate> delegate,
    int32_t streamType,
    std::shared_ptr<ZyCVideoEncodeConfig> config,
    const mav_base::TickClock* clock)
    : ZyCVideoReportBase(clock),
      streamType_(streamType),
      delegate_(std::move(delegate)),
      config_(std::move(config)) {}

ZyCVideoEncodeReport::~ZyCVideoEncodeReport() = default;

void ZyCVideoEncodeReport::onTickLog(int64_t framesSinceLastTick,
                                     double duration) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode] - encoded %" PRId64 " frames in last %g seconds",
      framesSinceLastTick, duration);
}

void ZyCVideoEncodeReport::onProcessFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirstFrame) {
  if (isFirstFrame) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        kInfo, "[VideoEncode] - encode first frame");
  }
  if (video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr) {
    if (encoded->gop_index == 0) {
      const bool key = encoded->frame_type == video::kVideoFrameTypeIDR;
      if (key) {
        config_->setBaseFrameIndex(0);
        config_->setBaseGopIndex(config_->baseGopIndex() + 1);
      } else {
        config_->setBaseFrameIndex(config_->baseFrameIndex() + 1);
      }
      const int64_t frameIndex = config_->baseFrameIndex();
      encoded->frame_index = static_cast<uint64_t>(frameIndex);
      encoded->gop_index = static_cast<uint64_t>(config_->baseGopIndex());
      encoded->reference_frame_index =
          static_cast<uint64_t>(key ? frameIndex : frameIndex - 1);
    }
  }
  if (std::shared_ptr<ZyCVideoEncodeReportDelegate> delegate = delegate_.lock())
    delegate->onEncodeFrame(frame, streamType_, isFirstFrame);
}

}  // namespace mavel
