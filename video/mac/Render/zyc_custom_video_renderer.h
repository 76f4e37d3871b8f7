// ZyCCustomVideoRenderer: hands every frame at the end of a frame chain to
// the app in the pixel format and buffer type the render config asks for,
// rotated and mirrored as configured and optionally scaled to the config's
// output size. Frames that already match (a pixel buffer of the wanted
// format, no rotation, no forced mirroring) go to the app as they are; the
// others are drawn on the GPU while the app is active and converted on the
// CPU otherwise. The completion always gets the incoming frame, also when
// no frame could be made for the app (then the app gets none).
//
// Made by the owner with a shared_ptr, on the owner's queue, where frames
// and setters arrive; the GPU work runs on the GL context's queue and the
// CPU work in its background handler, so the delegate (held weakly) is
// called from either.
#ifndef VIDEO_MAC_RENDER_ZYC_CUSTOM_VIDEO_RENDERER_H_
#define VIDEO_MAC_RENDER_ZYC_CUSTOM_VIDEO_RENDERER_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Render/zyc_video_renderer_interface.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"
#include "video/mac/graphics/gl/zyc_rgb_to_yuv_filter.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

class ZyCCustomVideoRenderer : public ZyCVideoBindableObject,
                               public ZyIVideoRenderer {
 public:
  static std::shared_ptr<ZyCCustomVideoRenderer> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context,
      std::shared_ptr<ZyCVideoRenderConfig> config,
      std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate);
  ZyCCustomVideoRenderer(const ZyCCustomVideoRenderer&) = delete;
  ZyCCustomVideoRenderer& operator=(const ZyCCustomVideoRenderer&) = delete;
  ~ZyCCustomVideoRenderer() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  // ZyIVideoRenderer: mirror and rotation go to the coordinates on the
  // queue; the others do nothing here.
  void setMirrorMode(uint64_t mirrorMode) override;
  void setRotation(uint64_t rotation) override;
  void setFillMode(uint64_t fillMode) override {}
  void setBackgroundColor(uint32_t color) override {}
  void setGSensorMode(uint64_t mode, int32_t homeOrientation) override {}

  // The steps of the frame path.
  bool canSkipFrame(const std::shared_ptr<ZyCVideoFrame>& frame) const;
  void updateCoordsWithFrame(const std::shared_ptr<ZyCVideoFrame>& frame);
  void transformFrameUsingGPU(const std::shared_ptr<ZyCVideoFrame>& frame,
                              const Completion& onComplete);
  void transformFrameUsingCPU(const std::shared_ptr<ZyCVideoFrame>& frame,
                              const Completion& onComplete);
  std::shared_ptr<ZyCVideoFrame> dataFrameFromFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame) const;
  void callbackFrame(const std::shared_ptr<ZyCVideoFrame>& frame);
  bool createGlObjectsIfNeeded();

  const std::shared_ptr<ZyCVideoFrameCoords>& frameCoords() const {
    return frameCoords_;
  }
  const std::shared_ptr<ZyCRgbToYuvFilter>& rgbToYuvFilter() const {
    return rgbToYuvFilter_;
  }

 private:
  ZyCCustomVideoRenderer(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyIGlContext> context,
      std::shared_ptr<ZyCVideoRenderConfig> config,
      std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate);

  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoRenderConfig> config_;
  const std::weak_ptr<ZyCCustomVideoRendererDelegate> delegate_;
  // GL objects: made and used on the GL queue.
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer_;
  const std::shared_ptr<ZyIGlContext> context_;
  // Changed on the owner's queue and read on the GL queue, which is the
  // owner's queue for the owners that make this renderer.
  const std::shared_ptr<ZyCVideoFrameCoords> frameCoords_;
  std::shared_ptr<ZyCFramebufferDrawer> drawer_;
  std::shared_ptr<ZyCRgbToYuvFilter> rgbToYuvFilter_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_RENDER_ZYC_CUSTOM_VIDEO_RENDERER_H_
