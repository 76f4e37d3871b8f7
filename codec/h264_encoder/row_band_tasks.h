// CQvsRowBandTasks: runs one job over bands of a picture's rows on the
// shared thread pool and returns once every band has run. Band b is the
// home of the task of lane b (the calling thread's is band 0): each takes
// its own band first and then any band not yet taken, so that a worker
// slow to start (a loaded machine) finds its band already done instead of
// holding the picture up. With a layout (SetLayout: the slices' first
// macroblock rows) band b holds the rows of slice b, and slice b's task
// has the same lane: the core that copied and analysed a band codes it,
// reading the new picture from its own cache, and the next picture's band
// reads the rows that core wrote (bench/h264_encoder_bench.cc
// BM_Qv264Threads720p; its frame_thread_cpu_ms_per_300 counter too).
// Guarded for equal results by preprocess_test.cc and
// row_band_tasks_test.cc. Used by the preprocessing for the input copy and
// the visual analysis, whose rows are independent; each band writes only
// its own rows, so the results equal the one-thread walk's whatever the
// bands. Owned by the preprocessing; Run and SetLayout are called on the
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

  // For pictures `mb_rows` macroblock rows high, band b starts at
  // macroblock row first_mb_rows[b]: `count` must be bands(), the first
  // row 0 and none below the one before, else the bands go back to even
  // ones. Not while Run runs.
  void SetLayout(const int32_t* first_mb_rows, int32_t count, int32_t mb_rows);

  // The rows [*begin, *end) of band `band` over `rows` rows of which
  // `unit` make a macroblock row (16 for pixel rows, 1 for whole
  // macroblock rows): the layout's, the last band up to `rows`, when the
  // picture is the layout's height; else even bands whose starts are
  // multiples of `align` (RowBandOf).
  void RowsOf(int32_t rows,
              int32_t unit,
              int32_t align,
              int32_t band,
              int32_t* begin,
              int32_t* end) const;

  // Runs `job(arg, b)` for b in [0, bands()) and returns when all ended.
  void Run(Job job, void* arg);

  int OnTaskExecuted() override;
  int OnTaskCancelled() override;

 private:
  // Runs band `home` of the current job unless taken, then every band
  // not yet taken.
  void RunBands(int32_t home);
  bool Take(int32_t band) {
    return !taken_[band].exchange(true, std::memory_order_relaxed);
  }

  class BandTask : public Qv264Common::IQvsTask {
   public:
    BandTask() : IQvsTask(nullptr) {}
    void Bind(CQvsRowBandTasks* owner, int32_t band) {
      sink_ = owner;
      owner_ = owner;
      band_ = band;
      SetLane(band);
    }
    int Execute() override;

   private:
    CQvsRowBandTasks* owner_ = nullptr;
    int32_t band_ = 0;
  };

  const int32_t bands_;
  Qv264Common::CQvsThreadPool* pool_ = nullptr;
  BandTask tasks_[kMaxBands];
  // Set by Run before the bands are queued, read by the workers.
  Job job_ = nullptr;
  void* arg_ = nullptr;
  // Whether each band was taken; cleared by Run before the tasks are
  // queued.
  std::atomic<bool> taken_[kMaxBands] = {};
  // The layout's first macroblock row of each band (SetLayout).
  bool has_layout_ = false;
  int32_t layout_mb_rows_ = 0;
  int32_t first_mb_rows_[kMaxBands] = {};
  // Tasks still to report; guarded by mutex_.
  int wait_count_ = 0;
  // wait_count_, written with it under mutex_, read without it by Run's
  // look before it sleeps.
  std::atomic<int> left_{0};
  Qv264Common::Qv264Event event_;
  Qv264Common::Qv264Mutex mutex_;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_ROW_BAND_TASKS_H_
