// ZyCiOSVideoRenderView: the view the GL view renderer draws into, embedded
// in the app's view and filling it. Its layer is an EAGL layer whose render
// buffer the renderer's GL context draws into; a tap on it reports the
// point, a pinch the scale change since the previous report, and a tap-to-
// focus mark (ZyCCameraFocusSquareView) can be shown on it.
//
// Made by the render-view factory for the renderer. View work (embedding,
// layout, gestures, focus mark, snapshots) runs on the main thread; GL work
// (prepareToRender, render, the GL objects) and the background colour
// belong to the render queue, with the context current. Layout waits for
// the render queue. The delegate is held weakly.
#ifndef VIDEO_MAC_RENDER_ZYC_IOS_VIDEO_RENDER_VIEW_H_
#define VIDEO_MAC_RENDER_ZYC_IOS_VIDEO_RENDER_VIEW_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/synchronization/lock.h"
#include "shims/opengles/eagl_layer.h"
#include "shims/opengles/gles.h"
#include "shims/uikit/ui_controls.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyIVideoRenderViewInterface;

// All optional; called on the render queue (size) or the main thread
// (touch, pinch).
class ZyIVideoRenderViewDelegate {
 public:
  virtual ~ZyIVideoRenderViewDelegate() = default;
  virtual void renderViewOnSizeChange(ZyIVideoRenderViewInterface* view,
                                      zy_shim::CGSize size) {}
  virtual void renderViewOnTouchPoint(ZyIVideoRenderViewInterface* view,
                                      zy_shim::CGPoint point) {}
  virtual void renderViewOnPinchScale(ZyIVideoRenderViewInterface* view,
                                      double scale) {}
};

class ZyIVideoRenderViewInterface {
 public:
  using SnapshotBlock =
      std::function<void(std::shared_ptr<zy_shim::UIImage> image)>;

  virtual ~ZyIVideoRenderViewInterface() = default;
  // Main thread: fills `view` (none gives a zero frame) from behind.
  virtual void embedViewIn(const std::shared_ptr<zy_shim::UIView>& view) = 0;
  virtual void setBackgroundColorNumber(std::optional<uint32_t> color) = 0;
  // Render queue, context current: binds the view's buffers and clears
  // them to the background; false when there is nothing to draw into.
  virtual bool prepareToRender() = 0;
  // Render queue, context current: shows what was drawn.
  virtual void render() = 0;
  // What the view shows of an image of `imageSize`: for fill mode 0 the
  // whole view, else exactly the fitted image. The block runs on the main
  // thread.
  virtual void snapshotWithImageSize(zy_shim::CGSize imageSize,
                                     uint64_t fillMode,
                                     uint64_t rotation,
                                     SnapshotBlock onComplete) = 0;
  virtual void showFocusViewAtPoint(zy_shim::CGPoint point) = 0;
  virtual std::shared_ptr<ZyIVideoRenderViewDelegate> renderDelegate()
      const = 0;
  virtual void setRenderDelegate(
      std::weak_ptr<ZyIVideoRenderViewDelegate> delegate) = 0;
  // Render queue: the last laid-out size in points.
  virtual zy_shim::CGSize viewSize() const = 0;
};

// The tap-to-focus mark: an orange square with four inward ticks that
// shrinks and fades after each tap. Main thread.
class ZyCCameraFocusSquareView : public zy_shim::UIView {
 public:
  struct Animation {
    std::string keyPath;
    double from = 0;
    double to = 0;
    double beginTime = 0;
    double duration = 0;
  };
  struct AnimationGroup {
    std::string key;
    Animation scale;
    Animation opacity;
    double duration = 0;
    bool removedOnCompletion = true;
    bool fillForwards = false;
  };
  struct Line {
    zy_shim::CGPoint from;
    zy_shim::CGPoint to;
  };

  // 150 x 150 points, clear, orange border of 1, alpha 0, scaling 0.5.
  static std::shared_ptr<ZyCCameraFocusSquareView> defaultFocusSquareView();

