// ZyCVideoConsumer: the platform side of one play-side video pipeline. It
// takes encoded frames on the caller's thread, passes them through its
// chain (decoder supervisor, decoder, decode report, stream snapshot, the
// render stages, result handler) and tells its delegate what happens.
// Pictures are drawn into a view by the local renderer and handed to the
// app by the custom renderer; the result handler at the end moves the
// current render timestamp.
//
// Made by create() and owned through std::shared_ptr by the engine-side
// facade. Configuration and the chain live on the process-wide consumer
// queue, decoding on the pipeline's decode queue; deliverFrame and
// getWritableState run on the caller's thread. `running`, `paused`, the
// background flag and the render timestamp are atomics; the tag is
// guarded by a lock.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decode_report.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"
#include "video/mac/Render/zyc_custom_video_renderer.h"
#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Render/zyc_video_render_report.h"
#include "video/mac/Render/zyc_view_video_renderer.h"
#include "video/mac/Utils/Bindable/zyc_video_result_handler.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Node/zyc_video_stream_snapshot.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCVideoConsumer;

// Every event is optional; the defaults drop it.
class ZyIVideoConsumerDelegate {
 public:
  virtual ~ZyIVideoConsumerDelegate() = default;
  virtual void videoConsumerOnDecodeVideoFrame(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      size_t cacheCount,
      bool isFirst) {}
  // The DecoderProperty packed as type (low 32 bits) and codec (high).
  virtual void videoConsumerOnDecoderTypeChanged(ZyCVideoConsumer* consumer,
                                                 uint64_t property) {}
  virtual void videoConsumerDidDropVideoFrameInBackground(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
  virtual void videoConsumerOnRenderVideoFrame(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      bool isFirst) {}
  virtual void videoConsumerOnRenderFirstFrameInView(
      ZyCVideoConsumer* consumer,
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
  virtual void videoConsumerOnAppBecomeInactive(ZyCVideoConsumer* consumer,
                                                bool inactive) {}
  virtual void videoConsumerOnError(ZyCVideoConsumer* consumer,
                                    const ZyCErrorRef& error) {}
};

class ZyCVideoConsumer : public ZyIVideoDecodeSupervisorDelegate,
                         public ZyCVideoDecodeReportDelegate,
                         public ZyCVideoRenderReportDelegate,
                         public ZyCVideoResultHandlerDelegate,
                         public std::enable_shared_from_this<ZyCVideoConsumer> {
 public:
  using Completion = std::function<void()>;
  using SnapshotCompletion =
      std::function<void(std::shared_ptr<zy_shim::UIImage>)>;

  // init: builds the members and sets the chain up on the consumer queue.
  static std::shared_ptr<ZyCVideoConsumer> create();
  ~ZyCVideoConsumer() override;

  std::string tag() const;
  void setTag(const std::string& tag);
  void setDelegate(std::weak_ptr<ZyIVideoConsumerDelegate> delegate);

  void start();
  void stop(bool clear);
  void pause(Completion completion);
  void resume(Completion completion);
  void setDecoderStrategy(int strategy);
  void enableBackgroundDecoding(bool enable);
  void enableCustomDecoder(
      std::shared_ptr<ZyMavelDecoderFactoryInterface> factory);
  void setRealTime(bool realTime);
  // A view to draw into (none removes the local renderer).
  void setRenderView(std::shared_ptr<zy_shim::UIView> view);
  // Custom rendering to `delegate` in the given format and buffer kind
  // (the renderer's codes); no delegate turns it off.
  void setCustomRender(std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate,
                       uint64_t format,
                       uint64_t bufferType);
  void setFillMode(uint64_t mode);
  void setMirrorMode(uint64_t mode);
  void setRotation(uint64_t rotation);
  // 0xRRGGBBAA; the local renderer only.
  void setBackgroundColor(uint32_t color);
  // Source 0 the next decoded frame, 1 the view.
  void snapshotFromSource(int source, SnapshotCompletion completion);
  void deliverFrame(std::shared_ptr<ZyCVideoFrame> frame);
  bool getWritableState() const;
  uint64_t currentRenderTimestamp() const {
    return currentRenderTimestamp_.load();
  }
  bool running() const { return running_.load(); }
  bool paused() const { return paused_.load(); }

  // Reference-picture selection, HEVC, SVC: one byte each, low byte first.
  static uint32_t decodeAbility();

  // Stages' delegates.
  void decodeSupervisorOnNotifyRecreate(
      ZyCVideoDecoderSupervisor* supervisor) override;
  void onDecodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     bool isFirst) override;
  void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     bool isFirst) override;
  void onRenderFirstFrameInView(
      const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void resultHandlerOnError(ZyCVideoResultHandler* handler,
                            const ZyCErrorRef& error) override;
  void resultHandlerDidProcessVideoFrame(
      ZyCVideoResultHandler* handler,
      const std::shared_ptr<ZyCVideoFrame>& frame) override;

  // Tests: the pipeline's queues and stages.
  const std::shared_ptr<ZyCDispatchQueue>& decodeQueueForTesting() const {
    return decodeQueue_;
  }
  const std::shared_ptr<ZyCVideoDecoderSupervisor>& supervisorForTesting()
      const {
    return supervisor_;
  }
  // The decoder now; read on the consumer queue.
  std::shared_ptr<ZyIVideoDecoderInterface> decoderForTesting() const {
    return decoder_;
  }
  // The renderers now; read on the consumer queue.
  std::shared_ptr<ZyCViewVideoRenderer> localRendererForTesting() const {
    return localRenderer_;
  }
  std::shared_ptr<ZyCCustomVideoRenderer> customRendererForTesting() const {
    return customRenderer_;
  }
  const std::shared_ptr<ZyCVideoRenderConfig>& renderConfigForTesting() const {
    return renderConfig_;
  }
  // Waits until the consumer queue and then the decode queue ran what was
  // posted to them so far; called from neither queue.
  void flush();

 private:
  ZyCVideoConsumer();
  void init();
  void logApi(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::shared_ptr<ZyIVideoConsumerDelegate> delegate() const;
  void setup();
  void setupStreamLine();
  void createDecoder();
  void resetStats();
  void observeAppState();
  void onAppWillResignActive();

  std::atomic<bool> paused_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> enablesBackgroundDecoding_{false};
  mutable mav_base::Lock lock_;
  std::weak_ptr<ZyIVideoConsumerDelegate> delegate_;  // Guarded by lock_.
  std::string tag_;                                   // Guarded by lock_.
  std::atomic<uint64_t> currentRenderTimestamp_{0};
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> decodeQueue_;
  std::shared_ptr<ZyCVideoDecoderSupervisor> supervisor_;
  std::shared_ptr<ZyCVideoDecodeConfig> decodeConfig_;
  std::shared_ptr<ZyIVideoDecoderInterface> decoder_;  // On queue_.
  std::shared_ptr<ZyCVideoDecodeReport> decodeReport_;
  std::shared_ptr<ZyIGlContext> glContext_;                 // On queue_.
  std::shared_ptr<ZyCVideoRenderConfig> renderConfig_;      // On queue_.
  std::shared_ptr<ZyCViewVideoRenderer> localRenderer_;     // On queue_.
  std::shared_ptr<ZyCCustomVideoRenderer> customRenderer_;  // On queue_.
  std::shared_ptr<ZyCVideoRenderReport> renderReport_;
  std::shared_ptr<ZyCVideoStreamSnapshot> streamSnapshot_;  // On queue_.
  std::shared_ptr<ZyCVideoResultHandler> resultHandler_;
  ZyCCoalescingOperation inputLog_;  // Caller's thread.
  int64_t lastTicks_ = 0;            // Caller's thread.
  zy_shim::NSNotificationObserver appStateObserver_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_CONSUMER_H_
