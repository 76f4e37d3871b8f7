#include "sdk/live/common/audio/audio_jitter_buffer_controller_impl.h"

#include <algorithm>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"

namespace mavel {
namespace live {

namespace {
// How long without a stall before one stall is forgotten.
constexpr int64_t kBlockDecayMs = 120000;
// Stall threshold while force loading is on.
constexpr int64_t kForceLoadingThresholdMs = 50;
// Force loading waits for at most this much cache.
constexpr unsigned kMaxForceLoadingCacheMs = 3000;
}  // namespace

AudioJitterBufferControllerImpl::AudioJitterBufferControllerImpl(
    const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

AudioJitterBufferControllerImpl::~AudioJitterBufferControllerImpl() = default;

void AudioJitterBufferControllerImpl::NotifyRecvData(int frame_duration_ms) {
  if (frame_duration_ms <= 0)
    return;
  if (!calculator_ || calculator_->frame_duration_ms() != frame_duration_ms) {
    calculator_.reset();
    calculator_ = std::make_unique<JitterCalculator>(frame_duration_ms);
  }
  calculator_->Update(clock_->NowMs());
}

float AudioJitterBufferControllerImpl::NotifyDecodedData(const char* /*pcm*/,
                                                         unsigned /*size*/,
                                                         unsigned cache_ms) {
  UpdateTargetCache(clock_->NowMs());
  // Called in the pull: the buffer notes the change, nothing is logged.
  const float rate = ComputeSpeedRate(cache_ms, speed_rate_);
  speed_rate_ = rate;
  return rate;
}

void AudioJitterBufferControllerImpl::UpdateTargetCache(int64_t now_ms) {
  if (!calculator_)
    return;
  if (last_cycle_ms_ == 0)
    last_cycle_ms_ = now_ms;
  if (last_adjust_ms_ == 0)
    last_adjust_ms_ = now_ms;
  if (now_ms < last_cycle_ms_ + jitter_cycle_ms_)
    return;
  last_cycle_ms_ = now_ms;

  if (last_block_ms_ + kBlockDecayMs < now_ms) {
    last_block_ms_ = now_ms;
    if (history_block_count_ > 0)
      --history_block_count_;
  }

  const int32_t jitter = calculator_->GetAvgJitter();
  calculator_->Reset();

  if (jitter < 10) {
    ++good_jitter_count_;
    const int64_t calm_ms =
        std::max<int64_t>(5 * static_cast<int64_t>(jitter_cycle_ms_), 10000);
    if (now_ms <= last_adjust_ms_ + calm_ms)
      return;
    const int64_t floor = std::min<int64_t>(
        params_.max_cache_ms, static_cast<int64_t>(params_.min_cache_ms) *
                                  (history_block_count_ + 1));
    if (params_.target_cache_ms <= floor)
      return;
    params_.target_cache_ms =
        std::max(params_.target_cache_ms - 500, params_.min_cache_ms);
    last_adjust_ms_ = now_ms;
    return;
  }

  good_jitter_count_ = 0;
  if (jitter >= 41 && params_.target_cache_ms < params_.max_cache_ms) {
    params_.target_cache_ms =
        std::min(params_.target_cache_ms + 1000, params_.max_cache_ms);
    return;
  }
  last_adjust_ms_ = now_ms;
}

float AudioJitterBufferControllerImpl::ComputeSpeedRate(unsigned cache_ms,
                                                        float current) const {
  const int64_t cache = cache_ms;
  const int64_t target = params_.target_cache_ms;
  const int64_t max = params_.max_cache_ms;
  if (max <= 1999) {
    if (cache > max + 500)
      return fast_speed_rate_;
  } else {
    const int64_t margin = std::min<int64_t>(
        500 * static_cast<int64_t>(history_block_count_) + 500, 3000);
    if (cache > max + margin)
      return normal_speed_rate_;
    if (history_block_count_ == 0 && cache > target + margin &&
        good_jitter_count_ >= 41) {
      return normal_speed_rate_;
    }
  }
  return cache > target ? current : 1.0f;
}

bool AudioJitterBufferControllerImpl::NeedLoading(unsigned cache_ms) {
  const int64_t now_ms = clock_->NowMs();
  if (!waiting_first_data_ && params_.force_loading &&
      state_ == kStateLoading) {
    const unsigned wanted =
        std::min(static_cast<unsigned>(params_.target_cache_ms),
                 kMaxForceLoadingCacheMs);
    if (cache_ms < wanted)
      return true;
  }
  if (cache_ms > 0) {
    waiting_first_data_ = false;
    if (block_begin_ms_ != 0) {
      ++history_block_count_;
      last_block_ms_ = now_ms;
    }
    last_data_ms_ = now_ms;
    block_begin_ms_ = 0;
    state_ = kStateData;
    return false;
  }
  if (waiting_first_data_)
    return false;
  if (block_begin_ms_ != 0)
    return true;
  const int64_t threshold = params_.force_loading ? kForceLoadingThresholdMs
                                                  : params_.block_threshold_ms;
  if (now_ms - last_data_ms_ >= threshold) {
    state_ = kStateLoading;
    block_begin_ms_ = now_ms;
  }
  return false;
}

void AudioJitterBufferControllerImpl::SetParams(
    const AudioJitterBufferControllerParams& params) {
  params_ = params;
}

AudioJitterBufferControllerParams AudioJitterBufferControllerImpl::GetParams()
    const {
  return params_;
}

void AudioJitterBufferControllerImpl::GetCustomIntervalStatistics(
    char* /*buffer*/,
    int* length) {
  if (length)
    *length = 0;
}

void AudioJitterBufferControllerImpl::GetCustomEndStatistics(char* /*buffer*/,
                                                             int* length) {
  if (length)
    *length = 0;
}

void AudioJitterBufferControllerImpl::SetFastSpeedRate(float rate) {
  fast_speed_rate_ = rate;
}

void AudioJitterBufferControllerImpl::SetNormalSpeedRate(float rate) {
  normal_speed_rate_ = rate;
}

void AudioJitterBufferControllerImpl::SetJitterCycle(unsigned cycle_ms) {
  jitter_cycle_ms_ = static_cast<int32_t>(cycle_ms);
}

}  // namespace live
}  // namespace mavel
