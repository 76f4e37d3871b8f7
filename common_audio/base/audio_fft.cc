/*
 * Passes set-up and transforms straight to the owned OouraFFT, so init has to run before the first
 * fft.
 */
#include "common_audio/base/audio_fft.h"

namespace mavel {
namespace audio {
namespace audiofft {

AudioFFT::AudioFFT() = default;
AudioFFT::~AudioFFT() = default;

void AudioFFT::init(size_t size) {
  impl_.init(size);
}

void AudioFFT::fft(const float* data, float* re, float* im) {
  impl_.fft(data, re, im);
}

}  // namespace audiofft
}  // namespace audio
}  // namespace mavel
