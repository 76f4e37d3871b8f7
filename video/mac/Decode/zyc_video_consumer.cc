#include "video/mac/Decode/zyc_video_consumer.h"

#include <stdarg.h>
#include <stdio.h>

#include <utility>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/common/video_frame.h"
#include "video/mac/Decode/zyc_video_decoder_factory.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

// static
std::shared_ptr<ZyCVideoConsumer> ZyCVideoConsumer::create() {
  std::shared_ptr<ZyCVideoConsumer> consumer(new ZyCVideoConsumer());
  consumer->init();
  return consumer;
}

ZyCVideoConsumer::ZyCVideoConsumer()
    : queue_(ZyCDispatchQueue::consumerQueue()),
      decodeQueue_(ZyCDispatchQueue::createDecodeQueue()) {
  char tag[32];
  snprintf(tag, sizeof(tag), "%p", static_cast<const void*>(this));
  tag_ = tag;
}

void ZyCVideoConsumer::init() {
  logApi("Create consumer");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  supervisor_ =
      std::make_shared<ZyCVideoDecoderSupervisor>(self, tag(), decodeQueue_);
  decodeConfig_ = std::make_shared<ZyCVideoDecodeConfig>();
  decodeReport_ = std::make_shared<ZyCVideoDecodeReport>(self);
  decodeReport_->setTag(tag());
  renderConfig_ = std::make_shared<ZyCVideoRenderConfig>();
  renderReport_ = std::make_shared<ZyCVideoRenderReport>(self);
  renderReport_->setTag(tag());
  resultHandler_ = std::make_shared<ZyCVideoResultHandler>(self);
  inputLog_ =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
          {1, 5, 20});
  // Bound before any frame can come, so that early refusals reach the
  // delegate.
  supervisor_->bindTo(resultHandler_);
  queue_->forceAsync([self] {
    if (std::shared_ptr<ZyCVideoConsumer> consumer = self.lock())
      consumer->setup();
  });
  observeAppState();
}

ZyCVideoConsumer::~ZyCVideoConsumer() {
  if (appStateObserver_) {
    zy_shim::NSNotificationCenter::DefaultCenter()->RemoveObserver(
        appStateObserver_);
  }
  logApi("Release consumer");
}

void ZyCVideoConsumer::logApi(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  ZyCVideoLogger::sharedInstance()->logAtLevel(2, "[Consumer: %s] - %s",
                                               tag().c_str(), message);
}

std::string ZyCVideoConsumer::tag() const {
  mav_base::AutoLock lock(lock_);
  return tag_;
}

void ZyCVideoConsumer::setTag(const std::string& tag) {
  logApi("setTag: %s", tag.c_str());
  {
    mav_base::AutoLock lock(lock_);
    tag_ = tag;
  }
  renderReport_->setTag(tag);
  decodeReport_->setTag(tag);
}

void ZyCVideoConsumer::setDelegate(
    std::weak_ptr<ZyIVideoConsumerDelegate> delegate) {
  mav_base::AutoLock lock(lock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<ZyIVideoConsumerDelegate> ZyCVideoConsumer::delegate() const {
  mav_base::AutoLock lock(lock_);
  return delegate_.lock();
}

void ZyCVideoConsumer::start() {
  logApi("start");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->running_.store(true);
    if (consumer->localRenderer_)
      consumer->localRenderer_->start();
  });
}

void ZyCVideoConsumer::stop(bool clear) {
  logApi("stop");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, clear] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->running_.store(false);
    if (consumer->localRenderer_)
      consumer->localRenderer_->stop(clear);
    auto reset = [self] {
      if (std::shared_ptr<ZyCVideoConsumer> consumer = self.lock())
        consumer->resetStats();
    };
    if (consumer->decoder_)
      consumer->decoder_->resetDecoderOnComplete(reset);
    else
      reset();
  });
}

void ZyCVideoConsumer::pause(Completion completion) {
  logApi("pause");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, completion = std::move(completion)] {
    if (std::shared_ptr<ZyCVideoConsumer> consumer = self.lock()) {
      consumer->paused_.store(true);
      consumer->setupStreamLine();
    }
    if (completion)
      completion();
  });
}

void ZyCVideoConsumer::resume(Completion completion) {
  logApi("resume");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, completion = std::move(completion)] {
    if (std::shared_ptr<ZyCVideoConsumer> consumer = self.lock()) {
      consumer->paused_.store(false);
      consumer->setupStreamLine();
    }
    if (completion)
      completion();
  });
}

void ZyCVideoConsumer::resetStats() {
  renderReport_->reset();
  decodeReport_->reset();
  supervisor_->reset();
  currentRenderTimestamp_.store(0);
}

// The settings the delivering thread reads take effect at once (they are
// atomic or locked), so that a frame delivered right after a setting from
// the same thread is decided by it.
void ZyCVideoConsumer::setDecoderStrategy(int strategy) {
  supervisor_->setStrategy(strategy);
  decodeConfig_->setStrategy(strategy);
}

