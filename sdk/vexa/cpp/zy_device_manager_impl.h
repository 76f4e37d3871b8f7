// ZyDeviceManagerImpl: the room cloud's camera and audio devices over the
// room pipeline's device manager, held weakly: once the pipeline has let
// the manager go, calls answer -1 (the zoom -1.0, the queries false). Owned
// by the room cloud; any thread.
#ifndef SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_
#define SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_

#include <stdint.h>

#include <memory>

#include "sdk/vexa/cpp/i_vexa_cloud.h"

namespace mavel {
namespace manager {
class DeviceManager;
}  // namespace manager

class ZyDeviceManagerImpl : public IZyDeviceManager {
 public:
  explicit ZyDeviceManagerImpl(std::weak_ptr<manager::DeviceManager> manager);
  ~ZyDeviceManagerImpl() override;

  bool isFrontCamera() override;
  int switchCamera(bool frontCamera) override;
  float getCameraZoomMaxRatio() override;
  int setCameraZoomRatio(float zoomRatio) override;
  bool isAutoFocusEnabled() override;
  int enableCameraAutoFocus(bool enabled) override;
  int setCameraFocusPosition(float x, float y) override;
  int enableCameraTorch(bool enabled) override;
  int32_t setAudioRoute(int32_t route) override;
  int setSystemVolumeType(int32_t type) override;

 private:
  const std::weak_ptr<manager::DeviceManager> manager_;
};

}  // namespace mavel

#endif  // SDK_VEXA_CPP_ZY_DEVICE_MANAGER_IMPL_H_
