// PreferredPlayRoute: the output route the iOS device steers to. A plugged
// headset always wins; otherwise the user's choice of receiver or speaker;
// otherwise the loudspeaker. Written on the device's work thread and read
// also on the audio thread, so both fields are atomic.
#ifndef AUDIO_DEVICE_IOS_PREFERRED_PLAY_ROUTE_H_
#define AUDIO_DEVICE_IOS_PREFERRED_PLAY_ROUTE_H_

#include <atomic>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

class PreferredPlayRoute {
 public:
  PreferredPlayRoute() = default;
  PreferredPlayRoute(const PreferredPlayRoute&) = delete;
  PreferredPlayRoute& operator=(const PreferredPlayRoute&) = delete;

  static AudioRouteType GetExpectRoute(AudioRouteType system_route,
                                       AudioRouteType user_route);

  AudioRouteType GetPreferredRoute() const;
  // Keeps kAudioRouteEarPhone or kAudioRouteSpeakerPhone, anything else as
  // no choice.
  void SetUserPreferredRoute(AudioRouteType route);
  AudioRouteType GetUserPreferredRoute() const;
  void SetCurrentSystemRoute(AudioRouteType route);
  AudioRouteType GetCurrentSystemRoute() const;
  // No user choice, system route the loudspeaker.
  void Reset();
  void ResetUserState();

 private:
  std::atomic<AudioRouteType> user_preferred_route_{kAudioRouteUnknown};
  std::atomic<AudioRouteType> current_system_route_{kAudioRouteSpeakerPhone};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_PREFERRED_PLAY_ROUTE_H_
