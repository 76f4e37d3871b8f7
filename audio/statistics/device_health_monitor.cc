/*
 * Times windows of kWindowUpdates callbacks: Update counts them and stores the length of each
 * finished window, which GetHealth returns while updates keep coming. Start and Stop zero the
 * count, so the next Update opens a new window.
 */
#include "audio/statistics/device_health_monitor.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

DeviceHealthMonitor::DeviceHealthMonitor(IOSource source,
                                         const mav_base::TickClock* clock)
    : source_(source), clock_(clock) {}

DeviceHealthMonitor::~DeviceHealthMonitor() = default;

void DeviceHealthMonitor::Start() {
  mav_base::AutoLock lock(lock_);
  if (started_)
    return;
  LOG(INFO) << "Start " << IOSourceToString(source_)
            << "device health monitoring.";
  started_ = true;
  update_count_ = 0;
  window_start_ms_ = 0;
  health_ = 0;
}

void DeviceHealthMonitor::Stop() {
  mav_base::AutoLock lock(lock_);
  if (!started_)
    return;
  LOG(INFO) << "Stop " << IOSourceToString(source_)
            << "device health monitoring.";
  started_ = false;
  update_count_ = 0;
  window_start_ms_ = 0;
  health_ = 0;
}

void DeviceHealthMonitor::Update() {
  // No lock: the audio thread never waits for a control thread. An update
  // racing with Start or Stop at worst skews one window.
  if (!started_)
    return;
  const int64_t now = NowMs();
  last_update_ms_ = now;
  if (update_count_.load() == 0)
    window_start_ms_ = now;
  const int32_t count = update_count_.fetch_add(1) + 1;
  if (count % kWindowUpdates == 0) {
    // At 20 ms per callback the first window reads 1980, as it begins at its own first update and
    // spans 99 gaps; later ones begin at the previous window's last update and read 2000.
    health_ = static_cast<int32_t>(now - window_start_ms_);
    window_start_ms_ = now;
  }
}

int DeviceHealthMonitor::GetHealth() {
  mav_base::AutoLock lock(lock_);
  if (!started_)
    return 0;
  if (NowMs() - last_update_ms_ > kStaleMs) {
    // Makes the next update open a new window, so the pause is not measured as part of one.
    update_count_ = 0;
    return 0;
  }
  return health_;
}

int64_t DeviceHealthMonitor::NowMs() const {
  return clock_ ? clock_->NowMs() : mav_base::TimeTicks::NowMs();
}

}  // namespace audio
}  // namespace mavel
