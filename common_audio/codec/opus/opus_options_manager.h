// OpusOptionsManager: turns the encoder settings into the Opus encoder
// options the Opus encoder applies at Init. Stateless; any thread.
#ifndef COMMON_AUDIO_CODEC_OPUS_OPUS_OPTIONS_MANAGER_H_
#define COMMON_AUDIO_CODEC_OPUS_OPUS_OPTIONS_MANAGER_H_

#include <stdint.h>

#include <string>

#include "mavel_base/core/audio_encode_params.h"

namespace mavel {
namespace audio {

class OpusOptionsManager {
 public:
  // Each option is a libopus value, or kUnset when it is not to be set.
  static constexpr int32_t kUnset = -1;

  struct EncoderOptions {
    int32_t vbr = kUnset;
    int32_t vbr_constraint = kUnset;
    int32_t complexity = kUnset;
    int32_t signal = kUnset;
    // Given when the library encoder is created.
    int32_t application = kUnset;
    int32_t max_bandwidth = kUnset;
    int32_t force_channels = kUnset;
    AudioEncodeParams params;

    // "signal=S application=A max_bandwidth=B force_channels=F vbr=V
    // vbr_constraint=C complexity=X".
    std::string ToDebugString() const;
  };

  static EncoderOptions ConfigEncodeOptions(const AudioEncodeParams& params);
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_CODEC_OPUS_OPUS_OPTIONS_MANAGER_H_
