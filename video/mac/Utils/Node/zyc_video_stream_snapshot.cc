#include "video/mac/Utils/Node/zyc_video_stream_snapshot.h"

#include <utility>

#include "video/mac/Utils/Frame/zyc_video_frame.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

ZyCVideoStreamSnapshot::ZyCVideoStreamSnapshot(
    std::shared_ptr<ZyCDispatchQueue> queue)
    : queue_(std::move(queue)) {}

ZyCVideoStreamSnapshot::~ZyCVideoStreamSnapshot() = default;

void ZyCVideoStreamSnapshot::addSnapshotBlocks(Request request) {
  if (!request)
    return;
  std::weak_ptr<ZyCVideoStreamSnapshot> weak =
      std::static_pointer_cast<ZyCVideoStreamSnapshot>(shared_from_this());
  const int64_t timeout = timeoutMs_;
  queue_->runOnQueueOrAsync([weak, timeout, request = std::move(request)] {
    std::shared_ptr<ZyCVideoStreamSnapshot> self = weak.lock();
    if (!self)
      return;
    const uint64_t id = self->nextId_++;
    self->snapshotBlocks_.push_back({id, request});
    self->snapshotBlocksCount_.fetch_add(1);
    self->queue_->runAsync(
        [weak, id] {
          if (std::shared_ptr<ZyCVideoStreamSnapshot> stage = weak.lock())
            stage->callbackNilOnTimeout(id);
        },
        timeout);
  });
}

void ZyCVideoStreamSnapshot::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (snapshotBlocksCount_.load() == 0 || !frame) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  std::weak_ptr<ZyCVideoStreamSnapshot> weak =
      std::static_pointer_cast<ZyCVideoStreamSnapshot>(shared_from_this());
  if (frame->type() == ZyEVideoFrameTypePixelBuffer) {
    queue_->runOnQueueOrAsync([weak, frame, onComplete] {
      if (std::shared_ptr<ZyCVideoStreamSnapshot> self = weak.lock())
        self->callbackSnapshotIfNeeded(frame->pixelBuffer());
      if (onComplete)
        onComplete(frame, nullptr);
    });
    return;
  }
  if (frame->type() == ZyEVideoFrameTypeTexture) {
    std::shared_ptr<ZyCGlFrameBuffer> frameBuffer =
        frame->textureData() ? frame->textureData()->frameBuffer() : nullptr;
    if (frameBuffer && frameBuffer->renderPixelBuffer()) {
      queue_->runOnQueueOrAsync([weak, frame, frameBuffer, onComplete] {
        if (std::shared_ptr<ZyCVideoStreamSnapshot> self = weak.lock())
          self->callbackSnapshotIfNeeded(frameBuffer->renderPixelBuffer());
        if (onComplete)
          onComplete(frame, nullptr);
      });
      return;
    }
    std::shared_ptr<ZyCDispatchQueue> queue = queue_;
    auto answer = [weak, queue, frame,
                   onComplete](std::shared_ptr<zy_shim::UIImage> image) {
      queue->runOnQueueOrAsync([weak, frame, onComplete, image] {
        if (std::shared_ptr<ZyCVideoStreamSnapshot> self = weak.lock())
          self->callbackSnapshotWithImage(image);
        if (onComplete)
          onComplete(frame, nullptr);
      });
    };
    if (!glContext_) {
      answer(nullptr);
      return;
    }
    glContext_->runGlCommands([frameBuffer, answer] {
      answer(frameBuffer ? frameBuffer->dumpImage() : nullptr);
    });
    return;
  }
  if (onComplete)
    onComplete(frame, nullptr);
}

void ZyCVideoStreamSnapshot::callbackSnapshotIfNeeded(
    zy_shim::CVPixelBufferRef pixelBuffer) {
  if (snapshotBlocksCount_.load() == 0)
    return;
  callbackSnapshotWithImage(ZyCVideoUtils::imageFromPixelBuffer(pixelBuffer));
}

void ZyCVideoStreamSnapshot::callbackSnapshotWithImage(
    std::shared_ptr<zy_shim::UIImage> image) {
  std::vector<Pending> pending;
  pending.swap(snapshotBlocks_);
  snapshotBlocksCount_.store(0);
  if (pending.empty())
    return;
  ZyCDispatchQueue::mainQueue()->forceAsync(
      [pending = std::move(pending), image] {
        for (const Pending& p : pending)
          p.request(image);
      });
}

void ZyCVideoStreamSnapshot::callbackNilOnTimeout(uint64_t id) {
  for (auto it = snapshotBlocks_.begin(); it != snapshotBlocks_.end(); ++it) {
    if (it->id != id)
      continue;
    Request request = std::move(it->request);
    snapshotBlocks_.erase(it);
    snapshotBlocksCount_.fetch_sub(1);
    ZyCDispatchQueue::mainQueue()->forceAsync(
        [request = std::move(request)] { request(nullptr); });
    return;
  }
}

}  // namespace mavel
