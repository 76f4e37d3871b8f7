// ZyCMetalVideoRenderer: a local renderer that draws through Metal into a
// ZyCMTKView placed in the app's view. It takes chain frames or engine
// pixel frames, keeps at most two pixel-buffer draws in flight on the GPU,
// and drops an engine frame when the main thread has not finished setting
// up the view within about 10 ms. It has no focus mark, point conversion,
// render rectangle or background colour; its G-sensor slot stays empty, so
// rotation after creation, the G-sensor mode and the home orientation have
// no effect.
//
// Made with a shared_ptr. Frames and setters arrive on the owner's queue;
// drawing runs on the thread that asks the view to display (that queue);
// view creation, removal, content mode and snapshots run on the main
// queue.
#ifndef VIDEO_MAC_RENDER_ZYC_METAL_VIDEO_RENDERER_H_
#define VIDEO_MAC_RENDER_ZYC_METAL_VIDEO_RENDERER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <semaphore>

#include "base/synchronization/lock.h"
#include "video/common/native_pixel_frame.h"
#include "video/common/pixel_texture_frame.h"
#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Render/zyc_video_renderer_interface.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"
#include "video/mac/graphics/metal/zyc_metal_renderer.h"
#include "video/mac/graphics/metal/zyc_mtk_view.h"

namespace mavel {

// The pixel texture frame of an engine frame of buffer type 5: a Metal
// texture.
class ZyCMetalPixelTextureFrame : public video::PixelTextureFrame {
 public:
  explicit ZyCMetalPixelTextureFrame(
      std::shared_ptr<zy_shim::MTLTexture> texture);
  ~ZyCMetalPixelTextureFrame() override;
  int32_t GetType() const override { return 3; }
  std::shared_ptr<video::GraphicsContext> GetGraphicsContext() const override {
    return nullptr;
  }
  int32_t GetId() const override { return -1; }
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  int32_t GetBufferType() const override {
    return video::kBufferTypeTextureMetal;
  }
  int32_t GetPixelFormat() const override { return video::kPixelFormatBGRA; }
  const std::shared_ptr<zy_shim::MTLTexture>& texture() const {
    return texture_;
  }

 private:
  const std::shared_ptr<zy_shim::MTLTexture> texture_;
};

class ZyCMetalVideoRenderer : public ZyCVideoBindableObject,
                              public ZyILocalVideoRenderer,
                              public ZyCMTKViewDelegate {
 public:
  static bool isMetalAvailable();
  // `context` none makes a new Metal context; `view` may be none.
  static std::shared_ptr<ZyCMetalVideoRenderer> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCMetalContext> context,
      std::shared_ptr<ZyCVideoRenderConfig> config,
      std::shared_ptr<zy_shim::UIView> view);
  ZyCMetalVideoRenderer(const ZyCMetalVideoRenderer&) = delete;
  ZyCMetalVideoRenderer& operator=(const ZyCMetalVideoRenderer&) = delete;
  ~ZyCMetalVideoRenderer() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  // Drawn or not (an unsupported buffer type, or a view still being set
  // up after about 10 ms).
  bool processNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame);

  // ZyCMTKViewDelegate.
  void drawInZyCMTKView(ZyCMTKView* view) override;

  // ZyIVideoRenderer.
  void setMirrorMode(uint64_t mirrorMode) override;
  void setRotation(uint64_t rotation) override {}
  void setFillMode(uint64_t fillMode) override;
  void setBackgroundColor(uint32_t color) override {}
  void setGSensorMode(uint64_t mode, int32_t homeOrientation) override {}

  // ZyILocalVideoRenderer.
  void start() override {}
  void stop(bool clear) override;
  void clearRenderTask() override {}
  void clearScreen() override;
  void snapshotOnComplete(SnapshotBlock onComplete) override;
  std::optional<zy_shim::CGPoint> convertPointToVideoFrame(
      zy_shim::CGPoint point,
      bool isFrontCamera) override {
    return std::nullopt;
  }
  void showFocusViewAtPoint(zy_shim::CGPoint point) override {}
  zy_shim::CGRect renderRect() override { return zy_shim::CGRect(); }
  std::shared_ptr<ZyILocalVideoRendererDelegate> rendererDelegate()
      const override;
  void setRendererDelegate(
      std::weak_ptr<ZyILocalVideoRendererDelegate> delegate) override;
  std::shared_ptr<zy_shim::UIView> superView() const override;
  std::shared_ptr<ZyCGSensor> gSensor() const override { return nullptr; }

  void updateRenderView(std::shared_ptr<zy_shim::UIView> view);
  void updateMetalDrawableSize();
  bool waitMainThreadTaskFinishIfNeed();

  std::shared_ptr<ZyCMTKView> renderView() const;
  ZyCVideoFrameCoords* frameCoords() { return renderCoords_.frameCoords(); }
  int mainThreadTaskCount() const { return mainThreadTaskCount_.load(); }
  // The drawable of the last draw, for tools and tests that read it.
  std::shared_ptr<zy_shim::CAMetalDrawable> lastDrawable() const;

  // The view's content mode for a fill mode: 2 scale to fill, 1 aspect
  // fit, others aspect fill.
  static zy_shim::UIViewContentMode contentModeOfFillMode(uint64_t fillMode);

 private:
  ZyCMetalVideoRenderer(std::shared_ptr<ZyCDispatchQueue> queue,
                        std::shared_ptr<ZyCMetalContext> context,
                        std::shared_ptr<ZyCVideoRenderConfig> config);
  void applyRenderMetaData(const video::PixelFrameMetaData* meta);
  void display();

  // Taken by the frame thread and the drawing thread (the same queue).
  std::shared_ptr<zy_shim::MTLTexture> rgbTexture_;
  std::atomic<int32_t> mainThreadTaskCount_{0};
  // Held until the GPU finished drawing it; guarded by pbLock_ (released
  // from the command buffer's completion).
  mutable mav_base::Lock pbLock_;
  std::shared_ptr<video::NativePixelFrame> pbFrame_;
  std::counting_semaphore<2> inflateSemaphore_{2};
  bool requestClearView_ = false;
  mutable mav_base::Lock delegateLock_;
  std::weak_ptr<ZyILocalVideoRendererDelegate> rendererDelegate_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCMetalContext> mtlContext_;
  const std::shared_ptr<ZyCVideoRenderConfig> config_;
  ZyCMetalRenderer render_;
  ZyCMetalRenderTargetView renderTarget_;
  ZyCRenderFrameCoords renderCoords_;
  // Set on the main queue, read on the frame queue; guarded by viewLock_.
  mutable mav_base::Lock viewLock_;
  std::weak_ptr<zy_shim::UIView> superView_;
  std::shared_ptr<ZyCMTKView> renderView_;
  std::shared_ptr<zy_shim::CAMetalDrawable> lastDrawable_;
  uint64_t fillMode_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_METAL_VIDEO_RENDERER_H_
