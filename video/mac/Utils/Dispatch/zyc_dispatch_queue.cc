#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

#include <functional>
#include <memory>
#include <utility>

#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/opengles/eagl_context.h"

namespace mavel {

// The shared queues are made on first use and never destroyed.
std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::producerQueue() {
  static auto* queue = new std::shared_ptr<ZyCDispatchQueue>(
      std::make_shared<ZyCDispatchQueue>("com.mavel.videoProducer"));
  return *queue;
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::captureQueue() {
  static auto* queue = new std::shared_ptr<ZyCDispatchQueue>(
      std::make_shared<ZyCDispatchQueue>("com.mavel.videoCapture"));
  return *queue;
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::consumerQueue() {
  static auto* queue = new std::shared_ptr<ZyCDispatchQueue>(
      std::make_shared<ZyCDispatchQueue>("com.mavel.videoConsumer"));
  return *queue;
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::pipelineQueue() {
  static auto* queue = new std::shared_ptr<ZyCDispatchQueue>(
      std::make_shared<ZyCDispatchQueue>("com.mavel.pipeline"));
  return *queue;
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::mainQueue() {
  static auto* queue = new std::shared_ptr<ZyCDispatchQueue>(
      std::make_shared<ZyCDispatchQueue>());
  return *queue;
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::createEncodeQueue() {
  return std::make_shared<ZyCDispatchQueue>("com.mavel.encode");
}

std::shared_ptr<ZyCDispatchQueue> ZyCDispatchQueue::createDecodeQueue() {
  return std::make_shared<ZyCDispatchQueue>("com.mavel.decode");
}

ZyCDispatchQueue::ZyCDispatchQueue(const char* name)
    : queue_(zy_shim::dispatch_queue_create(name,
                                            zy_shim::DISPATCH_QUEUE_SERIAL)) {
  markQueue();
}

ZyCDispatchQueue::ZyCDispatchQueue()
    : queue_(zy_shim::dispatch_get_main_queue()) {
  markQueue();
}

ZyCDispatchQueue::~ZyCDispatchQueue() {
  // Blocks still pending keep the queue; they must not take a later object
  // at this address for its owner.
  zy_shim::dispatch_queue_set_specific(queue_, &queueKey_, nullptr, nullptr);
  zy_shim::dispatch_release(queue_);
}

void ZyCDispatchQueue::markQueue() {
  zy_shim::dispatch_queue_set_specific(queue_, &queueKey_, this, nullptr);
}

void ZyCDispatchQueue::runOnQueueOrAsync(Task task) {
  if (isInQueue()) {
    task();
    return;
  }
  zy_shim::dispatch_async(queue_, std::move(task));
}

void ZyCDispatchQueue::runSync(Task task) {
  if (isInQueue()) {
    task();
    return;
  }
  zy_shim::dispatch_sync(queue_, std::move(task));
}

void ZyCDispatchQueue::forceAsync(Task task) {
  zy_shim::dispatch_async(queue_, std::move(task));
}

void ZyCDispatchQueue::runAsync(Task task, int64_t afterMs) {
  zy_shim::dispatch_after(
      zy_shim::dispatch_time(
          zy_shim::DISPATCH_TIME_NOW,
          afterMs * static_cast<int64_t>(zy_shim::NSEC_PER_MSEC)),
      queue_, std::move(task));
}

bool ZyCDispatchQueue::isInQueue() const {
  return zy_shim::dispatch_get_specific(&queueKey_) != nullptr;
}

}  // namespace mavel

// A process that made engines may end while their video queues still set
// up GL (a producer compiles its shaders there) or another thread still
// initialises the GL display: Mesa's own data goes with the exit, so the
// process's entry point calls this first. Declared weak by the entry points
// that may be linked without the video library.
extern "C" void MavSettleVideoBeforeExit() {
  // A room pipeline makes its producer on the engine's main queue (the
  // second half of its set-up, possibly still queued behind the tests'
  // last calls), and the producer's GL set-up is posted from there to the
  // video queues: that queue first, when the process made it. Bounded, so
  // that a main queue held by a hung task does not hold the exit for ever.
  if (mavel::DispatchQueue* main = core::GetMainQueueIfMade()) {
    auto reached = std::make_shared<mav_base::WaitableEvent>();
    main->ForceAsync(FROM_HERE,
                     std::function<void()>([reached] { reached->Signal(); }));
    reached->TimedWait(mav_base::TimeDelta::FromSeconds(10));
  }
  for (const auto& queue : {mavel::ZyCDispatchQueue::producerQueue(),
                            mavel::ZyCDispatchQueue::captureQueue(),
                            mavel::ZyCDispatchQueue::consumerQueue()})
    queue->runSync([] {});
  zy_shim::EAGLShimSettleDisplay();
}
