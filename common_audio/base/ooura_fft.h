// OouraFFT: the real DFT of a power-of-two size in double precision, used
// by AudioFFT. The N real inputs are taken as N/2 complex pairs, turned by a
// split-radix complex transform (decimation in frequency, results in
// bit-reversed order) and split into the N/2 + 1 bins of the real signal.
// The transform is unnormalised, X[k] = sum x[j] e^(-2 pi i jk / N); ifft of
// fft gives the input back. Tables and buffers are built by init; fft and
// ifft allocate nothing. One thread at a time.
#ifndef COMMON_AUDIO_BASE_OOURA_FFT_H_
#define COMMON_AUDIO_BASE_OOURA_FFT_H_

#include <stddef.h>

#include <vector>

namespace mavel {
namespace audio {
namespace audiofft {

class OouraFFT {
 public:
  OouraFFT();
  OouraFFT(const OouraFFT&) = delete;
  OouraFFT& operator=(const OouraFFT&) = delete;
  ~OouraFFT();

  // Nothing when the size is unchanged. A size that is not a power of two
  // of at least 2 leaves the transform unset (size 0): fft and ifft then
  // do nothing.
  void init(size_t size);
  size_t size() const { return size_; }

  // re and im get size / 2 + 1 values each; im[0] = im[size / 2] = 0.
  void fft(const float* data, float* re, float* im);
  // The inverse of fft: im[0] and im[size / 2] are not read.
  void ifft(float* data, const float* re, const float* im);

 private:
  // The half-size complex transform, in place on interleaved pairs.
  void ComplexForward(double* a) const;
  void SplitRadix(double* a, size_t n, const double* twiddles) const;

  size_t size_ = 0;
  // Position of each bin of the complex transform in its output.
  std::vector<int> ip_;
  // For each level of the complex transform (n = size / 2, size / 4 ... 4),
  // n / 4 entries of cos, sin of 2 pi k / n and of 6 pi k / n.
  std::vector<double> w_;
  // cos, sin of 2 pi k / size, k = 0..size / 4, for the real split.
  std::vector<double> c_;
  std::vector<double> work_;
};

}  // namespace audiofft
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_OOURA_FFT_H_
