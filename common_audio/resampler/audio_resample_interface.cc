/*
 * Turns a kind number into a new wrapper owned by the caller. A fresh wrapper has no formats yet,
 * so Config() has to come before the first Resample().
 */
#include "common_audio/resampler/audio_resample_interface.h"

#include "common_audio/resampler/audio_resample_ffmpeg.h"
#include "common_audio/resampler/push_resampler_wrapper.h"
#include "common_audio/resampler/silk_resampler_wrapper.h"

namespace mavel {
namespace audio {

std::unique_ptr<AudioResampleInterface> AudioResampleInterface::Create(
    int kind) {
  switch (kind) {
    case 0:
      return std::make_unique<AudioResampleFfmpeg>();
    case 2:
      return std::make_unique<PushResamplerWrapper>();
    default:
      return std::make_unique<SilkResamplerWrapper>();
  }
}

}  // namespace audio
}  // namespace mavel
