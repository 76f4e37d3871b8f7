// NativePixelFrameFactoryMac: the platform's native pixel frame factory;
// it makes frames over byte blocks (copied), GL textures and pixel
// buffers (retained). No state; any thread.
#ifndef VIDEO_MAC_UTILS_FRAME_NATIVE_PIXEL_FRAME_FACTORY_MAC_H_
#define VIDEO_MAC_UTILS_FRAME_NATIVE_PIXEL_FRAME_FACTORY_MAC_H_

#include <memory>

#include "video/common/native_pixel_frame_factory.h"

namespace mavel {
namespace video {

class NativePixelFrameFactoryMac : public NativePixelFrameFactory {
 public:
  std::shared_ptr<NativePixelFrame> Create(
      const NativePixelFrameCreateParams& params) override;
  ~NativePixelFrameFactoryMac() override = default;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_NATIVE_PIXEL_FRAME_FACTORY_MAC_H_
