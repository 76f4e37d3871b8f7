#include "codec/h264_encoder/row_band_tasks.h"

#include <algorithm>

namespace Qv264Enc {

void RowBandOf(int32_t rows,
               int32_t count,
               int32_t align,
               int32_t band,
               int32_t* begin,
               int32_t* end) {
  align = std::max(1, align);
  count = std::max(1, count);
  const int32_t units = (std::max(0, rows) + align - 1) / align;
  // The first units % count bands take one unit more.
  const int32_t base = units / count;
  const int32_t extra = units % count;
  const int32_t first = band * base + std::min(band, extra);
  const int32_t size = base + (band < extra ? 1 : 0);
  *begin = std::min(rows, first * align);
  *end = std::min(rows, (first + size) * align);
}

CQvsRowBandTasks::CQvsRowBandTasks(int32_t bands)
    : bands_(std::clamp(bands, 1, kMaxBands)) {
  Qv264Common::Qv264EventOpen(&event_);
  Qv264Common::Qv264MutexInit(&mutex_);
  for (int32_t b = 0; b < kMaxBands; ++b)
    tasks_[b].Bind(this, b);
  pool_ = Qv264Common::CQvsThreadPool::AddReference();
}

CQvsRowBandTasks::~CQvsRowBandTasks() {
  if (pool_)
    pool_->RemoveInstance();
  Qv264Common::Qv264EventClose(&event_);
  Qv264Common::Qv264MutexDestroy(&mutex_);
}

void CQvsRowBandTasks::SetLayout(const int32_t* first_mb_rows,
                                 int32_t count,
                                 int32_t mb_rows) {
  has_layout_ = false;
  if (!first_mb_rows || count != bands_ || first_mb_rows[0] != 0 ||
      mb_rows < 1) {
    return;
  }
  layout_mb_rows_ = mb_rows;
  for (int32_t b = 0; b < count; ++b) {
    if (b > 0 && first_mb_rows[b] < first_mb_rows[b - 1])
      return;
    first_mb_rows_[b] = first_mb_rows[b];
  }
  has_layout_ = true;
}

void CQvsRowBandTasks::RowsOf(int32_t rows,
                              int32_t unit,
                              int32_t align,
                              int32_t band,
                              int32_t* begin,
                              int32_t* end) const {
  rows = std::max(0, rows);
  unit = std::max(1, unit);
  // Whole macroblock rows leave out a part row at the bottom.
  const int32_t mb_rows = (rows + unit - 1) / unit;
  if (!has_layout_ || (mb_rows != layout_mb_rows_ &&
                       !(unit == 1 && mb_rows + 1 == layout_mb_rows_))) {
    RowBandOf(rows, bands_, align, band, begin, end);
    return;
  }
  auto start = [&](int32_t b) {
    return static_cast<int32_t>(
        std::min<int64_t>(rows, static_cast<int64_t>(first_mb_rows_[b]) * unit));
  };
  *begin = band < bands_ ? start(band) : rows;
  *end = band + 1 < bands_ ? start(band + 1) : rows;
}

void CQvsRowBandTasks::Run(Job job, void* arg) {
  if (!pool_ || bands_ < 2) {
    for (int32_t b = 0; b < bands_; ++b)
      job(arg, b);
    return;
  }
  job_ = job;
  arg_ = arg;
  for (int32_t b = 0; b < bands_; ++b)
    taken_[b].store(false, std::memory_order_relaxed);
  Qv264Common::Qv264MutexLock(&mutex_);
  wait_count_ = bands_ - 1;
  left_.store(wait_count_, std::memory_order_relaxed);
  Qv264Common::Qv264MutexUnlock(&mutex_);
  for (int32_t b = 1; b < bands_; ++b) {
    // A task not listed counts as ended; its band is taken here.
    if (pool_->QueueTask(&tasks_[b]) != 0)
      OnTaskCancelled();
  }
  RunBands(0);
  // Every task reports before the job's arguments go out of scope.
  Qv264Common::Qv264SpinUntil(
      [this] { return left_.load(std::memory_order_acquire) <= 0; },
      Qv264Common::CQvsTaskThread::kSpinNs);
  Qv264Common::Qv264EventWait(&event_, &mutex_, &wait_count_);
}

void CQvsRowBandTasks::RunBands(int32_t home) {
  if (Take(home))
    job_(arg_, home);
  for (int32_t b = 0; b < bands_; ++b) {
    if (Take(b))
      job_(arg_, b);
  }
}

int CQvsRowBandTasks::BandTask::Execute() {
  owner_->RunBands(band_);
  return 0;
}

// Counted down under the mutex alone: once the count reaches 0 the owner
// may return and go, so nothing of it is touched after.
int CQvsRowBandTasks::OnTaskExecuted() {
  return Qv264Common::Qv264EventSignal(&event_, &mutex_, &wait_count_,
                                       &left_);
}

int CQvsRowBandTasks::OnTaskCancelled() {
  return Qv264Common::Qv264EventSignal(&event_, &mutex_, &wait_count_,
                                       &left_);
}

}  // namespace Qv264Enc
