// ManagerProxyInterface: what the device and audio effect managers ask of
// the room that owns them (the pipeline). Held by weak pointer; each call
// may come from the manager's own queue.
#ifndef SDK_COMMON_MANAGER_MANAGER_PROXY_INTERFACE_H_
#define SDK_COMMON_MANAGER_MANAGER_PROXY_INTERFACE_H_

#include "video/common/video_defines.h"

namespace mavel {
namespace manager {

class ManagerProxyInterface {
 public:
  virtual void SetAudioCaptureVolume(int volume) = 0;
  // For the main stream.
  virtual void SetCaptureParams(const video::VideoCaptureParams& params) = 0;
  virtual void SetCameraFocusPosition(int x, int y) = 0;

 protected:
  virtual ~ManagerProxyInterface() = default;
};

}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_MANAGER_PROXY_INTERFACE_H_