void ZyCVideoConsumer::enableBackgroundDecoding(bool enable) {
  logApi("enableBackgroundDecoding: %d", enable ? 1 : 0);
  enablesBackgroundDecoding_.store(enable);
}

void ZyCVideoConsumer::enableCustomDecoder(
    std::shared_ptr<ZyMavelDecoderFactoryInterface> factory) {
  decodeConfig_->setDecoderFactory(factory);
  supervisor_->setHasCustomDecoder(factory != nullptr);
}

void ZyCVideoConsumer::setRealTime(bool realTime) {
  logApi("setRealTime: %s", realTime ? "YES" : "NO");
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, realTime] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer || consumer->decodeConfig_->isRealtime() == realTime)
      return;
    consumer->decodeConfig_->setIsRealtime(realTime);
    consumer->createDecoder();
  });
}

void ZyCVideoConsumer::setRenderView(std::shared_ptr<zy_shim::UIView> view) {
  logApi("setRenderView: %p", static_cast<const void*>(view.get()));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, view = std::move(view)] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderReport_->resetRenderStateInView();
    if (consumer->localRenderer_ &&
        consumer->localRenderer_->superView() == view) {
      return;
    }
    consumer->localRenderer_ = view
                                   ? ZyCViewVideoRenderer::initWithQueue(
                                         consumer->queue_, consumer->glContext_,
                                         consumer->renderConfig_, view)
                                   : nullptr;
    consumer->setupStreamLine();
  });
}

void ZyCVideoConsumer::setCustomRender(
    std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate,
    uint64_t format,
    uint64_t bufferType) {
  logApi("setCustomRender: %p, format: %llu, type: %llu",
         static_cast<const void*>(delegate.lock().get()),
         static_cast<unsigned long long>(format),
         static_cast<unsigned long long>(bufferType));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, delegate, format, bufferType] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderConfig_->customRenderFormat = format;
    consumer->renderConfig_->customRenderBufferType = bufferType;
    consumer->customRenderer_ =
        delegate.lock() ? ZyCCustomVideoRenderer::initWithQueue(
                              consumer->queue_, consumer->glContext_,
                              consumer->renderConfig_, delegate)
                        : nullptr;
    consumer->setupStreamLine();
  });
}

void ZyCVideoConsumer::setFillMode(uint64_t mode) {
  logApi("setFillMode: %llu", static_cast<unsigned long long>(mode));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, mode] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderConfig_->fillMode = mode;
    if (consumer->localRenderer_)
      consumer->localRenderer_->setFillMode(mode);
    if (consumer->customRenderer_)
      consumer->customRenderer_->setFillMode(mode);
  });
}

void ZyCVideoConsumer::setMirrorMode(uint64_t mode) {
  logApi("setMirrorMode: %llu", static_cast<unsigned long long>(mode));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, mode] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderConfig_->mirrorMode = mode;
    if (consumer->localRenderer_)
      consumer->localRenderer_->setMirrorMode(mode);
    if (consumer->customRenderer_)
      consumer->customRenderer_->setMirrorMode(mode);
  });
}

void ZyCVideoConsumer::setRotation(uint64_t rotation) {
  logApi("setRotation: %llu", static_cast<unsigned long long>(rotation));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, rotation] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderConfig_->rotation = rotation;
    if (consumer->localRenderer_)
      consumer->localRenderer_->setRotation(rotation);
    if (consumer->customRenderer_)
      consumer->customRenderer_->setRotation(rotation);
  });
}

void ZyCVideoConsumer::setBackgroundColor(uint32_t color) {
  logApi("setBackgroundColor: %u", color);
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, color] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer)
      return;
    consumer->renderConfig_->backgroundColor = color;
    if (consumer->localRenderer_)
      consumer->localRenderer_->setBackgroundColor(color);
  });
}

void ZyCVideoConsumer::snapshotFromSource(int source,
                                          SnapshotCompletion completion) {
  logApi("snapshotFromSource: %d, %p", source,
         static_cast<const void*>(&completion));
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, source, completion = std::move(completion)] {
    std::shared_ptr<ZyCVideoConsumer> consumer = self.lock();
    if (!consumer || source != 0) {
      if (consumer && source == 1 && consumer->localRenderer_) {
        consumer->localRenderer_->snapshotOnComplete(completion);
      } else if (completion) {
        completion(nullptr);
      }
      return;
    }
    if (!consumer->streamSnapshot_) {
      consumer->streamSnapshot_ =
          std::make_shared<ZyCVideoStreamSnapshot>(consumer->queue_);
      consumer->setupStreamLine();
    }
    consumer->streamSnapshot_->addSnapshotBlocks(completion);
  });
}

