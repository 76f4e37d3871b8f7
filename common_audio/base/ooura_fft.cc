#include "common_audio/base/ooura_fft.h"

#include <math.h>

namespace mavel {
namespace audio {
namespace audiofft {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsPowerOfTwo(size_t n) {
  return n >= 2 && (n & (n - 1)) == 0;
}

}  // namespace

OouraFFT::OouraFFT() = default;
OouraFFT::~OouraFFT() = default;

void OouraFFT::init(size_t size) {
  if (size == size_)
    return;
  if (!IsPowerOfTwo(size)) {
    size_ = 0;
    ip_.clear();
    w_.clear();
    c_.clear();
    work_.clear();
    return;
  }
  size_ = size;
  const size_t m = size / 2;

  int bits = 0;
  while ((size_t{1} << bits) < m)
    ++bits;
  ip_.assign(m, 0);
  for (size_t k = 0; k < m; ++k) {
    size_t r = 0;
    for (int b = 0; b < bits; ++b)
      r |= ((k >> b) & 1) << (bits - 1 - b);
    ip_[k] = static_cast<int>(r);
  }

  w_.clear();
  for (size_t n = m; n >= 4; n /= 2) {
    for (size_t k = 0; k < n / 4; ++k) {
      const double t = 2 * kPi * static_cast<double>(k) / n;
      w_.push_back(cos(t));
      w_.push_back(sin(t));
      w_.push_back(cos(3 * t));
      w_.push_back(sin(3 * t));
    }
  }

  c_.clear();
  for (size_t k = 0; k <= size / 4; ++k) {
    const double t = 2 * kPi * static_cast<double>(k) / size;
    c_.push_back(cos(t));
    c_.push_back(sin(t));
  }
  work_.assign(size, 0.0);
}

// One split-radix step on n points at `a`: the even bins come from the
// half-size transform of a[k] + a[k + n/2], the bins 4j + 1 and 4j + 3 from
// quarter-size transforms of the differences, turned by W^k and W^3k.
void OouraFFT::SplitRadix(double* a, size_t n, const double* twiddles) const {
  if (n == 1)
    return;
  if (n == 2) {
    const double r = a[0] - a[2];
    const double i = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = r;
    a[3] = i;
    return;
  }
  const size_t q = n / 4;
  double* x0 = a;
  double* x1 = a + 2 * q;
  double* x2 = a + 4 * q;
  double* x3 = a + 6 * q;
  for (size_t k = 0; k < q; ++k) {
    const double* w = twiddles + 4 * k;
    const double ar = x0[2 * k], ai = x0[2 * k + 1];
    const double br = x1[2 * k], bi = x1[2 * k + 1];
    const double cr = x2[2 * k], ci = x2[2 * k + 1];
    const double dr = x3[2 * k], di = x3[2 * k + 1];
    x0[2 * k] = ar + cr;
    x0[2 * k + 1] = ai + ci;
    x1[2 * k] = br + dr;
    x1[2 * k + 1] = bi + di;
    const double t1r = ar - cr, t1i = ai - ci;
    const double t2r = br - dr, t2i = bi - di;
    // u = t1 - i t2, v = t1 + i t2; multiplied by conj(cos + i sin).
    const double ur = t1r + t2i, ui = t1i - t2r;
    const double vr = t1r - t2i, vi = t1i + t2r;
    x2[2 * k] = ur * w[0] + ui * w[1];
    x2[2 * k + 1] = ui * w[0] - ur * w[1];
    x3[2 * k] = vr * w[2] + vi * w[3];
    x3[2 * k + 1] = vi * w[2] - vr * w[3];
  }
  const double* next = twiddles + 4 * q;
  SplitRadix(x0, n / 2, next);
  // The quarter-size tables follow the half-size ones.
  const double* quarter = n / 2 >= 4 ? next + 4 * (n / 8) : next;
  SplitRadix(x2, q, quarter);
  SplitRadix(x3, q, quarter);
}

void OouraFFT::ComplexForward(double* a) const {
  SplitRadix(a, size_ / 2, w_.data());
}

void OouraFFT::fft(const float* data, float* re, float* im) {
  if (!size_ || !data || !re || !im)
    return;
  const size_t m = size_ / 2;
  double* a = work_.data();
  for (size_t i = 0; i < size_; ++i)
    a[i] = data[i];
  ComplexForward(a);

  // With Z the transform of the pairs: E = (Z[k] + conj Z[m-k]) / 2 is the
  // transform of the even inputs, O = (Z[k] - conj Z[m-k]) / 2i that of the
  // odd ones; X[k] = E + W^k O and X[m-k] = conj(E - W^k O).
  re[0] = static_cast<float>(a[0] + a[1]);
  im[0] = 0.0f;
  re[m] = static_cast<float>(a[0] - a[1]);
  im[m] = 0.0f;
  for (size_t k = 1; k <= m / 2; ++k) {
    const double* zk = a + 2 * ip_[k];
    const double* zm = a + 2 * ip_[m - k];
    const double er = 0.5 * (zk[0] + zm[0]);
    const double ei = 0.5 * (zk[1] - zm[1]);
    const double orr = 0.5 * (zk[1] + zm[1]);
    const double oi = -0.5 * (zk[0] - zm[0]);
    const double c = c_[2 * k];
    const double s = c_[2 * k + 1];
    const double pr = c * orr + s * oi;
    const double pi = c * oi - s * orr;
    re[k] = static_cast<float>(er + pr);
    im[k] = static_cast<float>(ei + pi);
    re[m - k] = static_cast<float>(er - pr);
    im[m - k] = static_cast<float>(pi - ei);
  }
}

void OouraFFT::ifft(float* data, const float* re, const float* im) {
  if (!size_ || !data || !re || !im)
    return;
  const size_t m = size_ / 2;
  double* a = work_.data();
  // The pairs' transform back from the bins (the split of fft undone),
  // stored conjugated: the inverse runs as a forward transform.
  const double x0 = re[0];
  const double xm = re[m];
  a[0] = 0.5 * (x0 + xm);
  a[1] = -0.5 * (x0 - xm);
  for (size_t k = 1; k <= m / 2; ++k) {
    const double fr = re[k], fi = im[k];
    const double gr = re[m - k], gi = -im[m - k];
    const double er = 0.5 * (fr + gr);
    const double ei = 0.5 * (fi + gi);
    const double hr = 0.5 * (fr - gr);
    const double hi = 0.5 * (fi - gi);
    const double c = c_[2 * k];
    const double s = c_[2 * k + 1];
    const double orr = c * hr - s * hi;
    const double oi = c * hi + s * hr;
    // Z[k] = E + iO and Z[m-k] = conj E + i conj O, each conjugated.
    a[2 * k] = er - oi;
    a[2 * k + 1] = -(ei + orr);
    a[2 * (m - k)] = er + oi;
    a[2 * (m - k) + 1] = -(orr - ei);
  }
  ComplexForward(a);
  const double scale = 1.0 / static_cast<double>(m);
  for (size_t n = 0; n < m; ++n) {
    const double* y = a + 2 * ip_[n];
    data[2 * n] = static_cast<float>(y[0] * scale);
    data[2 * n + 1] = static_cast<float>(-y[1] * scale);
  }
}

}  // namespace audiofft
}  // namespace audio
}  // namespace mavel
