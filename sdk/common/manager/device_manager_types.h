// The device manager's value types that the pipeline passes on to the room
// API faces. Plain values; any thread.
#ifndef SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_
#define SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_

#include <stdint.h>

namespace mavel {
namespace manager {
namespace internal {

// The audio output route as the faces report it: the earpiece, or any other
// route as the speakerphone.
enum AudioRoute : int32_t {
  kAudioRouteSpeakerphone = 0,
  kAudioRouteEarpiece = 1,
};

}  // namespace internal
}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_
