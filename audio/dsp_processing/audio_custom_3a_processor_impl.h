// AudioCustom3aProcessorImpl: runs an app's 3A processor as the manager's
// processor. Construction calls the app's creator once; destruction hands
// the processor it made to the app's destroyer. Frames become data, byte
// size, sample rate and channel count for the app. Echo delay, reset count
// and model files are the base's (0, 0, nothing). Owned by the 3A processor
// manager, called under its lock.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_CUSTOM_3A_PROCESSOR_IMPL_H_
#define AUDIO_DSP_PROCESSING_AUDIO_CUSTOM_3A_PROCESSOR_IMPL_H_

#include "audio/dsp_processing/audio_3a_base_processor.h"
#include "audio/dsp_processing/audio_3a_processor_interface.h"

namespace mavel {
namespace audio {

class AudioCustom3aProcessorImpl : public Audio3aBaseProcessor {
 public:
  // Either function may be null. A creator that gives no processor leaves
  // an adapter through which frames pass unprocessed.
  AudioCustom3aProcessorImpl(Audio3aProcessorCreator creator,
                             Audio3aProcessorDestroyer destroyer);
  AudioCustom3aProcessorImpl(const AudioCustom3aProcessorImpl&) = delete;
  AudioCustom3aProcessorImpl& operator=(const AudioCustom3aProcessorImpl&) =
      delete;
  ~AudioCustom3aProcessorImpl() override;

  using Audio3aBaseProcessor::ProcessPlayoutData;
  using Audio3aBaseProcessor::ProcessRecordedData;
  void SetConfig(const Audio3aConfig& config) override;
  void Reset() override;
  void ProcessRecordedData(AudioFrame* frame) override;
  void ProcessPlayoutData(const AudioFrame* frame) override;

  bool has_app_processor() const { return processor_ != nullptr; }

 private:
  Audio3aProcessorInterface* const processor_;
  const Audio3aProcessorDestroyer destroyer_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_CUSTOM_3A_PROCESSOR_IMPL_H_
