// StatsCollector: the engine's statistics snapshot (AudioStats): the
// loudest capture and playout frames of the last second, the health of the
// recorder and the player, the abnormal-capture flags and the echo-leak and
// DSP-reset counts, each snapshot starting the next period afresh.
//
// Owned by the engine. The capture and playout chains report from the
// audio threads, the engine starts and stops the sides and takes snapshots
// from its callers' threads: the energies and flags are guarded by `lock_`,
// the counts are atomic, and each health monitor guards itself.
#ifndef AUDIO_STATISTICS_STATS_COLLECTOR_H_
#define AUDIO_STATISTICS_STATS_COLLECTOR_H_

#include <stdint.h>

#include <atomic>

#include "audio/statistics/device_health_monitor.h"
#include "audio/statistics/stats_collector_interface.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

class StatsCollector : public StatsCollectorInterface {
 public:
  // An energy older than this is left out of the snapshot.
  static constexpr int64_t kEnergyFreshMs = 1000;

  // A null `clock` reads the monotonic clock; a given one is not owned and
  // must outlive the collector.
  explicit StatsCollector(const mav_base::TickClock* clock = nullptr);
  StatsCollector(const StatsCollector&) = delete;
  StatsCollector& operator=(const StatsCollector&) = delete;
  ~StatsCollector() override;

  // Health monitoring of one side. Stopping the recorder also drops the
  // energies, flags and counts gathered so far.
  void Start(IOSource source);
  void Stop(IOSource source);
  void UpdateAbnormalDetectStats(uint32_t flags);
  // Takes the snapshot and starts the next period; the engine fills
  // `playout_buffer_ms` itself.
  AudioStats GetAudioStats();

  // StatsCollectorInterface:
  void UpdateHealthyStats(IOSource source) override;
  // Any kind other than kCaptureData counts as playout.
  void UpdateEnergy(int16_t energy, DataType kind) override;
  void IncreaseEchoLeakCount(int count) override;
  void IncreaseDspResetCount(int count) override;

 private:
  DeviceHealthMonitor& MonitorOf(IOSource source);
  int64_t NowMs() const;

  const mav_base::TickClock* const clock_;
  // Written after `lock_` is released (the freshness check needs only a
  // recent value), so atomic.
  std::atomic<int64_t> last_capture_energy_ms_{0};
  std::atomic<int64_t> last_playout_energy_ms_{0};
  mav_base::Lock lock_;
  int16_t max_capture_energy_ = 0;  // guarded by lock_
  int16_t max_playout_energy_ = 0;  // guarded by lock_
  uint32_t abnormal_flags_ = 0;     // guarded by lock_
  std::atomic<int32_t> echo_leak_count_{0};
  std::atomic<int32_t> dsp_reset_count_{0};
  DeviceHealthMonitor recorder_;
  DeviceHealthMonitor player_;
  DeviceHealthMonitor loopback_recorder_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_STATISTICS_STATS_COLLECTOR_H_
