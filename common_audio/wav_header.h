// The 44-byte header of a 16-bit PCM WAV file and the limits a file must
// keep to have one: plain functions over a caller's buffer, no state.
#ifndef COMMON_AUDIO_WAV_HEADER_H_
#define COMMON_AUDIO_WAV_HEADER_H_

#include <stddef.h>
#include <stdint.h>

namespace mavel {
namespace audio {

enum class WavFormat {
  kInt16 = 0,  // 16-bit signed integer PCM
};

constexpr size_t kWavHeaderSize = 44;

// Channels 1 to 65535, a positive rate, a byte rate that fits in 32 bits,
// at most (2^32 - 37) / 2 samples (all channels together) and a sample
// count that is a multiple of the channel count.
bool CheckWavParameters(size_t num_channels,
                        int sample_rate,
                        WavFormat format,
                        size_t num_samples);

// Writes the little-endian header of `num_samples` samples into `buf`
// (kWavHeaderSize bytes). False, leaving `buf` untouched, when the
// parameters fail the check.
bool WriteWavHeader(uint8_t* buf,
                    size_t num_channels,
                    int sample_rate,
                    WavFormat format,
                    size_t num_samples);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_WAV_HEADER_H_
