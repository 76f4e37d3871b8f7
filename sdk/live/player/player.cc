#include "sdk/live/player/player.h"

#include "audio/audio_engine.h"
#include "audio/device/audio_device.h"
#include "base/logging.h"

namespace mavel {
namespace live {

// static
void Player::SetAudioRoute(audio::AudioRouteType route) {
  LOG(INFO) << "SetAudioRoute route:" << route;
  audio::AudioEngine::GetInstance()->GetDevice()->SetPlayRoute(route);
}

}  // namespace live
}  // namespace mavel
