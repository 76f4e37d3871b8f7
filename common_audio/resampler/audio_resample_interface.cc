#include "common_audio/resampler/audio_resample_interface.h"

namespace mavel {
namespace audio {

// No converter is built yet: callers treat a null one as "cannot convert".
std::unique_ptr<AudioResampleInterface> AudioResampleInterface::Create(
    int /*kind*/) {
  return nullptr;
}

}  // namespace audio
}  // namespace mavel
