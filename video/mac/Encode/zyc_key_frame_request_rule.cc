#include "video/mac/Encode/zyc_key_frame_request_rule.h"

#include <algorithm>

namespace mavel {

namespace {

// Forced key frames are at least this far apart (or one period at the
// configured rate, when that is shorter).
constexpr int64_t kMinKeyFrameSpacingMs = 2500;
// A periodic key frame due within this long answers a request itself.
constexpr double kDueWithinSeconds = 1.0;

}  // namespace

ZyCKeyFrameRequestRule::ZyCKeyFrameRequestRule(const mav_base::TickClock* clock)
    : clock_(clock) {}

int64_t ZyCKeyFrameRequestRule::minKeyFrameSpacingMs(
    const ZyCVideoEncodeConfig& config) {
  const int64_t gopMs = config.gop() * 1000;
  if (config.unlimitedGop() || gopMs <= 0)
    return kMinKeyFrameSpacingMs;
  return std::min(kMinKeyFrameSpacingMs, gopMs);
}

double ZyCKeyFrameRequestRule::secondsToPeriodicKeyFrame(
    const ZyCVideoEncodeConfig& config) const {
  const int64_t period = config.gop() * config.frameRate();
  const int64_t toGo = period - framesSinceKeyFrame_;
  if (toGo <= 0)
    return 0;
  // The slower of the smoothed spacing and the wait since the last frame:
  // a source that stalls is not expected to catch up.
  int64_t intervalMs = frameIntervalMs_;
  if (intervalMs <= 0) {
    const int64_t fps = config.frameRate();
    intervalMs = fps > 0 ? (1000 + fps / 2) / fps : 1000;
  }
  if (lastFrameMs_ >= 0)
    intervalMs = std::max(intervalMs, clock_->NowMs() - lastFrameMs_);
  return static_cast<double>(toGo * intervalMs) / 1000.0;
}

void ZyCKeyFrameRequestRule::request(const ZyCVideoEncodeConfig& config) {
  if (!config.unlimitedGop() &&
      secondsToPeriodicKeyFrame(config) <= kDueWithinSeconds) {
    return;
  }
  pending_ = true;
}

bool ZyCKeyFrameRequestRule::onInputFrame(const ZyCVideoEncodeConfig& config) {
  const int64_t nowMs = clock_->NowMs();
  if (lastFrameMs_ >= 0 && nowMs > lastFrameMs_) {
    const int64_t step = nowMs - lastFrameMs_;
    frameIntervalMs_ =
        frameIntervalMs_ == 0 ? step : (frameIntervalMs_ * 7 + step + 4) / 8;
  }
  lastFrameMs_ = nowMs;
  if (!pending_ || nowMs - lastKeyFrameMs_ < minKeyFrameSpacingMs(config))
    return false;
  pending_ = false;
  return true;
}

void ZyCKeyFrameRequestRule::onOutputFrame(bool keyFrame) {
  ++framesSinceKeyFrame_;
  if (!keyFrame)
    return;
  lastKeyFrameMs_ = clock_->NowMs();
  framesSinceKeyFrame_ = 1;
  // Any key frame answers the requests made before it.
  pending_ = false;
}

}  // namespace mavel
