/*
 * Carries recorded audio from the recording thread to the playout thread through one resampling
 * ring buffer and mixes it into the playout block. CacheRecordData writes in the capture format
 * and MixCachedLocked reads in the playout format, so the two sides may run at different rates.
 * Every block passes the voice effects and then the monitor volume before it is mixed.
 */
#include "audio/device/ear_monitoring.h"

#include <algorithm>
#include <limits>

#include "audio/common/audio_dump.h"
#include "base/logging.h"
#include "common_audio/base/audio_util.h"

namespace mavel {
namespace audio {

EarMonitoring::EarMonitoring(const mav_base::TickClock* clock)
    : effects_(AudioEffectsManager::Create()),
      stats_log_throttle_(kLogIntervalMs, clock),
      drop_log_throttle_(kLogIntervalMs, clock),
      min_cache_ms_(std::numeric_limits<int>::max()) {}

EarMonitoring::~EarMonitoring() = default;

void EarMonitoring::SetEnabled(bool enabled) {
  mav_base::AutoLock lock(lock_);
  if (enabled == enabled_)
    return;
  enabled_ = enabled;
  // Audio cached before the change would otherwise be heard late when monitoring comes back on.
  ClearLocked();
  LOG(INFO) << "Set ear monitoring " << (enabled ? 1 : 0);
}

bool EarMonitoring::IsEnabled() {
  mav_base::AutoLock lock(lock_);
  return enabled_;
}

void EarMonitoring::SetVolume(int volume) {
  LOG(INFO) << "Set ear monitoring volume: " << volume;
  mav_base::AutoLock lock(lock_);
  volume_.SetVolume(volume);
}

void EarMonitoring::SetReverbType(AudioReverbType type) {
  mav_base::AutoLock lock(lock_);
  effects_->SetReverbType(type);
}

void EarMonitoring::SetPitch(float pitch) {
  mav_base::AutoLock lock(lock_);
  effects_->SetPitch(pitch);
}

void EarMonitoring::CacheRecordData(int sample_rate,
                                    int channels,
                                    const uint8_t* data,
                                    size_t bytes) {
  mav_base::AutoLock lock(lock_);
  if (!data || bytes == 0 || !enabled_)
    return;
  EnsureCache();
  cache_->SetInputParams(sample_rate, channels);
  cache_->Write(data, bytes);
}

void EarMonitoring::Process(int sample_rate,
                            int channels,
                            uint8_t* out,
                            size_t bytes) {
  // A block larger than the cache could never be read whole, so it is turned away before the lock
  // is taken.
  if (!out || bytes == 0 || bytes > kCacheBytes)
    return;
  {
    mav_base::AutoLock lock(lock_);
    if (!enabled_)
      return;
    MixCachedLocked(sample_rate, channels, out, bytes);
  }
  // Written after the lock is released, so the dump does not hold up the recording thread. It also
  // runs when nothing was mixed in.
  AudioDump::Get()->Write(AudioDumpPoint::kEarMonitoring, sample_rate, channels,
                          out, bytes);
}

void EarMonitoring::MixCachedLocked(int sample_rate,
                                    int channels,
                                    uint8_t* out,
                                    size_t bytes) {
  EnsureCache();
  const int cache_ms = cache_->GetSizeInMS();
  // A cache of 50 ms is still mixed; one of 51 ms is dropped, and this playout block goes without
  // monitoring.
  if (cache_ms >= kMaxCacheMs) {
    // The recorder runs ahead of playout: start again from a short delay.
    if (drop_log_throttle_.ShouldGo()) {
      LOG(ERROR) << "ear monitoring buffer cache too much. clear it. buffer "
                    "size:"
                 << cache_ms << " ms.";
    }
    ClearLocked();
    return;
  }
  cache_->SetOutputParams(sample_rate, channels);
  scratch_.SetSize(bytes);
  if (cache_->Read(scratch_.GetMutableData(), bytes) != bytes) {
    scratch_.SetSize(0);
    return;
  }
  scratch_.SetSampleRate(sample_rate);
  scratch_.SetChannels(channels);
  effects_->Process(&scratch_);
  volume_.Process(&scratch_);
  RecordCacheDuration(cache_ms);
  util::MixAudioData(scratch_.GetData(), bytes, out);
  scratch_.SetSize(0);
}

void EarMonitoring::Clear() {
  LOG(INFO) << "Clear";
  mav_base::AutoLock lock(lock_);
  ClearLocked();
}

void EarMonitoring::Reset() {
  LOG(INFO) << "Reset ear monitoring";
  mav_base::AutoLock lock(lock_);
  // The cache is left as it is: both audio calls now return early, and the next SetEnabled(true)
  // empties it.
  enabled_ = false;
  volume_.Reset();
  effects_->Reset();
}

void EarMonitoring::EnsureCache() {
  if (cache_)
    return;
  cache_ = std::make_unique<ResampledRingBuffer>(kCacheBytes);
  scratch_.EnsureCapacity(kCacheBytes);
}

void EarMonitoring::ClearLocked() {
  if (cache_)
    cache_->Clear();
  scratch_.SetSize(0);
}

// Adds one duration to the running figures and, when the throttle opens, logs them and starts
// afresh. Durations of 10, 20 and 30 ms log min 10, max 30 and average 20.
void EarMonitoring::RecordCacheDuration(int cache_ms) {
  min_cache_ms_ = std::min(min_cache_ms_, cache_ms);
  max_cache_ms_ = std::max(max_cache_ms_, cache_ms);
  sum_cache_ms_ += cache_ms;
  ++cache_ms_count_;
  if (!stats_log_throttle_.ShouldGo())
    return;
  const int64_t average =
      cache_ms_count_ ? sum_cache_ms_ / cache_ms_count_ : -1;
  LOG(INFO) << "ear monitoring buffer size: [min:" << min_cache_ms_
            << ", max:" << max_cache_ms_ << ", average:" << average << "]";
  min_cache_ms_ = std::numeric_limits<int>::max();
  max_cache_ms_ = 0;
  sum_cache_ms_ = 0;
  cache_ms_count_ = 0;
}

}  // namespace audio
}  // namespace mavel