void ZyCVideoConsumer::deliverFrame(std::shared_ptr<ZyCVideoFrame> frame) {
  if (!frame)
    return;
  if (inputLog_) {
    inputLog_([this](int64_t count, double seconds) {
      logApi("delivered %lld frames in last %lld seconds",
             static_cast<long long>(count - lastTicks_),
             static_cast<long long>(seconds));
      lastTicks_ = count;
    });
  }
  if (ZyCAppStateMonitor::isAppActive() || enablesBackgroundDecoding_.load()) {
    if (!running_.load())
      start();
    supervisor_->processVideoFrameResult(
        std::make_shared<ZyCVideoFrameResult>(frame, nullptr));
    return;
  }
  currentRenderTimestamp_.store(frame->pts());
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate())
    d->videoConsumerDidDropVideoFrameInBackground(this, frame);
}

bool ZyCVideoConsumer::getWritableState() const {
  return supervisor_->cachedFrameCount() > 0;
}

// static
uint32_t ZyCVideoConsumer::decodeAbility() {
  const uint32_t hevc = ZyCVideoDecoderSupervisor::supportsHevc() ? 1 : 0;
  return 1u | (hevc << 8) | (1u << 16);
}

void ZyCVideoConsumer::setup() {
  queue_->assertInQueue();
  glContext_ = ZyCGlContextFactory::createContextWithQueue(queue_);
  setupStreamLine();
}

void ZyCVideoConsumer::setupStreamLine() {
  queue_->assertInQueue();
  std::shared_ptr<ZyIVideoBindable> tail = supervisor_;
  if (decoder_) {
    tail = tail->bindTo(decoder_);
    tail = tail->bindTo(decodeReport_);
    if (!paused_.load()) {
      tail = tail->bindTo(streamSnapshot_);
      tail = tail->bindTo(localRenderer_);
      tail = tail->bindTo(customRenderer_);
      tail = tail->bindTo(renderReport_);
    }
  }
  tail->bindTo(resultHandler_);
}

void ZyCVideoConsumer::createDecoder() {
  queue_->assertInQueue();
  const bool hardware = supervisor_->usesHardware();
  const int codec = supervisor_->videoCodec();
  decoder_ = ZyCVideoDecoderFactory::decoderWithHardware(
      hardware, codec == video::kVideoCodecH265, decodeQueue_, decodeConfig_);
  decoder_->setSupervisor(supervisor_);
  setupStreamLine();
  const uint64_t property =
      (hardware ? 1u : 0u) |
      (static_cast<uint64_t>(static_cast<uint32_t>(codec)) << 32);
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate())
    d->videoConsumerOnDecoderTypeChanged(this, property);
}

void ZyCVideoConsumer::decodeSupervisorOnNotifyRecreate(
    ZyCVideoDecoderSupervisor* supervisor) {
  std::shared_ptr<ZyCVideoConsumer> self = shared_from_this();
  queue_->runSync([self] { self->createDecoder(); });
}

void ZyCVideoConsumer::onDecodeFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirst) {
  supervisor_->notifyDecodedFrame(frame);
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate()) {
    d->videoConsumerOnDecodeVideoFrame(
        this, frame, supervisor_->cachedFrameCount(), isFirst);
  }
}

void ZyCVideoConsumer::onRenderFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirst) {
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate())
    d->videoConsumerOnRenderVideoFrame(this, frame, isFirst);
}

void ZyCVideoConsumer::onRenderFirstFrameInView(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate())
    d->videoConsumerOnRenderFirstFrameInView(this, frame);
}

void ZyCVideoConsumer::resultHandlerOnError(ZyCVideoResultHandler* handler,
                                            const ZyCErrorRef& error) {
  if (std::shared_ptr<ZyIVideoConsumerDelegate> d = delegate())
    d->videoConsumerOnError(this, error);
}

void ZyCVideoConsumer::resultHandlerDidProcessVideoFrame(
    ZyCVideoResultHandler* handler,
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (frame)
    currentRenderTimestamp_.store(frame->pts());
}

void ZyCVideoConsumer::observeAppState() {
  ZyCAppStateMonitor::start();
  std::weak_ptr<ZyCVideoConsumer> self = weak_from_this();
  appStateObserver_ =
      zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
          ZyCApplicationWillResignActive, nullptr,
          [self](const zy_shim::NSNotification&) {
            if (std::shared_ptr<ZyCVideoConsumer> consumer = self.lock())
              consumer->onAppWillResignActive();
          });
}

void ZyCVideoConsumer::onAppWillResignActive() {
  if (enablesBackgroundDecoding_.load())
    return;
  std::shared_ptr<ZyCVideoConsumer> self = shared_from_this();
  queue_->runSync([self] {
    auto inactive = [self] {
      if (std::shared_ptr<ZyIVideoConsumerDelegate> d = self->delegate())
        d->videoConsumerOnAppBecomeInactive(self.get(), true);
    };
    if (self->decoder_)
      self->decoder_->resetDecoderOnComplete(inactive);
    else
      inactive();
    if (self->localRenderer_)
      self->localRenderer_->clearRenderTask();
  });
}

void ZyCVideoConsumer::flush() {
  queue_->runSync([] {});
  decodeQueue_->runSync([] {});
  queue_->runSync([] {});
}

}  // namespace mavel
