// ZyCVideoStreamSnapshot: a pass-through stage that turns the next frame
// into an image for whoever asked for a snapshot. Every pending request is
// answered once, on the main queue in the order asked: with the image of
// the next frame that passes, or with none after a time-out (one second).
//
// Owned by its chain. Requests and answers are handled on the stage's own
// serial queue; the pending count is atomic, so frames skip the queue hop
// while nobody waits. With requests pending the chain continues on that
// queue.
#ifndef VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_STREAM_SNAPSHOT_H_
#define VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_STREAM_SNAPSHOT_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCVideoStreamSnapshot : public ZyCVideoBindableObject {
 public:
  using Request = std::function<void(std::shared_ptr<zy_shim::UIImage>)>;
  static constexpr int64_t kTimeoutMs = 1000;

  explicit ZyCVideoStreamSnapshot(std::shared_ptr<ZyCDispatchQueue> queue);
  ~ZyCVideoStreamSnapshot() override;

  void addSnapshotBlocks(Request request);
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  std::shared_ptr<ZyIGlContext> glContext() const { return glContext_; }
  // Set by the owner before texture frames can be snapshotted.
  void setGlContext(std::shared_ptr<ZyIGlContext> context) {
    glContext_ = std::move(context);
  }
  uint32_t snapshotBlocksCount() const { return snapshotBlocksCount_.load(); }
  // Tests: a shorter time-out.
  void setTimeoutMsForTesting(int64_t ms) { timeoutMs_ = ms; }

 private:
  struct Pending {
    uint64_t id;
    Request request;
  };
  void callbackSnapshotIfNeeded(zy_shim::CVPixelBufferRef pixelBuffer);
  void callbackSnapshotWithImage(std::shared_ptr<zy_shim::UIImage> image);
  void callbackNilOnTimeout(uint64_t id);

  std::atomic<uint32_t> snapshotBlocksCount_{0};
  std::shared_ptr<ZyIGlContext> glContext_;
  std::shared_ptr<ZyCDispatchQueue> queue_;
  std::vector<Pending> snapshotBlocks_;  // on queue_
  uint64_t nextId_ = 0;                  // on queue_
  int64_t timeoutMs_ = kTimeoutMs;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_NODE_ZYC_VIDEO_STREAM_SNAPSHOT_H_
