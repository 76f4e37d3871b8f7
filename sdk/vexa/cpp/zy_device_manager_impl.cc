#include "sdk/vexa/cpp/zy_device_manager_impl.h"

#include "base/logging.h"

namespace mavel {

ZyDeviceManagerImpl::ZyDeviceManagerImpl() = default;
ZyDeviceManagerImpl::~ZyDeviceManagerImpl() = default;

int32_t ZyDeviceManagerImpl::setAudioRoute(int32_t route) {
  const ZyAudioRoute selected = route == kZyAudioRouteEarpiece
                                    ? kZyAudioRouteEarpiece
                                    : kZyAudioRouteSpeakerphone;
  route_.store(selected);
  LOG(INFO) << "[API] setAudioRoute route:" << route
            << (selected == kZyAudioRouteEarpiece ? " earpiece"
                                                  : " speakerphone");
  return 0;
}

}  // namespace mavel
