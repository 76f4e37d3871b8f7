/*
 * Compares the bits an encoder produced per one-second window with the server's target and
 * corrects the encoder through the delegate when they drift apart. AdjustBitrate takes the frames,
 * closes a window once a frame lies past its end and hands it to EvaluateWindow, which feeds both
 * histories and picks a correction when they are full. Corrections first clear the histories, so
 * their effect is judged on new windows alone. Time comes from frame timestamps, so without frames
 * nothing is evaluated.
 */
#include "vexa/channel/video_encoder_bitrate_monitor.h"

#include <stdlib.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement
// and channel.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};

constexpr int64_t kWindowMs = 1000;
// A server target this far from the last counted one starts a new
// measurement.
constexpr int64_t kTargetJumpBps = 102400;
// Below these differences from the target the encoder counts as on target.
constexpr int64_t kMinDiff16Bps = 20481;
constexpr int64_t kMinDiff8Bps = 51201;
constexpr int64_t kMinDiff4Bps = 51201;
constexpr uint32_t kMaxClamps = 3;
constexpr uint32_t kMaxRestarts = 3;
constexpr uint64_t kRestartPauseMs = 60000;

// Needs 0 < n <= values.size(): a larger n would wrap the unsigned start index, and zero would
// divide by zero.
int64_t MeanOfNewest(const std::deque<int32_t>& values, size_t n) {
  int64_t sum = 0;
  for (size_t i = values.size() - n; i < values.size(); ++i)
    sum += values[i];
  return sum / static_cast<int64_t>(n);
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()));
}

}  // namespace

VideoEncoderBitrateMonitor::VideoEncoderBitrateMonitor(Delegate* delegate)
    : delegate_(delegate) {}

VideoEncoderBitrateMonitor::~VideoEncoderBitrateMonitor() = default;

// For example 0x4000320A gives mode 1, a lower threshold of 10 percent and an upper one of 50.
void VideoEncoderBitrateMonitor::SetBitrateAdjust(uint32_t value) {
  mode_.store(value >> 30);
  lower_threshold_ = static_cast<int32_t>(value & 0xff);
  upper_threshold_ = static_cast<int32_t>((value >> 8) & 0xff);
}

std::string VideoEncoderBitrateMonitor::Prefix() const {
  return delegate_->ToString() + " ";
}

void VideoEncoderBitrateMonitor::InitialAdjustBitrate(uint64_t timestamp_ms) {
  const mav_base::Optional<VideoSourceInterface::EncodeParams> params =
      delegate_->GetSourceEncodeParams();
  // The first window opens half a frame interval before the first frame: 1000 / 60 = 16 ms at 30
  // fps, or 33 ms when no usable framerate is known.
  uint64_t lead = kWindowMs / 30;
  if (params && params->framerate && *params->framerate > 0)
    lead = static_cast<uint64_t>(kWindowMs / (2 * *params->framerate));
  window_start_ms_ = timestamp_ms > lead ? timestamp_ms - lead : 0;
}

void VideoEncoderBitrateMonitor::AdjustBitrate(uint64_t timestamp_ms,
                                               size_t payload_size) {
  if (mode_.load() == kModeOff)
    return;
  if (!initialized_) {
    initialized_ = true;
    InitialAdjustBitrate(timestamp_ms);
  }
  const uint32_t target = server_target_bps_;
  if (target == 0)
    return;
  // Compares with the last counted target; while windows are being skipped the list is empty and
  // no jump is detected.
  if (!target_bitrates_.empty() &&
      llabs(static_cast<int64_t>(target_bitrates_.back()) -
            static_cast<int64_t>(target)) > kTargetJumpBps) {
    ResetTargetAndRealBitrate();
  }

  // Signed, because a late frame can be older than the window start; the negative result then
  // leaves the window open.
  const int64_t since_start = static_cast<int64_t>(timestamp_ms) -
                              static_cast<int64_t>(window_start_ms_);
  // Runs before this frame is added, since the frame belongs to a later window. A frame 1000 ms
  // after the start still counts in the old one; 1001 ms closes it.
  if (since_start >= kWindowMs + 1) {
    EvaluateWindow(timestamp_ms, target);
    // A long gap starts the next window at this frame instead of leaving
    // a run of empty windows behind.
    if (static_cast<int64_t>(timestamp_ms) -
            static_cast<int64_t>(window_start_ms_ + kWindowMs) >
        kWindowMs) {
      window_start_ms_ = timestamp_ms;
    } else {
      window_start_ms_ += kWindowMs;
    }
    window_bytes_ = 0;
  }
  if (timestamp_ms >= window_start_ms_)
    window_bytes_ += static_cast<int64_t>(payload_size);
}

