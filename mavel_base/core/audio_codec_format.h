// The numbers by which the engine tells audio payload formats apart in
// frames, packets and codec descriptions.
#ifndef MAVEL_BASE_CORE_AUDIO_CODEC_FORMAT_H_
#define MAVEL_BASE_CORE_AUDIO_CODEC_FORMAT_H_

#include <stdint.h>

namespace mavel {
namespace audio {

// Other subsystems store numbers of their own here too; these are the ones
// this layer reads.
enum AudioCodecFormat : int32_t {
  // Two numbers name AAC; both occur.
  kAudioCodecFormatAAC = 2,
  kAudioCodecFormatAACAlt = 10,
  kAudioCodecFormatOpus = 11,
  // Interleaved signed 16-bit samples.
  kAudioCodecFormatPCM = 99,
};

}  // namespace audio
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_AUDIO_CODEC_FORMAT_H_
