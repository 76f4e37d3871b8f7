// VideoDataClient: the app's receiver of raw video: frames to preprocess
// before encoding and frames to render itself. One is registered with the
// pipeline (held weakly); the video streams call it directly on the video
// thread that has the frame.
#ifndef SDK_VEXA_VIDEO_DATA_CLIENT_H_
#define SDK_VEXA_VIDEO_DATA_CLIENT_H_

#include <memory>
#include <string>

#include "sdk/vexa/internal/vexa_api_types.h"
#include "video/common/native_pixel_frame.h"

namespace mavel {
namespace vexa {

class VideoDataClient {
 public:
  // The frame to encode instead of `source`; empty when the client made
  // none.
  virtual std::shared_ptr<video::NativePixelFrame> OnPreprocessVideoFrame(
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> source,
      std::shared_ptr<video::NativePixelFrame> destination) = 0;
  virtual void OnGLContextCreated() {}
  virtual void OnGLContextDestroy() = 0;
  // A local (empty user id) or remote frame for the app to draw.
  virtual void OnRenderVideoFrame(
      const std::string& user_id,
      internal::VexaVideoStreamType type,
      std::shared_ptr<video::NativePixelFrame> frame) = 0;
  virtual ~VideoDataClient() = default;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_VIDEO_DATA_CLIENT_H_
