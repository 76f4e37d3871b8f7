// ZyDeviceManagerImpl: the room cloud's audio route in its first form: it
// keeps the selected route. Owned by the room cloud; any thread (the route is
// atomic).
#ifndef SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_
#define SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_

#include <stdint.h>

#include <atomic>

#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {

class ZyDeviceManagerImpl : public ZyDeviceManager {
 public:
  ZyDeviceManagerImpl();
  ~ZyDeviceManagerImpl() override;

  int32_t setAudioRoute(int32_t route) override;

  ZyAudioRoute route() const { return route_.load(); }

 private:
  std::atomic<ZyAudioRoute> route_{kZyAudioRouteSpeakerphone};
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_