void VideoEncoderBitrateMonitor::EvaluateWindow(uint64_t timestamp_ms,
                                                uint32_t target) {
  if (!restart_available_ && timestamp_ms > restart_reenable_ms_) {
    restart_available_ = true;
    restart_count_ = 0;
  }
  // Set to 16, this drops fifteen windows and counts the sixteenth. As sixteen values are needed
  // below, the earliest verdict comes with the 31st window after a reset.
  if (skip_count_ > 0) {
    --skip_count_;
    if (skip_count_ > 0)
      return;
  }
  UpdateRealBitrate(ClampToInt32(window_bytes_ * 8));
  UpdateTargetBitrate(target);

  // An encoder that delivered nothing has a zero average_16_, and such silence leads to no
  // correction.
  if (real_bitrates_.size() < kWindowCount || average_16_ <= 0 ||
      target_bitrates_.size() < kWindowCount ||
      total_target_encode_bitrate_bps_ <= 0) {
    return;
  }
  const int64_t average_target = total_target_encode_bitrate_bps_ /
                                 static_cast<int64_t>(target_bitrates_.size());
  if (average_target <= 0)
    return;
  // Positive when the encoder falls short. With an average target of 1000000 and average_16_ at
  // 800000, d16 is 200000 and p16 is 20.
  const int64_t d16 = average_target - average_16_;
  const int64_t d8 = average_target - average_8_;
  const int64_t d4 = average_target - average_4_;
  const int64_t p16 = llabs(d16) * 100 / average_target;
  const int64_t p8 = llabs(d8) * 100 / average_target;
  const int64_t p4 = llabs(d4) * 100 / average_target;
  const bool one_sign =
      (d16 > 0 && d8 > 0 && d4 > 0) || (d16 < 0 && d8 < 0 && d4 < 0);

  // All three spans must be off, and on the same side of the target; a deviation seen only in the
  // newest windows does not trigger a correction.
  if (llabs(d16) < kMinDiff16Bps || llabs(d8) < kMinDiff8Bps ||
      llabs(d4) < kMinDiff4Bps || !one_sign) {
    ResumeAdjustStatus();
    return;
  }
  const uint32_t mode = mode_.load();
  // Above the upper threshold only the remedy of mode 2 or 3 applies. In mode 1, or once that
  // remedy is unavailable, nothing changes.
  if (p4 > upper_threshold_ && p16 > upper_threshold_ &&
      p8 > upper_threshold_) {
    if (mode == kModeRestartEncoder && restart_available_) {
      ResetEncoder(target, timestamp_ms);
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
          << Prefix() << "ResetEncoder target encode bps:" << target
          << " reset_available:" << restart_available_
          << " diff_16s_percent:" << p16;
    } else if (mode == kModeSoftwareEncoder && software_available_) {
      SwitchSoftwareEncoder(target);
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
          << Prefix() << "SwitchSoftwareEncoder target encode bps:" << target
          << " reset_available:" << restart_available_
          << " diff_16s_percent:" << p16;
    }
    return;
  }
  if (p4 > lower_threshold_ && p16 > lower_threshold_ &&
      p8 > lower_threshold_) {
    const int32_t offset_before = offset_;
    // Between the thresholds the mode is not consulted: the offset is tried first, and a restart
    // follows only after it has been clamped too often.
    if (adjust_available_)
      AdjustEncoderBitrate(offset_, target, d8);
    else if (restart_available_)
      ResetEncoder(target, timestamp_ms);
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, this)
        << Prefix() << " offset bps:" << offset_before
        << " target encode bps:" << target
        << " bitrate_available:" << adjust_available_
        << " reset_available:" << restart_available_
        << " diff_8s_bitrate:" << d8;
    return;
  }
  ResumeAdjustStatus();
}

void VideoEncoderBitrateMonitor::AdjustEncoderBitrate(int32_t offset,
                                                      uint32_t target,
                                                      int64_t d8) {
  // Each step adds a quarter of the eight-window difference. With offset 0, target 1000000 and a
  // difference of 200000, the encoder is asked for 1050000. The limits on n keep the request
  // between half and twice the target.
  int64_t n = static_cast<int64_t>(offset) + (d8 >> 2);
  if (n > static_cast<int64_t>(target)) {
    n = target;
    ++clamp_count_;
  } else if (static_cast<double>(n) < static_cast<double>(target) * -0.5) {
    n = static_cast<int64_t>(target * -0.5);
    ++clamp_count_;
  }
  ResetTargetAndRealBitrate();
  last_action_ = kActionOffset;
  offset_ = ClampToInt32(n);
  VideoSourceInterface::QosEncodeParams params;
  params.bitrate = ClampToInt32(static_cast<int64_t>(target) + offset_);
  delegate_->SetQosEncodeParams(params);
  if (clamp_count_ >= kMaxClamps)
    adjust_available_ = false;
}

