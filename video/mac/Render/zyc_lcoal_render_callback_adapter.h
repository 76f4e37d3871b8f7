// ZyCLcoalRenderCallbackAdapter: passes what a local renderer's view
// reports (size changes, taps, pinches) to an engine-side renderer client,
// in whole numbers. The client is held weakly; once it is gone the reports
// are dropped. Called on the local renderer's queue.
#ifndef VIDEO_MAC_RENDER_ZYC_LCOAL_RENDER_CALLBACK_ADAPTER_H_
#define VIDEO_MAC_RENDER_ZYC_LCOAL_RENDER_CALLBACK_ADAPTER_H_

#include <memory>

#include "video/common/video_renderer.h"
#include "video/mac/Render/zyc_video_renderer_interface.h"

namespace mavel {

class ZyCLcoalRenderCallbackAdapter : public ZyILocalVideoRendererDelegate {
 public:
  explicit ZyCLcoalRenderCallbackAdapter(
      std::weak_ptr<video::VideoRenderer::Client> client);

  void videoRendererOnSizeChange(ZyILocalVideoRenderer* renderer,
                                 zy_shim::CGSize size) override;
  // The point goes with the last reported view size.
  void videoRendererOnTouchPoint(ZyILocalVideoRenderer* renderer,
                                 zy_shim::CGPoint point) override;
  void videoRendererOnPinchScale(ZyILocalVideoRenderer* renderer,
                                 double scale) override;

  zy_shim::CGSize renderSize() const { return renderSize_; }

 private:
  const std::weak_ptr<video::VideoRenderer::Client> client_;
  zy_shim::CGSize renderSize_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_LCOAL_RENDER_CALLBACK_ADAPTER_H_
