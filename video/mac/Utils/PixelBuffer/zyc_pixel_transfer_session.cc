#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session.h"

#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session_metal_impl.h"

namespace mavel {

std::shared_ptr<ZyCPixelTransferSession>
ZyCPixelTransferSessionFactory::createSession() {
  return ZyCPixelTransferSessionMetalImpl::create();
}

std::shared_ptr<ZyCPixelTransferSession>
ZyCPixelTransferSessionFactory::sharedSession() {
  // Made once; a failure stays a failure, and callers convert on the CPU.
  static std::shared_ptr<ZyCPixelTransferSession>* shared =
      new std::shared_ptr<ZyCPixelTransferSession>(createSession());
  return *shared;
}

}  // namespace mavel
