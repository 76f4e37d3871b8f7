/*
 * Supplies a scratch stage that does nothing: the factory builds the dummy, whose receive calls
 * come back empty whatever was put in, so a caller has to take its audio from elsewhere.
 */
#include "audio/bgm/audio_scratch_effector.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<AudioScratchEffector> AudioScratchEffector::Create() {
  return std::make_unique<AudioScratchEffectorDummy>();
}

bool AudioScratchEffectorDummy::IsScratchEffectEnabled() const {
  return false;
}

std::unique_ptr<AudioFrame> AudioScratchEffectorDummy::RecvFrame() {
  return nullptr;
}

std::unique_ptr<AudioFrame> AudioScratchEffectorDummy::RecvFrame(
    int /*frame_ms*/) {
  return nullptr;
}

bool AudioScratchEffectorDummy::RecvFrameInto(int /*frame_ms*/,
                                              AudioFrame* /*out*/) {
  return false;
}

}  // namespace audio
}  // namespace mavel
