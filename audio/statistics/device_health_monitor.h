// DeviceHealthMonitor: how long the last 100 callbacks of one device side
// (recorder, loopback recorder or player) took, so that the engine's
// statistics show a device that runs slow or has stopped. A healthy side
// called every 20 ms reads about 2000 ms; a side not called for over
// 2000 ms reads 0.
//
// Owned by the statistics collector. Update runs lock-free on that side's
// audio thread, so the state it shares (started, count, times, health) is
// atomic; Start, Stop and GetHealth come from control threads and take the
// lock among themselves.
#ifndef AUDIO_STATISTICS_DEVICE_HEALTH_MONITOR_H_
#define AUDIO_STATISTICS_DEVICE_HEALTH_MONITOR_H_

#include <stdint.h>

#include <atomic>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

class DeviceHealthMonitor {
 public:
  // The health before the first Start.
  static constexpr int kInitialHealth = 2000;
  // Updates per measured window.
  static constexpr int kWindowUpdates = 100;
  // Longer without an update and the side counts as stopped.
  static constexpr int64_t kStaleMs = 2000;

  // A null `clock` reads the monotonic clock; a given one is not owned and
  // must outlive the monitor.
  explicit DeviceHealthMonitor(IOSource source,
                               const mav_base::TickClock* clock = nullptr);
  DeviceHealthMonitor(const DeviceHealthMonitor&) = delete;
  DeviceHealthMonitor& operator=(const DeviceHealthMonitor&) = delete;
  ~DeviceHealthMonitor();

  void Start();
  void Stop();
  // One device callback; nothing while stopped.
  void Update();
  // Ms the last 100 callbacks took; 0 while stopped or stale.
  int GetHealth();

 private:
  int64_t NowMs() const;

  const IOSource source_;
  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  std::atomic<bool> started_{false};
  std::atomic<int32_t> update_count_{0};
  std::atomic<int64_t> last_update_ms_{0};
  std::atomic<int64_t> window_start_ms_{0};
  std::atomic<int32_t> health_{kInitialHealth};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_STATISTICS_DEVICE_HEALTH_MONITOR_H_
