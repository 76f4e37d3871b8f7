// The voice effect selections handed to the effects stages. The numbers
// come from the app unchanged (narrowed to 16 bits); the engine's own
// effects do nothing with them.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_EFFECT_TYPES_H_
#define AUDIO_DSP_PROCESSING_AUDIO_EFFECT_TYPES_H_

#include <stdint.h>

namespace mavel {
namespace audio {

enum class AudioReverbType : int16_t { kDisable = 0 };
enum class AudioChangerType : int16_t { kDisable = 0 };

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_EFFECT_TYPES_H_
