// CQvsRowBandTasks: runs one job over bands of a picture's rows on the
// shared thread pool and returns once every band has run. The caller's
// thread and one task per other band take bands in turn from a shared
// counter, so that a worker slow to start (a loaded machine) finds its
// band already done by the caller instead of holding the picture up.
// Guarded by BM_Qv264Threads720p of bench/h264_encoder_bench.cc (its
// frame_thread_cpu_ms_per_300 counter) and, for equal results, by
// preprocess_test.cc and row_band_tasks_test.cc. Used by the
// preprocessing for the input copy and the visual analysis, whose rows are
// independent; each band writes only its own rows, so the results equal
// the one-thread walk's. Owned by the preprocessing; Run is called on the
// encoder's calling thread, the bands run on the pool's workers.
#ifndef CODEC_H264_ENCODER_ROW_BAND_TASKS_H_
#define CODEC_H264_ENCODER_ROW_BAND_TASKS_H_

#include <stdint.h>

#include <atomic>

#include "codec/h264_encoder/common/qv264_thread.h"
#include "codec/h264_encoder/common/qvs_thread.h"
#include "codec/h264_encoder/common/qvs_thread_pool.h"

namespace Qv264Enc {

// The rows [*begin, *end) of band `band` of `count` bands over `rows`
// rows, each band's start a multiple of `align`; bands past the rows are
// empty.
void RowBandOf(int32_t rows,
               int32_t count,
               int32_t align,
               int32_t band,
               int32_t* begin,
               int32_t* end);

class CQvsRowBandTasks : public Qv264Common::IQvsTaskSink {
 public:
  static constexpr int32_t kMaxBands = 8;
  using Job = void (*)(void* arg, int32_t band);

  // Holds a reference of the shared pool; `bands` (2 to kMaxBands) is how
  // many bands a job is cut into.
  explicit CQvsRowBandTasks(int32_t bands);
  CQvsRowBandTasks(const CQvsRowBandTasks&) = delete;
  CQvsRowBandTasks& operator=(const CQvsRowBandTasks&) = delete;
  ~CQvsRowBandTasks() override;

  // False when the pool could not be had (then Run runs every band here).
  bool valid() const { return pool_ != nullptr; }
  int32_t bands() const { return bands_; }

  // Runs `job(arg, b)` for b in [0, bands()) and returns when all ended.
  void Run(Job job, void* arg);

  int OnTaskExecuted() override;
  int OnTaskCancelled() override;

 private:
  // Runs bands of the current job until none is left.
  void RunBands();

  class BandTask : public Qv264Common::IQvsTask {
   public:
    BandTask() : IQvsTask(nullptr) {}
    void Bind(CQvsRowBandTasks* owner) {
      sink_ = owner;
      owner_ = owner;
    }
    int Execute() override;

   private:
    CQvsRowBandTasks* owner_ = nullptr;
  };

  const int32_t bands_;
  Qv264Common::CQvsThreadPool* pool_ = nullptr;
  BandTask tasks_[kMaxBands];
  // Set by Run before the bands are queued, read by the workers.
  Job job_ = nullptr;
  void* arg_ = nullptr;
  // The next band to be taken; set by Run before the tasks are queued.
  std::atomic<int32_t> next_band_{0};
  // Tasks still to report; guarded by mutex_.
  int wait_count_ = 0;
  Qv264Common::Qv264Event event_;
  Qv264Common::Qv264Mutex mutex_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_ROW_BAND_TASKS_H_
