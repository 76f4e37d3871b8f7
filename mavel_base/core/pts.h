// PTS: the engine's presentation clock, a 32-bit millisecond count from the
// monotonic clock that continues across quick restarts of the app. Start-up
// anchors it to the value the previous run saved in the global persistent
// store; the value is saved again at start-up and then every hour.
//
// InternalPts is the one process-wide clock behind PTS (created on first use,
// never destroyed); tests make their own with fake clocks. Initialize may be
// called from any thread and is serialised by a lock; NowMs takes no lock and
// may be called from any thread. Saves after start-up run on the save queue
// (the thread manager's low-priority queue for the process-wide clock).
#ifndef MAVEL_BASE_CORE_PTS_H_
#define MAVEL_BASE_CORE_PTS_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"
#include "mavel_base/core/persist_storage.h"

namespace mavel {

class PTS {
 public:
  PTS() = delete;

  // Anchors the clock; a second call only logs.
  static void Initialize();
  // Base + milliseconds since start-up; before Initialize, the monotonic
  // clock's milliseconds.
  static uint32_t NowMs();
};

class InternalPts {
 public:
  // Keys in the global domain.
  static constexpr char kLastUtcTimeKey[] = "last_utc_time";
  static constexpr char kLastPtsTimeKey[] = "last_pts_time";
  // The base after a first run, a clock that went back or a long gap.
  static constexpr uint32_t kRestartBase = 100;
  // Gaps up to this long continue the previous run's count.
  static constexpr mav_base::TimeDelta kMaxContinuedGap =
      mav_base::TimeDelta::FromMicroseconds(INT64_C(17999999999));
  static constexpr mav_base::TimeDelta kSaveInterval =
      mav_base::TimeDelta::FromSeconds(3600);

  using WallClock = mav_base::RepeatingCallback<mav_base::Time()>;

  // `tick_clock` is not owned and must outlive the object.
  InternalPts(const mav_base::TickClock* tick_clock, WallClock wall_clock);
  InternalPts(const InternalPts&) = delete;
  InternalPts& operator=(const InternalPts&) = delete;
  ~InternalPts();

  // The process-wide clock on the real clocks.
  static InternalPts* GetInstance();

  // `storage` may be null (nothing is read or saved); without a
  // `save_queue` there are no hourly saves. The object must outlive the
  // queue's tasks (the process-wide one is never destroyed).
  void Initialize(scoped_refptr<PersistStorage> storage,
                  std::shared_ptr<DispatchQueue> save_queue);
  uint32_t NowMs() const;
  // 0 until Initialize.
  uint32_t base_pts() const;
  // Saves the current wall time and NowMs().
  void StorePts();

 private:
  // Under the lock: anchors the clock and saves once. True when the hourly
  // saves are to be started on `save_queue`.
  bool AnchorAndSave(scoped_refptr<PersistStorage> storage,
                     const std::shared_ptr<DispatchQueue>& save_queue);
  // On the save queue: one save every kSaveInterval, like a repeating timer.
  void ScheduleNextSave();
  void OnSaveTimer();
  void SaveTo(PersistStorage* storage);

  const mav_base::TickClock* const tick_clock_;
  const WallClock wall_clock_;

  // Serialises Initialize and guards the fields below it.
  mav_base::Lock lock_;
  scoped_refptr<PersistStorage> storage_;
  std::shared_ptr<DispatchQueue> save_queue_;
  mav_base::Time start_utc_;

  // Written once by Initialize before `initialized_` is published; NowMs
  // reads them without the lock.
  std::atomic<uint32_t> base_pts_{0};
  std::atomic<int64_t> start_ticks_us_{0};
  std::atomic<bool> initialized_{false};
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PTS_H_
