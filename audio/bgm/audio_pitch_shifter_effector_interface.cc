/*
 * Supplies a stage that yields no audio: frames put in are dropped and every receive call reports
 * nothing ready, so a caller has to check NeedProcessed before routing music through it.
 */
#include "audio/bgm/audio_pitch_shifter_effector_interface.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<AudioPitchShifterEffectorInterface>
AudioPitchShifterEffectorInterface::Create() {
  return std::make_unique<AudioPitchShifterEffectorDummy>();
}

bool AudioPitchShifterEffectorDummy::IsPitchEnabled() const {
  return false;
}

bool AudioPitchShifterEffectorDummy::IsSpeedRateEnabled() const {
  return false;
}

bool AudioPitchShifterEffectorDummy::NeedProcessed() const {
  return false;
}

size_t AudioPitchShifterEffectorDummy::AvailableDataSize() const {
  return 0;
}

std::unique_ptr<AudioFrame> AudioPitchShifterEffectorDummy::RecvFrame() {
  return nullptr;
}

std::unique_ptr<AudioFrame> AudioPitchShifterEffectorDummy::RecvFrame(
    int /*frame_ms*/) {
  return nullptr;
}

bool AudioPitchShifterEffectorDummy::RecvFrameInto(int /*frame_ms*/,
                                                   AudioFrame* /*out*/) {
  // `out` still holds its earlier samples here, so on false the caller must not play it as new
  // audio.
  return false;
}

}  // namespace audio
}  // namespace mavel
