/*
 * Hands out a spatial effector that holds no users, positions or settings, so its calls may come
 * in whatever order and RemoveUser and Clean have nothing to release.
 */
#include "audio/dsp_processing/audio_spatial_effector_interface.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<AudioSpatialEffectorInterface>
AudioSpatialEffectorInterface::Create() {
  return std::make_unique<AudioSpatialEffectorDummy>();
}

AudioSpatialEffectorDummy::AudioSpatialEffectorDummy() = default;
AudioSpatialEffectorDummy::~AudioSpatialEffectorDummy() = default;

bool AudioSpatialEffectorDummy::IsSpatializerEnabled() {
  return false;
}

// Dropping the value is what keeps IsSpatializerEnabled at false even after a call with true.
void AudioSpatialEffectorDummy::SetSpatializerEnabled(bool) {}
void AudioSpatialEffectorDummy::SetSpatializerAttenuationCurve(float) {}
void AudioSpatialEffectorDummy::SetSpatializerReceivingRange(const std::string&,
                                                             int) {}
// None of the four pointers is read, so this implementation puts no demand on the arrays' length
// or lifetime.
void AudioSpatialEffectorDummy::UpdateSelfPosition(int*,
                                                   float*,
                                                   float*,
                                                   float*) {}
void AudioSpatialEffectorDummy::UpdateRemotePosition(const std::string&, int*) {
}
void AudioSpatialEffectorDummy::Process(const std::string&, AudioFrame*, int) {}
void AudioSpatialEffectorDummy::RemoveUser(const std::string&) {}
void AudioSpatialEffectorDummy::Clean() {}

}  // namespace audio
}  // namespace mavel
