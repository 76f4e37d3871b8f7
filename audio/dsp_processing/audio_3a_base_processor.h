// Audio3aBaseProcessor: the 3A stage as the 3A processor manager runs it,
// either the engine's built-in processor (Create) or the adapter of an app's
// processor. Every operation of the base does nothing and answers 0 or the
// default configuration. Owned by the manager and called only under its
// lock, so an implementation sees one call at a time.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_3A_BASE_PROCESSOR_H_
#define AUDIO_DSP_PROCESSING_AUDIO_3A_BASE_PROCESSOR_H_

#include <memory>

#include "audio/dsp_processing/audio_3a_config.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioDspConfigManager;

class Audio3aBaseProcessor {
 public:
  // The built-in processor. It reads no configuration, so `dsp_config`
  // (may be null) goes unused.
  static std::unique_ptr<Audio3aBaseProcessor> Create(
      AudioDspConfigManager* dsp_config);

  virtual ~Audio3aBaseProcessor();

  virtual void SetConfig(const Audio3aConfig& config);
  virtual void ProcessRecordedData(void* data,
                                   int size,
                                   int sample_rate,
                                   int channels);
  virtual void ProcessPlayoutData(const void* data,
                                  int size,
                                  int sample_rate,
                                  int channels);
  virtual void Reset();
  virtual int GetEchoDelayInMS() const;
  // Capture, processed in place.
  virtual void ProcessRecordedData(AudioFrame* frame) = 0;
  // Audio being played: the echo reference.
  virtual void ProcessPlayoutData(const AudioFrame* frame) = 0;
  virtual void PrepareModelFiles();
  virtual Audio3aConfig GetConfigInUse();
  // Resets of the processing state since the last call.
  virtual int GetResetCountAndClean();
};

// The engine's own 3A processor: it leaves the audio unchanged.
class AudioDspProcessorDummy : public Audio3aBaseProcessor {
 public:
  AudioDspProcessorDummy();
  ~AudioDspProcessorDummy() override;

  using Audio3aBaseProcessor::ProcessPlayoutData;
  using Audio3aBaseProcessor::ProcessRecordedData;
  void ProcessRecordedData(AudioFrame* frame) override;
  void ProcessPlayoutData(const AudioFrame* frame) override;
  void Reset() override;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_3A_BASE_PROCESSOR_H_
