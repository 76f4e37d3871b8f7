/*
 * Keeps a millisecond count as a base plus the monotonic time since an anchor. Anchoring compares
 * the wall time saved by the previous run with the present one to choose the base, then publishes
 * both values through an atomic flag, so readers need no lock. It saves once straight away; later
 * saves come from a task that posts itself again on the queue stored during anchoring.
 */
#include "mavel_base/core/pts.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/numerics/safe_conversions.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/thread_manager.h"

namespace mavel {

namespace {

// The division drops any part of a millisecond, so 1,999 microseconds give 1; a time before the
// epoch saturates to 0 instead of wrapping.
uint64_t MillisecondsSinceWindowsEpoch(mav_base::Time time) {
  return mav_base::saturated_cast<uint64_t>(
      time.ToDeltaSinceWindowsEpoch().InMicroseconds() /
      mav_base::TimeDelta::kMicrosecondsPerMillisecond);
}

}  // namespace

void PTS::Initialize() {
  InternalPts::GetInstance()->Initialize(
      PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain),
      core::ZyThreadManager::GetLowPriorityTaskQueue());
}

uint32_t PTS::NowMs() {
  return InternalPts::GetInstance()->NowMs();
}

InternalPts::InternalPts(const mav_base::TickClock* tick_clock,
                         WallClock wall_clock)
    : tick_clock_(tick_clock), wall_clock_(std::move(wall_clock)) {
  CHECK(tick_clock_);
  CHECK(wall_clock_);
}

InternalPts::~InternalPts() = default;

InternalPts* InternalPts::GetInstance() {
  static InternalPts* instance =
      new InternalPts(mav_base::DefaultTickClock::GetInstance(),
                      mav_base::BindRepeating(&mav_base::Time::Now));
  return instance;
}

void InternalPts::Initialize(scoped_refptr<PersistStorage> storage,
                             std::shared_ptr<DispatchQueue> save_queue) {
  // A repeated call also gets false here, so a second chain of hourly saves never starts.
  if (!AnchorAndSave(std::move(storage), save_queue))
    return;
  // Outside the lock: on the queue's own thread RunAsync runs the task at
  // once, and the task takes the lock.
  save_queue->RunAsync(FROM_HERE,
                       mav_base::BindOnce(&InternalPts::ScheduleNextSave,
                                          mav_base::Unretained(this)));
}

bool InternalPts::AnchorAndSave(
    scoped_refptr<PersistStorage> storage,
    const std::shared_ptr<DispatchQueue>& save_queue) {
  mav_base::AutoLock hold(lock_);
  // A flag rather than "base is not 0": a continued count may wrap to 0.
  if (initialized_.load(std::memory_order_relaxed)) {
    LOG(WARNING) << "PTS generator has been Initialized";
    return false;
  }
  storage_ = std::move(storage);
  const mav_base::TimeTicks now_ticks = tick_clock_->NowTicks();
  const mav_base::Time now_utc = wall_clock_.Run();

  mav_base::Time last_utc;
  uint32_t last_pts = 0;
  if (storage_) {
    // A missing entry reads as 0, the Windows epoch, so with a present-day clock the gap is
    // centuries long and kRestartBase is used.
    const uint64_t last_utc_ms =
        storage_->GetUint64(kLastUtcTimeKey).value_or(0);
    last_utc = mav_base::Time::FromDeltaSinceWindowsEpoch(
        mav_base::TimeDelta::FromMilliseconds(
            mav_base::saturated_cast<int64_t>(last_utc_ms)));
    last_pts = storage_->GetUint32(kLastPtsTimeKey).value_or(0);
  }

  const mav_base::TimeDelta elapsed = now_utc - last_utc;
  uint32_t base = kRestartBase;
  if (elapsed < mav_base::TimeDelta()) {
    LOG(WARNING) << "UTC time wrap around";
  } else if (elapsed <= kMaxContinuedGap) {
    // With 5,000 saved and a gap of 2,000 ms the base is 7,000. The unsigned sum may wrap:
    // 4,294,967,000 plus 1,000 gives 704.
    base = last_pts + static_cast<uint32_t>(elapsed.InMilliseconds());
  }

  start_utc_ = now_utc;
  base_pts_.store(base, std::memory_order_relaxed);
  start_ticks_us_.store(now_ticks.ToInternalValue(), std::memory_order_relaxed);
  // Release order makes the base and start tick visible to a thread that sees the flag set, so
  // this store comes last.
  initialized_.store(true, std::memory_order_release);

  if (!storage_)
    return false;
  // SaveTo calls NowMs, which would return the raw monotonic count if the flag were not set yet.
  SaveTo(storage_.get());
  if (!save_queue)
    return false;
  save_queue_ = save_queue;
  return true;
}

uint32_t InternalPts::NowMs() const {
  const mav_base::TimeTicks now = tick_clock_->NowTicks();
  if (!initialized_.load(std::memory_order_acquire)) {
    return static_cast<uint32_t>(
        (now - mav_base::TimeTicks()).InMilliseconds());
  }
  // With a base of 7,000, a call 500 ms after the start returns 7,500; the sum wraps modulo 2^32.
  const mav_base::TimeTicks start = mav_base::TimeTicks::FromInternalValue(
      start_ticks_us_.load(std::memory_order_relaxed));
  return base_pts_.load(std::memory_order_relaxed) +
         static_cast<uint32_t>((now - start).InMilliseconds());
}

uint32_t InternalPts::base_pts() const {
  return initialized_.load(std::memory_order_acquire)
             ? base_pts_.load(std::memory_order_relaxed)
             : 0;
}

void InternalPts::StorePts() {
  scoped_refptr<PersistStorage> storage;
  {
    mav_base::AutoLock hold(lock_);
    // Only the reference is taken under the lock, so writing and committing do not hold up other
    // users of the lock.
    storage = storage_;
  }
  if (storage)
    SaveTo(storage.get());
}

void InternalPts::SaveTo(PersistStorage* storage) {
  const uint32_t pts = NowMs();
  storage->Put(kLastUtcTimeKey,
               MillisecondsSinceWindowsEpoch(wall_clock_.Run()));
  storage->Put(kLastPtsTimeKey, pts);
  storage->Commit();
}

void InternalPts::ScheduleNextSave() {
  std::shared_ptr<DispatchQueue> queue;
  {
    mav_base::AutoLock hold(lock_);
    // Not null: AnchorAndSave stores the queue before it returns true, and only then is this
    // method first posted.
    queue = save_queue_;
  }
  queue->RunDelayAsync(
      FROM_HERE,
      mav_base::BindOnce(&InternalPts::OnSaveTimer, mav_base::Unretained(this)),
      kSaveInterval);
}

void InternalPts::OnSaveTimer() {
  // Saving before posting again keeps one timer task outstanding at a time.
  StorePts();
  ScheduleNextSave();
}

}  // namespace mavel
