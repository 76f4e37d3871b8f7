#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"

#include <utility>

#include "base/synchronization/lock.h"
#include "video/mac/Encode/zyc_hardware_video_encoder.h"

namespace mavel {

namespace {

mav_base::Lock& MakerLock() {
  static mav_base::Lock* lock = new mav_base::Lock();
  return *lock;
}

ZyCSoftwareVideoEncoder::EncoderMaker& Maker() {
  static auto* maker = new ZyCSoftwareVideoEncoder::EncoderMaker();
  return *maker;
}

}  // namespace

std::shared_ptr<ZyIVideoEncoderInterface>
ZyCVideoEncoderFactory::createEncoderUsingHardware(
    bool hardware,
    bool enablesHevc,
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCVideoEncodeConfig> config) {
  if (hardware) {
    return std::make_shared<ZyCHardwareVideoEncoder>(
        std::move(queue), enablesHevc, std::move(config));
  }
  ZyCSoftwareVideoEncoder::EncoderMaker maker;
  {
    mav_base::AutoLock hold(MakerLock());
    maker = Maker();
  }
  return std::make_shared<ZyCSoftwareVideoEncoder>(
      std::move(queue), std::move(config), std::move(maker));
}

void ZyCVideoEncoderFactory::setSoftwareEncoderMaker(
    ZyCSoftwareVideoEncoder::EncoderMaker maker) {
  mav_base::AutoLock hold(MakerLock());
  Maker() = std::move(maker);
}

}  // namespace mavel
