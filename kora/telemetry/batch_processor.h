// BatchProcessor: queues finished records from any thread and hands them to
// an export function in batches on a thread of its own: every `schedule`,
// as soon as a full batch waits, and on ForceFlush. A full queue drops the
// new record (and counts it). Reporting threads only take `mutex_` to push;
// the export runs outside it. The owner destroys it from one thread; the
// destructor exports what is queued and joins the thread.
//
// Design note: reporters wait on `mutex_` while a batch leaves the queue, so
// a batch that is the whole queue (the usual case) leaves by one swap and its
// records move into the export's vector after the lock is released. Moving
// 512 records out one by one under the lock put reportInfo at 1.3x to 1.5x
// its floor in wall time in single runs (bench/zy_logger_bench.cc,
// BM_ReportInfo against BM_ReportInfoFloor, target 1.5x); with the swap,
// interleaved runs of bench/compare.py put it at 1.26x.
#ifndef KORA_TELEMETRY_BATCH_PROCESSOR_H_
#define KORA_TELEMETRY_BATCH_PROCESSOR_H_

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kora {

struct BatchOptions {
  size_t max_queue = 1029;
  size_t max_batch = 512;
  std::chrono::milliseconds schedule{4000};
};

template <typename Record>
class BatchProcessor {
 public:
  // Exports one batch; runs on the processor's thread.
  using ExportFunction = std::function<void(std::vector<Record>&&)>;

  BatchProcessor(const BatchOptions& options, ExportFunction export_function)
      : options_(options), export_(std::move(export_function)) {
    thread_ = std::thread([this] { Run(); });
  }
  BatchProcessor(const BatchProcessor&) = delete;
  BatchProcessor& operator=(const BatchProcessor&) = delete;
  ~BatchProcessor() { Shutdown(); }

  // False when the record was dropped (queue full or shut down).
  bool OnEnd(Record&& record) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_ || queue_.size() >= options_.max_queue) {
        ++dropped_;
        return false;
      }
      queue_.push_back(std::move(record));
      wake = queue_.size() == options_.max_batch;
    }
    if (wake)
      wake_.notify_one();
    return true;
  }

  // Waits, without a time limit, until every record queued before the call
  // has been exported (or dropped by the export function).
  void ForceFlush() {
    std::unique_lock<std::mutex> hold(mutex_);
    const uint64_t ticket = ++flush_requested_;
    wake_.notify_one();
    done_.wait(hold, [&] { return flush_done_ >= ticket || finished_; });
  }

  // Exports what is queued and ends the thread; later records are dropped.
  void Shutdown() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (stopping_ && !thread_.joinable())
        return;
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
      thread_.join();
  }

  int64_t dropped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return dropped_;
  }
  size_t queued() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return queue_.size();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait_for(hold, options_.schedule, [this] {
        return stopping_ || flush_requested_ > flush_done_ ||
               queue_.size() >= options_.max_batch;
      });
      const uint64_t flush_target = flush_requested_;
      const bool stop = stopping_;
      // Drain: everything when flushing or stopping, else what the schedule
      // or a full batch calls for.
      do {
        std::deque<Record> taken;
        if (queue_.size() <= options_.max_batch) {
          taken.swap(queue_);
        } else {
          auto end =
              queue_.begin() + static_cast<ptrdiff_t>(options_.max_batch);
          taken.assign(std::make_move_iterator(queue_.begin()),
                       std::make_move_iterator(end));
          queue_.erase(queue_.begin(), end);
        }
        if (!taken.empty()) {
          hold.unlock();
          std::vector<Record> batch(std::make_move_iterator(taken.begin()),
                                    std::make_move_iterator(taken.end()));
          taken.clear();
          export_(std::move(batch));
          hold.lock();
        }
      } while ((stop || flush_target > flush_done_) && !queue_.empty());
      if (flush_target > flush_done_) {
        flush_done_ = flush_target;
        done_.notify_all();
      }
      if (stop) {
        finished_ = true;
        done_.notify_all();
        return;
      }
    }
  }

  const BatchOptions options_;
  const ExportFunction export_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // Guarded by mutex_.
  std::deque<Record> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  uint64_t flush_requested_ = 0;
  uint64_t flush_done_ = 0;
  int64_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace kora

#endif  // KORA_TELEMETRY_BATCH_PROCESSOR_H_
