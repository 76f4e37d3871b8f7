// Audio3aProcessorInterface: a 3A processor (echo cancellation, noise
// suppression, gain control) that the app supplies. The app's creator makes
// it and the app's destroyer frees it; the engine only calls it, always from
// one thread at a time (the 3A processor manager serialises the calls), and
// the processor must not call back into the manager.
//
// The declaration order of the virtual operations is part of the contract
// with the app's code, which is built against it: do not reorder.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_INTERFACE_H_
#define AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_INTERFACE_H_

#include "audio/dsp_processing/audio_3a_config.h"

namespace mavel {
namespace audio {

class Audio3aProcessorInterface {
 public:
  virtual ~Audio3aProcessorInterface() = default;

  virtual void SetConfig(const Audio3aConfig& config) = 0;
  // Interleaved 16-bit capture, processed in place.
  virtual void ProcessRecordedData(void* data,
                                   int size_in_bytes,
                                   int sample_rate,
                                   int channels) = 0;
  // Interleaved 16-bit audio that is being played: the echo reference.
  virtual void ProcessPlayoutData(const void* data,
                                  int size_in_bytes,
                                  int sample_rate,
                                  int channels) = 0;
  virtual void Reset() = 0;
};

// The app's pair of functions, handed to the engine as their addresses.
using Audio3aProcessorCreator = Audio3aProcessorInterface* (*)();
using Audio3aProcessorDestroyer = void (*)(Audio3aProcessorInterface*);

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_3A_PROCESSOR_INTERFACE_H_
