// The protocols through which owners drive renderers and renderers report
// back. ZyIVideoRenderer is a frame-chain stage with the app's display
// settings; ZyILocalVideoRenderer draws into a view of the app. Setters may
// be called from any thread: each renderer moves the change onto its own
// queue (or the main queue for view changes).
//
// Delegate operations are optional: the defaults do nothing, which is what
// a delegate that does not implement them gets.
#ifndef VIDEO_MAC_RENDER_ZYC_VIDEO_RENDERER_INTERFACE_H_
#define VIDEO_MAC_RENDER_ZYC_VIDEO_RENDERER_INTERFACE_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable.h"

namespace mavel {

class ZyCGSensor;
class ZyCVideoFrame;
class ZyILocalVideoRenderer;

class ZyIVideoRenderer {
 public:
  virtual ~ZyIVideoRenderer() = default;
  virtual void setMirrorMode(uint64_t mirrorMode) = 0;
  virtual void setRotation(uint64_t rotation) = 0;
  virtual void setFillMode(uint64_t fillMode) = 0;
  virtual void setBackgroundColor(uint32_t color) = 0;
  virtual void setGSensorMode(uint64_t mode, int32_t homeOrientation) = 0;
};

class ZyILocalVideoRendererDelegate {
 public:
  virtual ~ZyILocalVideoRendererDelegate() = default;
  virtual void videoRendererOnSizeChange(ZyILocalVideoRenderer* renderer,
                                         zy_shim::CGSize size) {}
  virtual void videoRendererOnTouchPoint(ZyILocalVideoRenderer* renderer,
                                         zy_shim::CGPoint point) {}
  virtual void videoRendererOnPinchScale(ZyILocalVideoRenderer* renderer,
                                         double scale) {}
};

class ZyILocalVideoRenderer : public ZyIVideoRenderer {
 public:
  using SnapshotBlock =
      std::function<void(std::shared_ptr<zy_shim::UIImage> image)>;

  virtual void start() = 0;
  // With `clear`, clears the screen and hides the view; else nothing.
  virtual void stop(bool clear) = 0;
  // Finishes outstanding drawing; on the renderer's queue.
  virtual void clearRenderTask() = 0;
  virtual void clearScreen() = 0;
  virtual void snapshotOnComplete(SnapshotBlock onComplete) = 0;
  // The point in normalised camera-image coordinates, or none.
  virtual std::optional<zy_shim::CGPoint> convertPointToVideoFrame(
      zy_shim::CGPoint point,
      bool isFrontCamera) = 0;
  virtual void showFocusViewAtPoint(zy_shim::CGPoint point) = 0;
  virtual zy_shim::CGRect renderRect() = 0;
  virtual std::shared_ptr<ZyILocalVideoRendererDelegate> rendererDelegate()
      const = 0;
  virtual void setRendererDelegate(
      std::weak_ptr<ZyILocalVideoRendererDelegate> delegate) = 0;
  virtual std::shared_ptr<zy_shim::UIView> superView() const = 0;
  virtual std::shared_ptr<ZyCGSensor> gSensor() const = 0;
};

// Called on the custom renderer's queue or its background handler.
class ZyCCustomVideoRendererDelegate {
 public:
  virtual ~ZyCCustomVideoRendererDelegate() = default;
  virtual void onCustomRenderVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
};

class ZyCVideoRenderReportDelegate {
 public:
  virtual ~ZyCVideoRenderReportDelegate() = default;
  virtual void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                             bool isFirst) = 0;
  virtual void onRenderFirstFrameInView(
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_VIDEO_RENDERER_INTERFACE_H_
