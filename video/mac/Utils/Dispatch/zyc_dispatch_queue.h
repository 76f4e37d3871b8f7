// ZyCDispatchQueue: a serial dispatch queue of the platform video classes
// that knows whether its caller runs on it (the queue carries a mark whose
// key is the address of this object's own field). The shared queues live
// for the rest of the process once made; the encode and decode queues live
// as long as their owners hold them.
//
// Any thread may call every operation.
#ifndef VIDEO_MAC_UTILS_DISPATCH_ZYC_DISPATCH_QUEUE_H_
#define VIDEO_MAC_UTILS_DISPATCH_ZYC_DISPATCH_QUEUE_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "shims/dispatch/dispatch.h"

namespace mavel {

class ZyCDispatchQueue {
 public:
  using Task = std::function<void()>;

  // "com.mavel.videoProducer", "com.mavel.videoCapture",
  // "com.mavel.videoConsumer" and "com.mavel.pipeline": one each per
  // process, made on first use.
  static std::shared_ptr<ZyCDispatchQueue> producerQueue();
  static std::shared_ptr<ZyCDispatchQueue> captureQueue();
  static std::shared_ptr<ZyCDispatchQueue> consumerQueue();
  static std::shared_ptr<ZyCDispatchQueue> pipelineQueue();
  // The wrapper of the platform's main queue, one per process.
  static std::shared_ptr<ZyCDispatchQueue> mainQueue();
  // A new queue per call, named "com.mavel.encode" / "com.mavel.decode".
  static std::shared_ptr<ZyCDispatchQueue> createEncodeQueue();
  static std::shared_ptr<ZyCDispatchQueue> createDecodeQueue();

  // A new serial queue of that name.
  explicit ZyCDispatchQueue(const char* name);
  // Wraps the main queue.
  ZyCDispatchQueue();
  ZyCDispatchQueue(const ZyCDispatchQueue&) = delete;
  ZyCDispatchQueue& operator=(const ZyCDispatchQueue&) = delete;
  ~ZyCDispatchQueue();

  // At once when called on this queue, otherwise queued.
  void runOnQueueOrAsync(Task task);
  // At once when called on this queue (a queue never waits for itself),
  // otherwise queued and waited for. Two queues waiting on each other are
  // the callers' fault.
  void runSync(Task task);
  void forceAsync(Task task);
  void runAsync(Task task, int64_t afterMs);

  bool isInQueue() const;
  // Documents the queue a caller expects; checks nothing in this build.
  void assertInQueue() const {}

  zy_shim::dispatch_queue_t queue() const { return queue_; }

 private:
  void markQueue();

  // Its address is the key of the queue's mark.
  const char queueKey_ = 0;
  zy_shim::dispatch_queue_t queue_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_DISPATCH_ZYC_DISPATCH_QUEUE_H_
