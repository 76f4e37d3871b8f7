// AudioAbnormalStatsCollector: runs the abnormal-capture detector (long
// silence, booming, lost samples) on captured frames in the mode the
// server configuration chooses, and reports what it finds to the engine's
// statistics. The capture chain turns the returned bits into events.
//
// Detection modes (the server's device-abnormal-detection value):
//   9999 (not configured)  silence and boom checks
//   1                      silence, boom and sample-lost checks, always
//   2                      silence and boom; sample-lost while enabled
//   any other value        no detector
//
// Owned by the engine. UpdateStats and DisableSampleLostCheck run on the
// audio-preprocess queue, SetServerConfig on the pipeline's queue, Reset on
// the engine's caller; one lock serialises them.
#ifndef AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_H_
#define AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "audio/statistics/audio_abnormal_stats_collector_interface.h"
#include "audio/statistics/stats_collector.h"
#include "base/synchronization/lock.h"
#include "common_audio/abnormal_detect/audio_abnormal_detector_interface.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

class AudioAbnormalStatsCollector
    : public AudioAbnormalStatsCollectorInterface {
 public:
  static constexpr int32_t kModeNotConfigured = kServerConfigNotSet;
  static constexpr int32_t kModeSampleLostAlways = 1;
  static constexpr int32_t kModeSampleLostSwitchable = 2;

  // Makes a detector with the given checks (long silence, boom, sample
  // lost).
  using DetectorFactory = std::function<
      std::unique_ptr<AudioAbnormalDetectorInterface>(bool, bool, bool)>;

  // `stats_collector` (may be null) is not owned and must outlive this.
  // Builds no detector on a low-performance device.
  explicit AudioAbnormalStatsCollector(StatsCollector* stats_collector);
  // With the device class and the detector maker given (for tests).
  AudioAbnormalStatsCollector(StatsCollector* stats_collector,
                              bool low_performance_device,
                              DetectorFactory factory);
  AudioAbnormalStatsCollector(const AudioAbnormalStatsCollector&) = delete;
  AudioAbnormalStatsCollector& operator=(const AudioAbnormalStatsCollector&) =
      delete;
  ~AudioAbnormalStatsCollector() override;

  // A new mode takes effect at the next frame.
  void SetServerConfig(const ServerAudioConfig& config);
  // Back to the unconfigured mode; the detector is built anew.
  void Reset();

  // AudioAbnormalStatsCollectorInterface:
  void DisableSampleLostCheck() override;
  uint32_t UpdateStats(const AudioFrame* frame) override;

 private:
  // Under `lock_`.
  void RebuildDetector();

  StatsCollector* const stats_collector_;
  const bool low_performance_device_;
  const DetectorFactory factory_;

  mav_base::Lock lock_;
  // False until the detector of the current mode is built.
  bool initialized_ = false;
  bool sample_lost_check_enabled_ = false;
  int32_t mode_ = kModeNotConfigured;
  std::unique_ptr<AudioAbnormalDetectorInterface> detector_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_STATISTICS_AUDIO_ABNORMAL_STATS_COLLECTOR_H_
