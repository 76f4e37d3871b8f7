// EarMonitoring: lets a singer hear their own voice in the headphones. The
// device caches each recorded block and mixes it into the next playout
// buffer, with the monitor's own volume and voice effects; when the cache
// grows to 51 ms or more it is dropped, so that the delay stays short.
//
// Owned by the iOS device, which calls CacheRecordData on its recording
// thread and Process on its playout thread (both only while monitoring is
// on and a headset is the route); the setters come from the device's
// control thread. One lock serialises them; once the cache and scratch
// frame are made, neither audio call allocates.
#ifndef AUDIO_DEVICE_EAR_MONITORING_H_
#define AUDIO_DEVICE_EAR_MONITORING_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "audio/dsp_processing/audio_effect_types.h"
#include "audio/dsp_processing/audio_effects_manager.h"
#include "base/mavel_base/base/throtter.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "common_audio/base/resampled_ring_buffer.h"
#include "common_audio/base/volume_controller.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class EarMonitoring {
 public:
  // The cache's size, and the largest playout buffer that gets monitoring.
  static constexpr size_t kCacheBytes = 10240;
  // A cache this long or longer is dropped.
  static constexpr int kMaxCacheMs = 51;
  // At most one buffer-statistics line per interval.
  static constexpr int kLogIntervalMs = 5000;

  // A null `clock` reads the monotonic clock (for the log intervals); a
  // given one is not owned and must outlive the object.
  explicit EarMonitoring(const mav_base::TickClock* clock = nullptr);
  EarMonitoring(const EarMonitoring&) = delete;
  EarMonitoring& operator=(const EarMonitoring&) = delete;
  ~EarMonitoring();

  // A change starts from an empty cache.
  void SetEnabled(bool enabled);
  bool IsEnabled();
  // 0..150, 100 as recorded.
  void SetVolume(int volume);
  void SetReverbType(AudioReverbType type);
  void SetPitch(float pitch);

  // Recording thread: the recorded bytes, before any processing.
  void CacheRecordData(int sample_rate,
                       int channels,
                       const uint8_t* data,
                       size_t bytes);
  // Playout thread: mixes as much cached audio as `out` holds into it, or
  // nothing when less is cached.
  void Process(int sample_rate, int channels, uint8_t* out, size_t bytes);

  // Drops the cached audio.
  void Clear();
  // Off, volume 100, effects reset.
  void Reset();

 private:
  // Under `lock_`.
  void EnsureCache();
  // Steps of Process under the lock: the cached capture into `out`.
  void MixCachedLocked(int sample_rate,
                       int channels,
                       uint8_t* out,
                       size_t bytes);
  void ClearLocked();
  void RecordCacheDuration(int cache_ms);

  mav_base::Lock lock_;
  const std::unique_ptr<AudioEffectsManager> effects_;
  bool enabled_ = false;
  std::unique_ptr<ResampledRingBuffer> cache_;
  AudioFrame scratch_;
  VolumeController volume_;
  Throtter stats_log_throttle_;
  Throtter drop_log_throttle_;
  // Cache durations (ms) at the mixing steps since the last log line.
  int min_cache_ms_;
  int max_cache_ms_ = 0;
  int64_t sum_cache_ms_ = 0;
  int64_t cache_ms_count_ = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_EAR_MONITORING_H_
