#include "video/mac/Utils/Node/zyc_timed_output.h"

#include <cmath>
#include <utility>

namespace mavel {

std::shared_ptr<ZyCTimedOutput> ZyCTimedOutput::create(
    std::weak_ptr<ZyCTimedOutputDelegate> delegate,
    std::shared_ptr<ZyCDispatchQueue> queue,
    double interval,
    int64_t cacheSize,
    bool keepsLastObject) {
  return std::shared_ptr<ZyCTimedOutput>(
      new ZyCTimedOutput(std::move(delegate), std::move(queue), interval,
                         cacheSize, keepsLastObject));
}

ZyCTimedOutput::ZyCTimedOutput(std::weak_ptr<ZyCTimedOutputDelegate> delegate,
                               std::shared_ptr<ZyCDispatchQueue> queue,
                               double interval,
                               int64_t cacheSize,
                               bool keepsLastObject)
    : keepsLastObject_(keepsLastObject),
      interval_(interval),
      delegate_(std::move(delegate)),
      queue_(std::move(queue)),
      cacheSize_(cacheSize < 1 ? 1 : cacheSize) {}

ZyCTimedOutput::~ZyCTimedOutput() {
  // The handler holds only a weak reference; a timer left running would
  // keep firing into nothing.
  if (timer_) {
    zy_shim::dispatch_source_cancel(timer_);
    zy_shim::dispatch_release(timer_);
  }
}

void ZyCTimedOutput::start() {
  std::weak_ptr<ZyCTimedOutput> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak] {
    std::shared_ptr<ZyCTimedOutput> self = weak.lock();
    if (!self || self->timer_)
      return;
    self->timer_ = zy_shim::dispatch_source_create(
        zy_shim::DISPATCH_SOURCE_TYPE_TIMER, 0, 0, self->queue_->queue());
    zy_shim::dispatch_source_set_event_handler(self->timer_, [weak] {
      if (std::shared_ptr<ZyCTimedOutput> output = weak.lock())
        output->outputObject();
    });
    self->armTimer();
    zy_shim::dispatch_resume(self->timer_);
  });
}

void ZyCTimedOutput::armTimer() {
  const uint64_t period = static_cast<uint64_t>(interval_ * 1000000.0);
  zy_shim::dispatch_source_set_timer(timer_, zy_shim::DISPATCH_TIME_NOW, period,
                                     period / 10);
}

void ZyCTimedOutput::stop() {
  std::weak_ptr<ZyCTimedOutput> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak] {
    std::shared_ptr<ZyCTimedOutput> self = weak.lock();
    if (!self || !self->timer_)
      return;
    self->buffer_.clear();
    zy_shim::dispatch_source_cancel(self->timer_);
    zy_shim::dispatch_release(self->timer_);
    self->timer_ = nullptr;
    self->isLastObjectOutput_ = false;
  });
}

void ZyCTimedOutput::setInterval(double interval) {
  std::weak_ptr<ZyCTimedOutput> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak, interval] {
    std::shared_ptr<ZyCTimedOutput> self = weak.lock();
    // A rate of 0 further up arrives as 1000 / 0: keep the period rather
    // than arm the timer with an unbounded number of nanoseconds.
    if (!self || !std::isfinite(interval) || !(interval > 0) ||
        interval == self->interval_)
      return;
    self->interval_ = interval;
    if (self->timer_)
      self->armTimer();
  });
}

void ZyCTimedOutput::pushObject(Object object) {
  std::weak_ptr<ZyCTimedOutput> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak, object = std::move(object)]() mutable {
    std::shared_ptr<ZyCTimedOutput> self = weak.lock();
    if (!self)
      return;
    if ((static_cast<int64_t>(self->buffer_.size()) >= self->cacheSize_ ||
         self->isLastObjectOutput_) &&
        !self->buffer_.empty()) {
      self->buffer_.pop_front();
      self->isLastObjectOutput_ = false;
    }
    if (object)
      self->buffer_.push_back(std::move(object));
  });
}

void ZyCTimedOutput::outputObject() {
  if (buffer_.empty())
    return;
  Object object = buffer_.front();
  if (buffer_.size() == 1 && keepsLastObject_)
    isLastObjectOutput_ = true;
  else
    buffer_.pop_front();
  if (std::shared_ptr<ZyCTimedOutputDelegate> delegate = delegate_.lock())
    delegate->timedOutput(this, object);
}

}  // namespace mavel
