// audiofft::AudioFFT: the real FFT the spectrum meter uses, a thin facade
// over OouraFFT (owned). Set up once with init; fft allocates nothing. One
// thread at a time.
#ifndef COMMON_AUDIO_BASE_AUDIO_FFT_H_
#define COMMON_AUDIO_BASE_AUDIO_FFT_H_

#include <stddef.h>

#include "common_audio/base/ooura_fft.h"

namespace mavel {
namespace audio {
namespace audiofft {

class AudioFFT {
 public:
  AudioFFT();
  AudioFFT(const AudioFFT&) = delete;
  AudioFFT& operator=(const AudioFFT&) = delete;
  ~AudioFFT();

  // `size` a power of two; anything else leaves the transform unset.
  void init(size_t size);
  // `size` real inputs; re and im get ComplexSize(size) values each, the
  // unnormalised X[k] = sum x[j] e^(-2 pi i jk / size).
  void fft(const float* data, float* re, float* im);

  static size_t ComplexSize(size_t size) { return size / 2 + 1; }

 private:
  OouraFFT impl_;
};

}  // namespace audiofft
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_FFT_H_
