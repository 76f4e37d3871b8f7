#include "sdk/live/player/player_video_stream_stats_caculator.h"

#include "base/logging.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace mavel {
namespace live {

PlayerVideoStreamStatsCaculator::PlayerVideoStreamStatsCaculator(
    const mav_base::TickClock* clock)
    : clock_(clock) {}

PlayerVideoStreamStatsCaculator::~PlayerVideoStreamStatsCaculator() = default;

int64_t PlayerVideoStreamStatsCaculator::NowMs() const {
  return clock_ ? clock_->NowMs() : mav_base::TimeTicks::NowMs();
}

void PlayerVideoStreamStatsCaculator::UpdatePoint(Point point) {
  UpdatePoint(point, nullptr);
}

void PlayerVideoStreamStatsCaculator::UpdatePoint(Point point, void* value) {
  mav_base::AutoLock hold(lock_);
  switch (point) {
    case kRecvFirstFrame:
      if (stats_.first_frame_received_ms == 0) {
        stats_.first_frame_received_ms = NowMs();
        LOG(INFO) << ToString() << " Recv first video frame.";
      }
      break;
    case kDecodeFirstFrame: {
      // Costs are measured from reception; a missing reception counts as 0.
      const int64_t now = NowMs();
      if (now < stats_.first_frame_received_ms ||
          stats_.first_frame_decoded_ms != 0)
        break;
      stats_.first_frame_decoded_ms = now;
      LOG(INFO) << ToString() << " Decode first video frame finish. cost:"
                << (now - stats_.first_frame_received_ms);
      break;
    }
    case kRenderFirstFrame: {
      const int64_t now = NowMs();
      if (now < stats_.first_frame_decoded_ms ||
          stats_.first_frame_rendered_ms != 0)
        break;
      stats_.first_frame_rendered_ms = now;
      LOG(INFO) << ToString() << " Render first video frame finish. cost:"
                << (now - stats_.first_frame_received_ms);
      break;
    }
    case kDecoderType:
      if (value)
        stats_.decoder_type = *static_cast<int32_t*>(value);
      break;
    case kCodecType:
      if (value)
        stats_.codec = *static_cast<int32_t*>(value);
      break;
    case kVideoError:
      if (value)
        stats_.last_error_code = *static_cast<int64_t*>(value);
      break;
  }
}

PlayerVideoStreamStats PlayerVideoStreamStatsCaculator::GetStats() {
  mav_base::AutoLock hold(lock_);
  return stats_;
}

void PlayerVideoStreamStatsCaculator::Reset() {
  mav_base::AutoLock hold(lock_);
  stats_ = PlayerVideoStreamStats();
}

}  // namespace live
}  // namespace mavel
