// ZyCViewVideoRenderer: the local renderer of every video owner. It draws
// the frames at the end of a frame chain with OpenGL ES into a render view
// (ZyCiOSVideoRenderView) embedded in the app's view, with the fill mode,
// rotation and mirroring of the render config; keeps at most four frames
// waiting (a fifth discards them); draws pixel-buffer frames at most 120
// times a second; and serves snapshots, the video rectangle and
// tap-to-focus. A frame it does not draw for those limits is not passed
// on either.
//
// Made by the owner (one per app view) with a shared_ptr. Frames, setters,
// size changes and the geometry operations run on the owner's queue, which
// is also its GL context's queue (the drawing state is shared between the
// two without a lock); view work runs on the main queue. The delegates are
// held weakly.
#ifndef VIDEO_MAC_RENDER_ZYC_VIEW_VIDEO_RENDERER_H_
#define VIDEO_MAC_RENDER_ZYC_VIEW_VIDEO_RENDERER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>

#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "video/mac/Render/zyc_ios_video_render_view.h"
#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Render/zyc_video_renderer_interface.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCViewVideoRenderer : public ZyCVideoBindableObject,
                             public ZyILocalVideoRenderer,
                             public ZyIVideoRenderViewDelegate,
                             public ZyCGSensorDelegate {
 public:
  // The rate gate's period: 120 pixel-buffer draws a second at most.
  static constexpr double kDrawInterval = 1.0 / 120;

  // initWithQueue:context:config:view: (`view` may be none). `clock`
  // drives the rate gate (the process clock when null) and must outlive
  // the renderer.
  static std::shared_ptr<ZyCViewVideoRenderer> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context,
      std::shared_ptr<ZyCVideoRenderConfig> config,
      std::shared_ptr<zy_shim::UIView> view,
      const mav_base::TickClock* clock = nullptr);
  ZyCViewVideoRenderer(const ZyCViewVideoRenderer&) = delete;
  ZyCViewVideoRenderer& operator=(const ZyCViewVideoRenderer&) = delete;
  ~ZyCViewVideoRenderer() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  // ZyIVideoRenderer.
  void setMirrorMode(uint64_t mirrorMode) override;
  void setRotation(uint64_t rotation) override;
  void setFillMode(uint64_t fillMode) override;
  void setBackgroundColor(uint32_t color) override;
  void setGSensorMode(uint64_t mode, int32_t homeOrientation) override;

  // ZyILocalVideoRenderer.
  void start() override;
  void stop(bool clear) override;
  void clearRenderTask() override;
  void clearScreen() override;
  void snapshotOnComplete(SnapshotBlock onComplete) override;
  std::optional<zy_shim::CGPoint> convertPointToVideoFrame(
      zy_shim::CGPoint point,
      bool isFrontCamera) override;
  void showFocusViewAtPoint(zy_shim::CGPoint point) override;
  zy_shim::CGRect renderRect() override;
  std::shared_ptr<ZyILocalVideoRendererDelegate> rendererDelegate()
      const override;
  void setRendererDelegate(
      std::weak_ptr<ZyILocalVideoRendererDelegate> delegate) override;
  std::shared_ptr<zy_shim::UIView> superView() const override {
    return superView_.lock();
  }
  std::shared_ptr<ZyCGSensor> gSensor() const override { return gSensor_; }

  // ZyIVideoRenderViewDelegate.
  void renderViewOnSizeChange(ZyIVideoRenderViewInterface* view,
                              zy_shim::CGSize size) override;
  void renderViewOnTouchPoint(ZyIVideoRenderViewInterface* view,
                              zy_shim::CGPoint point) override;
  void renderViewOnPinchScale(ZyIVideoRenderViewInterface* view,
                              double scale) override;

  // ZyCGSensorDelegate (on the queue).
  void gSensorOnChangeRenderRotation(ZyCGSensor* sensor,
                                     uint64_t rotation,
                                     bool isViewInLandscape) override;

  // The steps of drawing, on the queue / as GL commands.
  void drawVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                      Completion onComplete);
  void drawTexture(const std::shared_ptr<ZyCVideoFrame>& frame);
  void drawPixelBuffer(const std::shared_ptr<ZyCVideoFrame>& frame);
  void applyConfigs();
  bool createGlObjectsIfNeeded();
  void updateFrameCoordWithMetaData(const video::RenderMetaData& render);

  // The render view once the main queue made it; none before or without
  // an app view.
  std::shared_ptr<ZyIVideoRenderViewInterface> renderView() const;
  const std::shared_ptr<ZyCVideoFrameCoords>& frameCoords() const {
    return frameCoords_;
  }
  const std::shared_ptr<ZyCFramebufferDrawer>& drawer() const {
    return drawer_;
  }
  // Frames discarded from the backlog, and pixel-buffer frames the rate
  // gate refused, since creation (for statistics and tools).
  int64_t framesDroppedFromBacklog() const {
    return droppedBacklogShared_->load();
  }
  int64_t framesDroppedByRate() const { return droppedRate_.load(); }

 private:
  ZyCViewVideoRenderer(std::shared_ptr<ZyCDispatchQueue> queue,
                       std::shared_ptr<ZyIGlContext> context,
                       std::shared_ptr<ZyCVideoRenderConfig> config,
                       std::shared_ptr<zy_shim::UIView> view,
                       const mav_base::TickClock* clock);
  void setUp();
  std::weak_ptr<ZyCViewVideoRenderer> weakSelf();
  // Runs on the queue: at once when on it, else posted.
  void onQueue(std::function<void(ZyCViewVideoRenderer*)> task);
  // The view's UIView side, for main-queue work.
  std::shared_ptr<zy_shim::UIView> renderUIView() const;
  // (iw, ih, vw, vh); empty when any is 0.
  bool geometry(double* iw, double* ih, double* vw, double* vh, double* s);

  mutable mav_base::Lock delegateLock_;
  std::weak_ptr<ZyILocalVideoRendererDelegate> rendererDelegate_;  // Lock.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyIGlContext> context_;
  const std::shared_ptr<ZyIGlContext> refContext_;
  const std::shared_ptr<ZyCVideoRenderConfig> config_;
  const std::weak_ptr<zy_shim::UIView> superView_;
  // Set on the main queue, read on the queue.
  mutable mav_base::Lock viewLock_;
  std::shared_ptr<zy_shim::UIView> renderView_;  // Guarded by viewLock_.
  const std::shared_ptr<ZyCVideoFrameCoords> frameCoords_;
  std::shared_ptr<ZyCFramebufferDrawer> drawer_;
  std::shared_ptr<ZyCGSensor> gSensor_;
  ZyCCoalescingOperation drawOperation_;
  const std::shared_ptr<ZyCDroppableDispatcher> dispatcher_;
  std::shared_ptr<ZyCVideoFrame> lastFrame_;
  // Shared with the dispatcher's rule, which may run on any thread.
  const std::shared_ptr<std::atomic<int64_t>> droppedBacklogShared_ =
      std::make_shared<std::atomic<int64_t>>(0);
  std::atomic<int64_t> droppedRate_{0};
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_VIEW_VIDEO_RENDERER_H_
