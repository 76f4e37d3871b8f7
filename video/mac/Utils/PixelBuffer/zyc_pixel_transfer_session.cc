#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session.h"

namespace mavel {

std::shared_ptr<ZyCPixelTransferSession>
ZyCPixelTransferSessionFactory::sharedSession() {
  // No GPU session in this build: BGRA to YUV runs on the CPU.
  return nullptr;
}

}  // namespace mavel