void VideoEncoderBitrateMonitor::ResetEncoder(uint32_t target,
                                              uint64_t timestamp_ms) {
  ResetTargetAndRealBitrate();
  offset_ = 0;
  last_action_ = kActionRestart;
  VideoSourceInterface::EncodeParams params;
  params.bitrate = ClampToInt32(target);
  delegate_->RestartCaptureEncoder(params);
  // The third restart blocks further ones for 60 seconds of frame time, unless ResumeAdjustStatus
  // lifts the block earlier.
  if (++restart_count_ >= kMaxRestarts) {
    restart_available_ = false;
    restart_reenable_ms_ = timestamp_ms + kRestartPauseMs;
  }
}

void VideoEncoderBitrateMonitor::SwitchSoftwareEncoder(uint32_t target) {
  ResetTargetAndRealBitrate();
  offset_ = 0;
  last_action_ = kActionSoftwareSwitch;
  delegate_->SetCaptureEncoderStrategy(1);
  VideoSourceInterface::QosEncodeParams params;
  params.bitrate = ClampToInt32(target);
  delegate_->SetQosEncodeParams(params);
  // Nothing sets this back, so a monitor switches at most once.
  software_available_ = false;
}

// Runs when the encoder is back near its target and restores limits according to the last action.
// After a restart, a disabled offset stays disabled; after a software switch nothing is restored.
void VideoEncoderBitrateMonitor::ResumeAdjustStatus() {
  if (last_action_ == kActionOffset || last_action_ == kActionRestart) {
    restart_available_ = true;
    restart_count_ = 0;
  }
  if (last_action_ == kActionOffset) {
    adjust_available_ = true;
    clamp_count_ = 0;
    offset_ = 0;
  }
}

// The zero averages make UpdateRealBitrate start again from a full list. The open window keeps its
// start and its bytes.
void VideoEncoderBitrateMonitor::ResetTargetAndRealBitrate() {
  skip_count_ = kSkipWindows;
  average_16_ = 0;
  average_8_ = 0;
  average_4_ = 0;
  real_bitrates_.clear();
  target_bitrates_.clear();
  total_target_encode_bitrate_bps_ = 0;
}

void VideoEncoderBitrateMonitor::UpdateRealBitrate(int32_t bits) {
  real_bitrates_.push_back(bits);
  while (real_bitrates_.size() > kWindowCount)
    real_bitrates_.pop_front();
  // Smooths with weights of 1/4, 1/8 and 1/16: a window of 1200000 moves an average_4_ of 800000
  // to 900000. Until all three averages are nonzero, plain means over the full list supply the
  // starting values.
  if (average_4_ != 0 && average_8_ != 0 && average_16_ != 0) {
    average_4_ = static_cast<int64_t>(0.25 * bits + 0.75 * average_4_);
    average_8_ = static_cast<int64_t>(0.125 * bits + 0.875 * average_8_);
    average_16_ = static_cast<int64_t>(0.0625 * bits + 0.9375 * average_16_);
  } else if (real_bitrates_.size() >= kWindowCount) {
    average_4_ = MeanOfNewest(real_bitrates_, 4);
    average_8_ = MeanOfNewest(real_bitrates_, 8);
    average_16_ = MeanOfNewest(real_bitrates_, 16);
  }
}

void VideoEncoderBitrateMonitor::UpdateTargetBitrate(uint32_t target) {
  // Clamped before adding, so what is later taken off at the front equals what was added and the
  // total stays the sum of the list.
  const int32_t value = ClampToInt32(target);
  total_target_encode_bitrate_bps_ += value;
  target_bitrates_.push_back(value);
  while (target_bitrates_.size() > kWindowCount) {
    total_target_encode_bitrate_bps_ -= target_bitrates_.front();
    target_bitrates_.pop_front();
  }
  if (total_target_encode_bitrate_bps_ <= 0) {
    ResetTargetAndRealBitrate();
    LOG_WITH_CONFIG(ERROR, kLocalChannelLogConfig, this)
        << Prefix() << "impossible,total_target_encode_bitrate_bps_ <= 0";
  }
}

}  // namespace vexa
