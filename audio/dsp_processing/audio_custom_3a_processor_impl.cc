#include "audio/dsp_processing/audio_custom_3a_processor_impl.h"

#include <limits>

namespace mavel {
namespace audio {

namespace {

// The app's calls take the byte count as an int; frames this large never
// occur, and an empty one has nothing to process.
bool HasPcmForApp(const AudioFrame& frame) {
  return frame.GetSize() > 0 &&
         frame.GetSize() <=
             static_cast<size_t>(std::numeric_limits<int>::max()) &&
         frame.GetData() != nullptr;
}

}  // namespace

AudioCustom3aProcessorImpl::AudioCustom3aProcessorImpl(
    Audio3aProcessorCreator creator,
    Audio3aProcessorDestroyer destroyer)
    : processor_(creator ? creator() : nullptr), destroyer_(destroyer) {}

AudioCustom3aProcessorImpl::~AudioCustom3aProcessorImpl() {
  // Only what the creator made goes back: an app's destroyer need not
  // expect null.
  if (processor_ && destroyer_)
    destroyer_(processor_);
}

void AudioCustom3aProcessorImpl::SetConfig(const Audio3aConfig& config) {
  if (processor_)
    processor_->SetConfig(config);
}

void AudioCustom3aProcessorImpl::Reset() {
  if (processor_)
    processor_->Reset();
}

void AudioCustom3aProcessorImpl::ProcessRecordedData(AudioFrame* frame) {
  if (!processor_ || !frame || !HasPcmForApp(*frame))
    return;
  processor_->ProcessRecordedData(frame->GetMutableData(),
                                  static_cast<int>(frame->GetSize()),
                                  frame->GetSampleRate(), frame->GetChannels());
}

void AudioCustom3aProcessorImpl::ProcessPlayoutData(const AudioFrame* frame) {
  if (!processor_ || !frame || !HasPcmForApp(*frame))
    return;
  processor_->ProcessPlayoutData(frame->GetData(),
                                 static_cast<int>(frame->GetSize()),
                                 frame->GetSampleRate(), frame->GetChannels());
}

}  // namespace audio
}  // namespace mavel
