// ZyCTimedOutput: re-emits the latest pushed objects at a fixed rate, so a
// source that delivers irregularly (a still image, custom capture) still
// feeds its chain at a steady frame rate. Pushes queue up to `cacheSize`
// objects; every timer tick hands the oldest to the delegate. With
// `keepsLastObject` the last object is repeated until a newer one arrives.
//
// Owned by its capturer through a shared pointer. Everything runs on the
// serial `queue` given at construction; calls from other threads are moved
// onto it. The delegate is weak and called on `queue`.
#ifndef VIDEO_MAC_UTILS_NODE_ZYC_TIMED_OUTPUT_H_
#define VIDEO_MAC_UTILS_NODE_ZYC_TIMED_OUTPUT_H_

#include <stdint.h>

#include <deque>
#include <memory>

#include "shims/dispatch/dispatch.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCTimedOutput;

class ZyCTimedOutputDelegate {
 public:
  virtual ~ZyCTimedOutputDelegate() = default;
  virtual void timedOutput(ZyCTimedOutput* timedOutput,
                           const std::shared_ptr<void>& object) = 0;
};

class ZyCTimedOutput : public std::enable_shared_from_this<ZyCTimedOutput> {
 public:
  using Object = std::shared_ptr<void>;

  // `interval` in milliseconds; a cache size below 1 counts as 1.
  static std::shared_ptr<ZyCTimedOutput> create(
      std::weak_ptr<ZyCTimedOutputDelegate> delegate,
      std::shared_ptr<ZyCDispatchQueue> queue,
      double interval,
      int64_t cacheSize,
      bool keepsLastObject);
  ZyCTimedOutput(const ZyCTimedOutput&) = delete;
  ZyCTimedOutput& operator=(const ZyCTimedOutput&) = delete;
  ~ZyCTimedOutput();

  // A repeating timer, first firing at once; a second start does nothing.
  void start();
  // Cancels the timer and discards the pending objects.
  void stop();
  // Ignored unless finite, above 0 and new; re-arms a running timer.
  void setInterval(double interval);
  // An empty object is not queued, but still makes room like any other.
  void pushObject(Object object);
  // The timer's handler (on `queue`): emits the oldest pending object.
  void outputObject();

  // Read on `queue`.
  double interval() const { return interval_; }
  bool isStarted() const { return timer_ != nullptr; }
  size_t pendingCount() const { return buffer_.size(); }

 private:
  ZyCTimedOutput(std::weak_ptr<ZyCTimedOutputDelegate> delegate,
                 std::shared_ptr<ZyCDispatchQueue> queue,
                 double interval,
                 int64_t cacheSize,
                 bool keepsLastObject);
  void armTimer();

  bool keepsLastObject_;
  bool isLastObjectOutput_ = false;
  double interval_;
  std::deque<Object> buffer_;
  std::weak_ptr<ZyCTimedOutputDelegate> delegate_;
  std::shared_ptr<ZyCDispatchQueue> queue_;
  int64_t cacheSize_;
  zy_shim::dispatch_source_t timer_ = nullptr;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_NODE_ZYC_TIMED_OUTPUT_H_
