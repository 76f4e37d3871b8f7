// CpuUsage: the processor use of the whole system and of this process, as
// fractions of 1 (the process's of all processors together), for statistics,
// reports and the room's low-performance test. A measurement serves every
// caller for the next 1500 ms.
//
// The static getters share one process-wide measurer on the default tick
// clock, made on first use and never destroyed; tests make their own with a
// clock of their own. Every method may be called from any thread; one lock
// guards the tick history and the cached pair, the measuring runs outside
// it.
#ifndef MAVEL_BASE_CORE_CPU_USAGE_H_
#define MAVEL_BASE_CORE_CPU_USAGE_H_

#include <stdint.h>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace mavel {

class CpuUsage {
 public:
  // How long a measurement is reused.
  static constexpr int64_t kCacheMs = 1500;

  struct Usage {
    float sys = 0;
    float app = 0;
  };

  static float GetSysUsage();
  static float GetAppUsage();

  // `clock` is not owned and must outlive the measurer.
  explicit CpuUsage(const mav_base::TickClock* clock);
  CpuUsage(const CpuUsage&) = delete;
  CpuUsage& operator=(const CpuUsage&) = delete;
  ~CpuUsage();

  // The pair {system, process}: the cached one while it is fresh, else a
  // new measurement.
  Usage Get();

 private:
  static CpuUsage* GetInstance();

  float MeasureSys();
  float MeasureApp();

  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  // Guarded by `lock_`. Host ticks of the previous measurement (user,
  // system, idle, nice); zero before the first, so that the first compares
  // with the host's start.
  uint32_t prev_user_ = 0;
  uint32_t prev_system_ = 0;
  uint32_t prev_idle_ = 0;
  uint32_t prev_nice_ = 0;
  mav_base::TimeTicks last_measure_time_;
  Usage last_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_CPU_USAGE_H_
