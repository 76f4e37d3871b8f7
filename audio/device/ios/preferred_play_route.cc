/*
 * Derives the play route from two independently stored values, what the system reports and what
 * the user asked for. The setters store, and the choice is worked out again on each read, so once
 * the system stops reporting a headset the user's earlier choice applies again by itself.
 */
#include "audio/device/ios/preferred_play_route.h"

namespace mavel {
namespace audio {

namespace {

bool IsHeadset(AudioRouteType route) {
  return route == kAudioRouteWiredHeadset ||
         route == kAudioRouteBluetoothHeadset;
}

bool IsBuiltIn(AudioRouteType route) {
  return route == kAudioRouteEarPhone || route == kAudioRouteSpeakerPhone;
}

}  // namespace

// static
AudioRouteType PreferredPlayRoute::GetExpectRoute(AudioRouteType system_route,
                                                  AudioRouteType user_route) {
  if (IsHeadset(system_route))
    return system_route;
  if (IsBuiltIn(user_route))
    return user_route;
  return kAudioRouteSpeakerPhone;
}

AudioRouteType PreferredPlayRoute::GetPreferredRoute() const {
  return GetExpectRoute(current_system_route_.load(),
                        user_preferred_route_.load());
}

void PreferredPlayRoute::SetUserPreferredRoute(AudioRouteType route) {
  // A headset passed here erases the earlier choice instead of keeping it: kAudioRouteEarPhone
  // followed by kAudioRouteWiredHeadset leaves kAudioRouteUnknown, which gives the loudspeaker
  // while no headset is reported.
  user_preferred_route_.store(IsBuiltIn(route) ? route : kAudioRouteUnknown);
}

AudioRouteType PreferredPlayRoute::GetUserPreferredRoute() const {
  return user_preferred_route_.load();
}

void PreferredPlayRoute::SetCurrentSystemRoute(AudioRouteType route) {
  current_system_route_.store(route);
}

AudioRouteType PreferredPlayRoute::GetCurrentSystemRoute() const {
  return current_system_route_.load();
}

void PreferredPlayRoute::Reset() {
  user_preferred_route_.store(kAudioRouteUnknown);
  current_system_route_.store(kAudioRouteSpeakerPhone);
}

void PreferredPlayRoute::ResetUserState() {
  user_preferred_route_.store(kAudioRouteUnknown);
}

}  // namespace audio
}  // namespace mavel
