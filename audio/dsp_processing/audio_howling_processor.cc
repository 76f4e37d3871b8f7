/*
 * Takes howling settings and frames without reading or keeping them, so no order of calls matters
 * and Reset has nothing to undo.
 */
#include "audio/dsp_processing/audio_howling_processor.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

AudioHowlingProcessor::AudioHowlingProcessor() = default;
AudioHowlingProcessor::~AudioHowlingProcessor() = default;

void AudioHowlingProcessor::SetServerConfig(const ServerAudioConfig&) {}

void AudioHowlingProcessor::HowlingPredetect(const AudioFrame*) {}

mav_base::Optional<int32_t> AudioHowlingProcessor::HowlingDetect(
    const AudioFrame*) {
  // An Optional that holds 0, not an empty one: a caller that tests for presence finds a value.
  return 0;
}

void AudioHowlingProcessor::EnableHowlingDetect(bool) {
  LOG(ERROR) << "EnableHowlingDetect not support";
}

void AudioHowlingProcessor::EnableHowlingSuppression(bool) {
  LOG(ERROR) << "EnableHowlingSuppression not support";
}

void AudioHowlingProcessor::Reset() {}

}  // namespace audio
}  // namespace mavel
