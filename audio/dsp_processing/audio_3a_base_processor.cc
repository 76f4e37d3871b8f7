/*
 * Supplies the neutral behaviour of the 3A stage and the factory for the built-in processor. A
 * subclass must implement the two AudioFrame overloads and overrides the rest only where it has
 * something to report.
 */
#include "audio/dsp_processing/audio_3a_base_processor.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<Audio3aBaseProcessor> Audio3aBaseProcessor::Create(
    AudioDspConfigManager* /*dsp_config*/) {
  return std::make_unique<AudioDspProcessorDummy>();
}

Audio3aBaseProcessor::~Audio3aBaseProcessor() = default;

void Audio3aBaseProcessor::SetConfig(const Audio3aConfig&) {}
// The manager delivers audio through the AudioFrame overloads; these raw-data ones forward nothing
// to them.
void Audio3aBaseProcessor::ProcessRecordedData(void*, int, int, int) {}
void Audio3aBaseProcessor::ProcessPlayoutData(const void*, int, int, int) {}
void Audio3aBaseProcessor::Reset() {}

// An answer of 0 makes the manager's GetEchoDelayInMS return 0 as well, without using up its
// measured processing time.
int Audio3aBaseProcessor::GetEchoDelayInMS() const {
  return 0;
}

void Audio3aBaseProcessor::PrepareModelFiles() {}

Audio3aConfig Audio3aBaseProcessor::GetConfigInUse() {
  return Audio3aConfig();
}

int Audio3aBaseProcessor::GetResetCountAndClean() {
  return 0;
}

AudioDspProcessorDummy::AudioDspProcessorDummy() = default;

AudioDspProcessorDummy::~AudioDspProcessorDummy() = default;

void AudioDspProcessorDummy::ProcessRecordedData(AudioFrame*) {}
void AudioDspProcessorDummy::ProcessPlayoutData(const AudioFrame*) {}
void AudioDspProcessorDummy::Reset() {}

}  // namespace audio
}  // namespace mavel
