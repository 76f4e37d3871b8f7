/*
 * Gives the device manager's enum values fixed texts and folds the audio layer's routes into two;
 * the texts are string literals, which callers must not free.
 */
#include "sdk/common/manager/device_manager_types.h"

namespace mavel {
namespace manager {
namespace internal {

const char* AudioRouteToString(int32_t route) {
  switch (route) {
    case kAudioRouteSpeakerphone:
      return "Speakerphone";
    case kAudioRouteEarpiece:
      return "Earpiece";
  }
  // The int32_t parameter lets values outside the enum get here; the result is never null.
  return "";
}

AudioRoute AudioRouteTypeToAudioRoute(audio::AudioRouteType type) {
  return type == audio::kAudioRouteEarPhone ? kAudioRouteEarpiece
                                            : kAudioRouteSpeakerphone;
}

const char* SystemVolumeTypeToString(int32_t type) {
  switch (type) {
    case kSystemVolumeTypeAuto:
      return "Auto";
    case kSystemVolumeTypeMedia:
      return "Media";
    case kSystemVolumeTypeVoip:
      return "Voip";
  }
  return "";
}

}  // namespace internal
}  // namespace manager
}  // namespace mavel
