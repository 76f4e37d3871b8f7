// ZyCMTKView: a view backed by a Metal layer that asks its delegate to draw
// once per display request. The drawable is taken from the layer lazily,
// at most once per display, and dropped after it; the layer's drawable
// size follows the view's size in points times its scale factor, set at
// the next display after a change.
//
// Owned by the Metal video renderer; display runs on its caller's thread
// and calls the delegate there.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_MTK_VIEW_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_MTK_VIEW_H_

#include <memory>

#include "shims/metal/metal.h"
#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_view.h"

namespace mavel {

class ZyCMTKView;

class ZyCMTKViewDelegate {
 public:
  virtual ~ZyCMTKViewDelegate() = default;
  virtual void drawInZyCMTKView(ZyCMTKView* view) = 0;
};

class ZyCMTKView : public zy_shim::UIView {
 public:
  ZyCMTKView(zy_shim::CGRect frame, std::shared_ptr<zy_shim::MTLDevice> device);
  const char* ClassName() const override { return "ZyCMTKView"; }

  // The descriptor for the current drawable (colour attachment 0 cleared
  // to opaque black), or null when no drawable is available.
  const zy_shim::MTLRenderPassDescriptor* renderPassDescriptor();
  // Taken from the layer on first request within a display.
  std::shared_ptr<zy_shim::CAMetalDrawable> currentDrawable();
  void display();

  void setDrawableSize(zy_shim::CGSize size);
  zy_shim::CGSize drawableSize() const { return drawableSize_; }
  void setContentScaleFactor(double scale);
  double contentScaleFactor() const { return contentScaleFactor_; }
  void layoutSubviews() override;
  // Takes the screen's native scale as the content scale.
  void didMoveToWindow(double screenNativeScale);

  void setDelegate(std::weak_ptr<ZyCMTKViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<zy_shim::MTLDevice>& device() const { return device_; }
  zy_shim::CAMetalLayer& metalLayer() { return metalLayer_; }
  bool layerSizeDidUpdate() const { return layerSizeDidUpdate_; }
  void setLayerSizeDidUpdate(bool update) { layerSizeDidUpdate_ = update; }
  double scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(double scale) { scaleFactor_ = scale; }
  bool isOpaque() const { return opaque_; }

 private:
  bool layerSizeDidUpdate_ = false;
  std::shared_ptr<zy_shim::CAMetalDrawable> currentDrawable_;
  std::unique_ptr<zy_shim::MTLRenderPassDescriptor> renderPassDescriptor_;
  bool hasDescriptor_ = false;
  std::weak_ptr<ZyCMTKViewDelegate> delegate_;
  std::shared_ptr<zy_shim::MTLDevice> device_;
  zy_shim::CAMetalLayer metalLayer_;
  double scaleFactor_;
  zy_shim::CGSize drawableSize_;
  double contentScaleFactor_ = 1;
  bool opaque_ = true;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_MTK_VIEW_H_