  explicit ZyCCameraFocusSquareView(zy_shim::CGRect frame);
  const char* ClassName() const override { return "ZyCCameraFocusSquareView"; }
  std::string DescribeSelf() const override;

  // Centres the mark on `point`, shows it, and starts the zoom and fade.
  void updatePoint(zy_shim::CGPoint point);
  // The four ticks of the shape layer, in the view's points.
  std::vector<Line> tickMarks() const;

  double scalingFactor() const { return scalingFactor_; }
  void setScalingFactor(double f) { scalingFactor_ = f; }
  const std::optional<AnimationGroup>& animation() const { return animation_; }

 private:
  double scalingFactor_ = 0.5;
  std::optional<AnimationGroup> animation_;
};

class ZyCiOSVideoRenderView : public zy_shim::UIView,
                              public ZyIVideoRenderViewInterface {
 public:
  // initWithQueue:context: a zero frame, recognisers attached.
  static std::shared_ptr<ZyCiOSVideoRenderView> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context);
  // Installs this view as what the render-view factory makes.
  static void registerWithFactory();

  ZyCiOSVideoRenderView(std::shared_ptr<ZyCDispatchQueue> queue,
                        std::shared_ptr<ZyIGlContext> context);
  ~ZyCiOSVideoRenderView() override;

  const char* ClassName() const override { return "ZyCiOSVideoRenderView"; }
  void setFrame(zy_shim::CGRect frame) override;
  void layoutSubviews() override;

  void embedViewIn(const std::shared_ptr<zy_shim::UIView>& view) override;
  void setBackgroundColorNumber(std::optional<uint32_t> color) override;
  bool prepareToRender() override;
  void render() override;
  void snapshotWithImageSize(zy_shim::CGSize imageSize,
                             uint64_t fillMode,
                             uint64_t rotation,
                             SnapshotBlock onComplete) override;
  void showFocusViewAtPoint(zy_shim::CGPoint point) override;
  std::shared_ptr<ZyIVideoRenderViewDelegate> renderDelegate() const override;
  void setRenderDelegate(
      std::weak_ptr<ZyIVideoRenderViewDelegate> delegate) override;
  zy_shim::CGSize viewSize() const override { return viewSize_; }

  // Render queue, context current: remakes the buffers after a size
  // change; true when both exist.
  bool createGlObjectsIfNeeded();

  const std::shared_ptr<zy_shim::CAEAGLLayer>& eaglLayer() const {
    return eaglLayer_;
  }
  const std::shared_ptr<ZyCCameraFocusSquareView>& focusSquareView() const {
    return focusSquareView_;
  }
  const std::shared_ptr<zy_shim::UITapGestureRecognizer>& tapRecognizer()
      const {
    return tap_;
  }
  const std::shared_ptr<zy_shim::UIPinchGestureRecognizer>& pinchRecognizer()
      const {
    return pinch_;
  }

 private:
  void onTap(zy_shim::UIGestureRecognizer* recognizer);
  void onPinch(zy_shim::UIGestureRecognizer* recognizer);
  void deleteGlObjects();

  // Render queue.
  bool isGlObjectsInvalid_ = false;
  GLuint frameBuffer_ = 0;
  GLuint renderBuffer_ = 0;
  mutable mav_base::Lock delegateLock_;
  std::weak_ptr<ZyIVideoRenderViewDelegate> renderDelegate_;  // delegateLock_.
  const std::shared_ptr<ZyIGlContext> context_;
  const std::shared_ptr<ZyCDispatchQueue> renderQueue_;
  const std::shared_ptr<zy_shim::CAEAGLLayer> eaglLayer_;
  // Main thread.
  std::shared_ptr<ZyCCameraFocusSquareView> focusSquareView_;
  std::shared_ptr<zy_shim::UITapGestureRecognizer> tap_;
  std::shared_ptr<zy_shim::UIPinchGestureRecognizer> pinch_;
  // Render queue.
  std::optional<uint32_t> backColor_;
  zy_shim::CGSize viewSize_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_IOS_VIDEO_RENDER_VIEW_H_
