// NativePixelFrameFactory: the engine's maker of native frames from
// creation parameters; the platform supplies the one implementation
// (CreateNativePixelFrameFactory). Stateless; any thread.
#ifndef VIDEO_COMMON_NATIVE_PIXEL_FRAME_FACTORY_H_
#define VIDEO_COMMON_NATIVE_PIXEL_FRAME_FACTORY_H_

#include <memory>

#include "video/common/native_pixel_frame.h"

namespace mavel {
namespace video {

class NativePixelFrameFactory {
 public:
  // Empty when the parameters make no frame.
  virtual std::shared_ptr<NativePixelFrame> Create(
      const NativePixelFrameCreateParams& params) = 0;
  virtual ~NativePixelFrameFactory() = default;
};

// The platform's factory; one per custom-capture stream type and one per
// remote video stream.
std::unique_ptr<NativePixelFrameFactory> CreateNativePixelFrameFactory();
// A native frame from the parameters; empty when creation fails.
std::shared_ptr<NativePixelFrame> CreateNativePixelFrame(
    const NativePixelFrameCreateParams& params);
std::shared_ptr<NativePixelFrame> CreateNativePixelFrameImplV2(
    const NativePixelFrameCreateParams& params);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_NATIVE_PIXEL_FRAME_FACTORY_H_
