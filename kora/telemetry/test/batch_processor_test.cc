#include "kora/telemetry/batch_processor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"

namespace kora {
namespace {

// An export function that can be held, as a stalled sink holds an export.
class GatedExport {
 public:
  void Export(std::vector<int>&& batch) {
    std::unique_lock<std::mutex> hold(mutex_);
    batches_.push_back(batch.size());
    exported_ += static_cast<int>(batch.size());
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void WaitForBatches(size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return batches_.size() >= n; });
  }
  std::vector<size_t> batches() {
    std::lock_guard<std::mutex> hold(mutex_);
    return batches_;
  }
  int exported() {
    std::lock_guard<std::mutex> hold(mutex_);
    return exported_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<size_t> batches_;
  int exported_ = 0;
};

BatchOptions LongSchedule() {
  BatchOptions options;
  options.schedule = std::chrono::milliseconds(60000);
  return options;
}

TEST(BatchProcessorTest, FlushExportsEverythingInBatchesOfAtMost512) {
  GatedExport sink;
  sink.Open();
  BatchProcessor<int> processor(LongSchedule(), [&sink](std::vector<int>&& b) {
    sink.Export(std::move(b));
  });
  for (int i = 0; i < 1000; ++i)
    EXPECT_TRUE(processor.OnEnd(int(i)));
  processor.ForceFlush();
  EXPECT_EQ(sink.exported(), 1000);
  for (size_t n : sink.batches())
    EXPECT_LE(n, 512u);
  EXPECT_EQ(processor.dropped(), 0);
  EXPECT_EQ(processor.queued(), 0u);
}

TEST(BatchProcessorTest, StalledExportKeepsAtMost1029Queued) {
  GatedExport sink;
  BatchProcessor<int> processor(LongSchedule(), [&sink](std::vector<int>&& b) {
    sink.Export(std::move(b));
  });
  // A full batch wakes the export, which then stalls.
  for (int i = 0; i < 512; ++i)
    ASSERT_TRUE(processor.OnEnd(int(i)));
  sink.WaitForBatches(1);
  int accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    if (processor.OnEnd(int(i)))
      ++accepted;
    ASSERT_LE(processor.queued(), 1029u);
  }
  EXPECT_EQ(accepted, 1029);
  EXPECT_EQ(processor.dropped(), 5000 - 1029);
  sink.Open();
  processor.Shutdown();
  EXPECT_EQ(sink.exported(), 512 + 1029);
  for (size_t n : sink.batches())
    EXPECT_LE(n, 512u);
  EXPECT_FALSE(processor.OnEnd(1));
}

TEST(BatchProcessorTest, ScheduleExportsWithoutAFlush) {
  GatedExport sink;
  sink.Open();
  BatchOptions options;
  options.schedule = std::chrono::milliseconds(20);
  BatchProcessor<int> processor(
      options, [&sink](std::vector<int>&& b) { sink.Export(std::move(b)); });
  processor.OnEnd(7);
  sink.WaitForBatches(1);
  EXPECT_EQ(sink.exported(), 1);
}

}  // namespace
}  // namespace kora
