// VideoRenderer::Client: what the engine side hears from a local renderer's
// view: taps with the view size, pinches and view size changes. Called on
// the renderer's queue.
#ifndef VIDEO_COMMON_VIDEO_RENDERER_H_
#define VIDEO_COMMON_VIDEO_RENDERER_H_

#include <stdint.h>

namespace mavel {
namespace video {

class VideoRenderer {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnTouchPoint(int32_t x,
                              int32_t y,
                              int32_t viewWidth,
                              int32_t viewHeight) = 0;
    virtual void OnPinchScale(float scale) = 0;
    // The first frame drawn into the view.
    virtual void OnFirstFrameRendered() {}
    virtual void OnSizeChange(int32_t width, int32_t height) = 0;
  };
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_RENDERER_H_
