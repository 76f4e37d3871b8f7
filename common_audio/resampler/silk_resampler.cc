#include "common_audio/resampler/silk_resampler.h"

#include <math.h>
#include <string.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "base/cpu.h"

namespace mavel {
namespace audio {

namespace internal {

namespace {

// Coefficients are Q14 so that a polyphase branch scaled by its
// interpolation factor (up to 1.0) still fits 16 bits.
constexpr int kCoefShift = 14;
// Stopband the windowed-sinc designs aim at, in dB.
constexpr double kStopbandDb = 70.0;
// The protected band ends at 85% of the narrower Nyquist frequency; the
// transition may run 15% past it, so that what folds back lands above the
// protected band.
constexpr double kPassFraction = 0.85;
constexpr double kStopFraction = 1.15;
// Sub-sample phases of the fractional interpolator (linear in between).
constexpr int kFractionalPhases = 64;
constexpr int kMaxFractionalTaps = 128;

// Filters are stored in multiples of this many taps (zeroes on the oldest
// side), so that the dot products run whole vectors.
constexpr int kTapGroup = 8;

int RoundUpTaps(int taps) {
  return (taps + kTapGroup - 1) / kTapGroup * kTapGroup;
}

// Sum of c[k] * x[k] over `n` (a multiple of kTapGroup) taps.
inline int32_t Dot(const int16_t* c, const int16_t* x, int n) {
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (int k = 0; k < n; k += kTapGroup) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return _mm_cvtsi128_si32(acc);
#else
  int32_t acc = 0;
  for (int k = 0; k < n; ++k)
    acc += static_cast<int32_t>(c[k]) * x[k];
  return acc;
#endif
}

// Dot() of two coefficient rows against the same samples.
inline void Dot2(const int16_t* c0,
                 const int16_t* c1,
                 const int16_t* x,
                 int n,
                 int32_t* acc0,
                 int32_t* acc1) {
#if defined(__SSE2__)
  __m128i a0 = _mm_setzero_si128();
  __m128i a1 = _mm_setzero_si128();
  for (int k = 0; k < n; k += kTapGroup) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    a0 = _mm_add_epi32(
        a0, _mm_madd_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + k)), v));
    a1 = _mm_add_epi32(
        a1, _mm_madd_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + k)), v));
  }
  // Both horizontal sums at once: lanes 0..1 from a0, 2..3 from a1.
  __m128i lo = _mm_unpacklo_epi64(a0, a1);
  __m128i hi = _mm_unpackhi_epi64(a0, a1);
  __m128i sum = _mm_add_epi32(lo, hi);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  *acc0 = _mm_cvtsi128_si32(sum);
  *acc1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 0x02));
#else
  *acc0 = Dot(c0, x, n);
  *acc1 = Dot(c1, x, n);
#endif
}

inline int16_t SaturateQ14(int64_t acc) {
  const int64_t v = (acc + (1 << (kCoefShift - 1))) >> kCoefShift;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

#if defined(__SSE2__)
// Rounds eight Q14 sums (two vectors) to saturated 16-bit samples.
inline __m128i RoundPackQ14(__m128i lo, __m128i hi) {
  const __m128i half = _mm_set1_epi32(1 << (kCoefShift - 1));
  lo = _mm_srai_epi32(_mm_add_epi32(lo, half), kCoefShift);
  hi = _mm_srai_epi32(_mm_add_epi32(hi, half), kCoefShift);
  return _mm_packs_epi32(lo, hi);
}

// Sixteen outputs of the 2x half-band upsampler, for the eight inputs
// x[n0..n0+7], where `base` is x[n0 - (taps - 1)]. The even outputs have
// one tap (`one_tap` at slot `one_slot`); the odd ones run the whole row,
// whose coefficients come in `pairs` (slot 2m low, 2m + 1 high). Eight
// odd outputs are summed side by side, so no sum is folded across lanes:
// a pair against the samples from slot 2m feeds outputs 0, 2, 4, 6, the
// same pair against those from 2m + 1 feeds 1, 3, 5, 7.
inline void HalfBandBlock(const int16_t* base,
                          int one_slot,
                          int16_t one_tap,
                          const int32_t* pairs,
                          int pair_count,
                          int16_t* out) {
  __m128i even = _mm_setzero_si128();
  __m128i odd = _mm_setzero_si128();
  for (int m = 0; m < pair_count; ++m) {
    const __m128i c = _mm_set1_epi32(pairs[m]);
    const int16_t* x = base + 2 * m;
    even = _mm_add_epi32(
        even, _mm_madd_epi16(
                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), c));
    odd = _mm_add_epi32(
        odd, _mm_madd_epi16(
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 1)), c));
  }
  const __m128i phase1 = RoundPackQ14(_mm_unpacklo_epi32(even, odd),
                                      _mm_unpackhi_epi32(even, odd));
  const __m128i v =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + one_slot));
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_set1_epi32(static_cast<uint16_t>(one_tap));
  const __m128i phase0 =
      RoundPackQ14(_mm_madd_epi16(_mm_unpacklo_epi16(v, zero), c),
                   _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), c));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi16(phase0, phase1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   _mm_unpackhi_epi16(phase0, phase1));
}

// Four outputs' sums folded at once: lane i of the result is the sum of
// the lanes of a[i].
inline __m128i FoldFour(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
  const __m128i t0 =
      _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
  const __m128i t1 =
      _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
  return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// The lanes of c[k] * x[k] over `n` (a multiple of kTapGroup) taps,
// unfolded.
inline __m128i DotLanes(const int16_t* c, const int16_t* x, int n) {
  __m128i acc = _mm_setzero_si128();
  for (int k = 0; k < n; k += kTapGroup) {
    acc = _mm_add_epi32(
        acc, _mm_madd_epi16(
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k))));
  }
  return acc;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define MAV_SILK_HAS_AVX2 1
// The AVX2 forms of the two hot loops, compiled for that target alone and
// run only where the processor reports it (UseAvx2()).

// HalfBandBlock() for sixteen inputs (thirty-two outputs).
__attribute__((target("avx2"))) void HalfBandBlockAvx2(const int16_t* base,
                                                       int one_slot,
                                                       int16_t one_tap,
                                                       const int32_t* pairs,
                                                       int pair_count,
                                                       int16_t* out) {
  __m256i even = _mm256_setzero_si256();
  __m256i odd = _mm256_setzero_si256();
  for (int m = 0; m < pair_count; ++m) {
    const __m256i c = _mm256_set1_epi32(pairs[m]);
    const int16_t* x = base + 2 * m;
    even = _mm256_add_epi32(
        even, _mm256_madd_epi16(
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)), c));
    odd = _mm256_add_epi32(
        odd,
        _mm256_madd_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 1)), c));
  }
  const __m256i half = _mm256_set1_epi32(1 << (kCoefShift - 1));
  // Within each 128-bit half the unpacks put the outputs back in order.
  const __m256i p1_lo = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_unpacklo_epi32(even, odd), half), kCoefShift);
  const __m256i p1_hi = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_unpackhi_epi32(even, odd), half), kCoefShift);
  const __m256i phase1 = _mm256_packs_epi32(p1_lo, p1_hi);
  const __m256i v =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + one_slot));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c = _mm256_set1_epi32(static_cast<uint16_t>(one_tap));
  const __m256i p0_lo = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, zero), c),
                       half),
      kCoefShift);
  const __m256i p0_hi = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, zero), c),
                       half),
      kCoefShift);
  const __m256i phase0 = _mm256_packs_epi32(p0_lo, p0_hi);
  // Inputs 0..3 and 8..11, then 4..7 and 12..15.
  const __m256i lo = _mm256_unpacklo_epi16(phase0, phase1);
  const __m256i hi = _mm256_unpackhi_epi16(phase0, phase1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                      _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The fractional interpolator's cached-row loop, eight outputs at a time
// while `limit` and the input (up to `end`) allow: output j uses row
// rows[rem * taps] against the samples from `window` + (pos - *pos) on.
// `taps` is a multiple of 16. Advances *pos and *rem; returns the count.
// kTaps is `taps` when fixed at compile time (a fully unrolled row), or 0.
template <int kTaps>
__attribute__((target("avx2"))) size_t FractionalRunAvx2(const int16_t* rows,
                                                         int taps,
                                                         const int16_t* window,
                                                         int64_t* pos,
                                                         int64_t* rem,
                                                         int64_t step_whole,
                                                         int64_t step_rem,
                                                         int64_t den,
                                                         int64_t end,
                                                         size_t limit,
                                                         int16_t* out) {
  // Lane j follows output j of each eight: its position (from *pos) and
  // its offset. The lanes step eight outputs at once, independently, so
  // no output waits for the step before it.
  const int64_t start = *pos;
  alignas(32) int32_t sample_at[8];
  alignas(32) int32_t offset_at[8];
  int64_t p = start;
  int64_t r = *rem;
  for (int j = 0; j < 8; ++j) {
    sample_at[j] = static_cast<int32_t>(p - start);
    offset_at[j] = static_cast<int32_t>(r);
    p += step_whole;
    r += step_rem;
    if (r >= den) {
      r -= den;
      ++p;
    }
  }
  const int64_t eight = 8 * (step_whole * den + step_rem);
  const __m256i whole8 = _mm256_set1_epi32(static_cast<int32_t>(eight / den));
  const __m256i rem8 = _mm256_set1_epi32(static_cast<int32_t>(eight % den));
  const __m256i den_v = _mm256_set1_epi32(static_cast<int32_t>(den));
  const __m256i den_less1 = _mm256_set1_epi32(static_cast<int32_t>(den - 1));
  const __m256i taps_v = _mm256_set1_epi32(kTaps ? kTaps : taps);
  __m256i lane_pos =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(sample_at));
  __m256i lane_rem =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(offset_at));
  const int64_t avail = end - start;
  int32_t row_at[8];
  size_t count = 0;
  while (count + 8 <= limit) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(sample_at), lane_pos);
    if (sample_at[7] >= avail)
      break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row_at),
                        _mm256_mullo_epi32(lane_rem, taps_v));
    __m256i acc[8];
    for (int j = 0; j < 8; ++j) {
      const int16_t* c = rows + row_at[j];
      const int16_t* x = window + sample_at[j];
      __m256i a = _mm256_setzero_si256();
      for (int k = 0; k < (kTaps ? kTaps : taps); k += 16) {
        a = _mm256_add_epi32(
            a,
            _mm256_madd_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k))));
      }
      acc[j] = a;
    }
    // Lanes 0..3 hold the low-half sums of outputs 0..3 (t0) or 4..7
    // (t1), lanes 4..7 the high-half ones.
    const __m256i t0 = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[0], acc[1]),
                                         _mm256_hadd_epi32(acc[2], acc[3]));
    const __m256i t1 = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[4], acc[5]),
                                         _mm256_hadd_epi32(acc[6], acc[7]));
    __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(t0, t1, 0x20),
                                    _mm256_permute2x128_si256(t0, t1, 0x31));
    sums = _mm256_srai_epi32(
        _mm256_add_epi32(sums, _mm256_set1_epi32(1 << (kCoefShift - 1))),
        kCoefShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count),
                     _mm_packs_epi32(_mm256_castsi256_si128(sums),
                                     _mm256_extracti128_si256(sums, 1)));
    count += 8;
    lane_rem = _mm256_add_epi32(lane_rem, rem8);
    const __m256i wrap = _mm256_cmpgt_epi32(lane_rem, den_less1);
    lane_rem = _mm256_sub_epi32(lane_rem, _mm256_and_si256(wrap, den_v));
    lane_pos = _mm256_sub_epi32(_mm256_add_epi32(lane_pos, whole8), wrap);
  }
  // Lane 0 holds the next output.
  _mm256_store_si256(reinterpret_cast<__m256i*>(sample_at), lane_pos);
  _mm256_store_si256(reinterpret_cast<__m256i*>(offset_at), lane_rem);
  *pos = start + sample_at[0];
  *rem = offset_at[0];
  return count;
}

// Whether this processor runs the AVX2 forms (asked once).
bool UseAvx2() {
  static const bool avx2 =
      mav_base::CPU().GetIntelMicroArchitecture() >= mav_base::CPU::AVX2;
  return avx2;
}
#endif

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 64; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17)
      break;
  }
  return sum;
}

double KaiserBeta(double attenuation_db) {
  if (attenuation_db > 50.0)
    return 0.1102 * (attenuation_db - 8.7);
  if (attenuation_db >= 21.0) {
    return 0.5842 * pow(attenuation_db - 21.0, 0.4) +
           0.07886 * (attenuation_db - 21.0);
  }
  return 0.0;
}

// Kaiser window over x in [0, 1].
double Kaiser(double x, double beta) {
  const double t = 2.0 * x - 1.0;
  if (t <= -1.0 || t >= 1.0)
    return t == -1.0 || t == 1.0 ? 1.0 / BesselI0(beta) : 0.0;
  return BesselI0(beta * sqrt(1.0 - t * t)) / BesselI0(beta);
}

// Ideal lowpass impulse response with cutoff `fc` (cycles per sample) at
// time t.
double Sinc(double fc, double t) {
  if (fabs(t) < 1e-12)
    return 2.0 * fc;
  return sin(2.0 * M_PI * fc * t) / (M_PI * t);
}

// Taps for a transition of `width` cycles per sample at kStopbandDb.
int KaiserLength(double width) {
  return static_cast<int>(
             ceil((kStopbandDb - 7.95) / (2.285 * 2.0 * M_PI * width))) +
         1;
}

int16_t ToQ14(double v) {
  return static_cast<int16_t>(
      std::clamp(lround(v * (1 << kCoefShift)), -32768L, 32767L));
}

// Samples from absolute index base() on: the history a stage still needs
// and the input it has not used yet.
class SampleQueue {
 public:
  explicit SampleQueue(int history) : buf_(history, 0), base_(-history) {}

  void Append(const int16_t* in, size_t n) {
    buf_.insert(buf_.end(), in, in + n);
  }
  int64_t end() const { return base_ + static_cast<int64_t>(buf_.size()); }
  const int16_t* At(int64_t index) const { return &buf_[index - base_]; }
  // Drops what lies before `index`.
  void KeepFrom(int64_t index) {
    if (index <= base_)
      return;
    const size_t drop =
        static_cast<size_t>(std::min<int64_t>(index - base_, buf_.size()));
    buf_.erase(buf_.begin(), buf_.begin() + drop);
    base_ += static_cast<int64_t>(drop);
  }
  void Reset(int history) {
    buf_.assign(history, 0);
    base_ = -history;
  }

 private:
  std::vector<int16_t> buf_;
  int64_t base_;
};

}  // namespace

// One step of the path. Push() hands it input; Produce() writes up to
// `limit` outputs, as many as the input so far allows, and returns the
// count.
class SilkStage {
 public:
  virtual ~SilkStage() = default;
  virtual void Push(const int16_t* in, size_t n) = 0;
  virtual size_t Produce(int16_t* out, size_t limit) = 0;
  virtual void Clear() = 0;
  // Outputs for `n` inputs, at most (for scratch sizes).
  virtual size_t MaxOutput(size_t n) const = 0;
};

namespace {

class CopyStage : public SilkStage {
 public:
  void Push(const int16_t* in, size_t n) override {
    pending_.insert(pending_.end(), in, in + n);
  }
  size_t Produce(int16_t* out, size_t limit) override {
    const size_t n = std::min(limit, pending_.size());
    if (n > 0)
      memcpy(out, pending_.data(), n * sizeof(int16_t));
    pending_.erase(pending_.begin(), pending_.begin() + n);
    return n;
  }
  void Clear() override { pending_.clear(); }
  size_t MaxOutput(size_t n) const override { return n + pending_.size(); }

 private:
  std::vector<int16_t> pending_;
};

// Rational L/M rate change by a polyphase FIR: the input is thought of as
// upsampled by L with zeros, lowpassed and kept every M-th sample. Output
// j uses input up to index floor(j * M / L) only.
class PolyphaseStage : public SilkStage {
 public:
  // Lowpass at the narrower side's Nyquist frequency.
  PolyphaseStage(int up, int down) : up_(up), down_(down), queue_(0) {
    const double band = 0.5 * std::min(1.0, static_cast<double>(up) / down);
    // At the prototype's rate (input rate x up).
    const double pass = kPassFraction * band / up;
    const double stop = kStopFraction * band / up;
    const double fc = band / up;
    int length = KaiserLength(stop - pass);
    // A length of a multiple of `up` plus one centres the prototype on a
    // branch-0 sample: a half-band filter then has a one-tap branch.
    length = ((length + up - 1) / up) * up + 1;
    const double beta = KaiserBeta(kStopbandDb);
    const double centre = (length - 1) / 2.0;
    std::vector<double> h(length);
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
      h[i] = Sinc(fc, i - centre) *
             Kaiser(static_cast<double>(i) / (length - 1), beta);
      sum += h[i];
    }
    taps_ = RoundUpTaps((length + up - 1) / up);
    coefs_.assign(static_cast<size_t>(taps_) * up, 0);
    first_.assign(up, taps_);
    last_.assign(up, 0);
    for (int phase = 0; phase < up; ++phase) {
      for (int k = 0; k < taps_; ++k) {
        const int i = phase + k * up;
        const double v = i < length ? h[i] * up / sum : 0.0;
        // Stored oldest sample first: coefficient of x[n - k] at
        // taps_ - 1 - k.
        const int16_t q = ToQ14(v);
        const int slot = taps_ - 1 - k;
        coefs_[phase * taps_ + slot] = q;
        if (q != 0) {
          first_[phase] = std::min(first_[phase], slot);
          last_[phase] = std::max(last_[phase], slot + 1);
        }
      }
    }
    queue_.Reset(taps_ - 1);
    step_whole_ = down / up;
    step_phase_ = down % up;
    if (up == 2 && down == 1 && last_[0] - first_[0] == 1) {
      half_band_ = true;
#if defined(MAV_SILK_HAS_AVX2)
      avx2_ = UseAvx2();
#endif
      for (int m = 0; m < taps_ / 2; ++m) {
        const uint16_t lo = static_cast<uint16_t>(coefs_[taps_ + 2 * m]);
        const uint16_t hi = static_cast<uint16_t>(coefs_[taps_ + 2 * m + 1]);
        pairs_.push_back(static_cast<int32_t>(lo | (uint32_t{hi} << 16)));
      }
    }
  }

  void Push(const int16_t* in, size_t n) override {
    queue_.Append(in, n);
  }

  size_t Produce(int16_t* out, size_t limit) override {
    size_t count = 0;
#if defined(__SSE2__)
    // The 2x upsampler a block of eight inputs at a time.
    if (half_band_ && phase_ == 0) {
      const int64_t end = queue_.end();
#if defined(MAV_SILK_HAS_AVX2)
      if (avx2_) {
        while (count + 32 <= limit && n_ + 16 <= end) {
          HalfBandBlockAvx2(queue_.At(n_ - (taps_ - 1)), first_[0],
                            coefs_[first_[0]], pairs_.data(),
                            static_cast<int>(pairs_.size()), out + count);
          count += 32;
          next_ += 32;
          n_ += 16;
        }
      }
#endif
      while (count + 16 <= limit && n_ + 8 <= end) {
        HalfBandBlock(queue_.At(n_ - (taps_ - 1)), first_[0], coefs_[first_[0]],
                      pairs_.data(), static_cast<int>(pairs_.size()),
                      out + count);
        count += 16;
        next_ += 16;
        n_ += 8;
      }
    }
#endif
    // Output next_ sits at input n_ + phase_ / up_.
    while (count < limit && n_ < queue_.end()) {
      const int16_t* x = queue_.At(n_ - (taps_ - 1));
      const int16_t* c = &coefs_[phase_ * taps_];
      const int first = first_[phase_];
      // A one-tap branch (half-band filters have one) is a plain product.
      const int32_t acc = last_[phase_] - first == 1
                              ? static_cast<int32_t>(c[first]) * x[first]
                              : Dot(c + (first & ~(kTapGroup - 1)),
                                    x + (first & ~(kTapGroup - 1)),
                                    taps_ - (first & ~(kTapGroup - 1)));
      out[count++] = SaturateQ14(acc);
      ++next_;
      n_ += step_whole_;
      phase_ += step_phase_;
      if (phase_ >= up_) {
        phase_ -= up_;
        ++n_;
      }
    }
    queue_.KeepFrom(n_ - (taps_ - 1));
    return count;
  }

  void Clear() override {
    queue_.Reset(taps_ - 1);
    next_ = 0;
    n_ = 0;
    phase_ = 0;
  }

  size_t MaxOutput(size_t n) const override {
    const int64_t avail = queue_.end() + static_cast<int64_t>(n);
    const int64_t total = avail * up_ / down_ + 1;
    return static_cast<size_t>(std::max<int64_t>(0, total - next_));
  }

 private:
  const int up_;
  const int down_;
  int taps_ = 0;
  std::vector<int16_t> coefs_;
  // Per branch, the range of non-zero coefficients.
  std::vector<int> first_;
  std::vector<int> last_;
  SampleQueue queue_;
  int64_t next_ = 0;
  int64_t n_ = 0;
  int phase_ = 0;
  int64_t step_whole_ = 0;
  int step_phase_ = 0;
  // A 2x upsampler whose even branch is one tap; its odd branch as
  // coefficient pairs for HalfBandBlock().
  bool half_band_ = false;
  bool avx2_ = false;
  std::vector<int32_t> pairs_;
};

// Rate change by any ratio: output c sits at input position c * num / den,
// found between the kFractionalPhases rows of a windowed-sinc table by
// linear interpolation. Uses input up to floor(c * num / den) only.
class FractionalStage : public SilkStage {
 public:
  // The input rate is `num` / `den` times the output rate. `band_in` is
  // the input's occupied band as a fraction of its rate (images above
  // 1 - band_in x kStopFraction are removed).
  FractionalStage(int64_t num, int64_t den, double band_in)
      : num_(num), den_(den), queue_(0) {
    const double out_nyquist = 0.5 * static_cast<double>(den) / num;
    double pass;
    double stop;
    if (out_nyquist < band_in) {
      pass = kPassFraction * out_nyquist;
      stop = kStopFraction * out_nyquist;
    } else {
      pass = kPassFraction * band_in;
      stop = 1.0 - kStopFraction * band_in;
    }
    const int design =
        std::clamp(KaiserLength(stop - pass), 4, kMaxFractionalTaps);
    taps_ = RoundUpTaps(design);
    const double fc = 0.5 * (pass + stop);
    const double beta = KaiserBeta(kStopbandDb);
    const double centre = design / 2.0;
    coefs_.assign(static_cast<size_t>(kFractionalPhases + 1) * taps_, 0);
    std::vector<double> table((kFractionalPhases + 1) * design);
    for (int p = 0; p <= kFractionalPhases; ++p) {
      const double frac = static_cast<double>(p) / kFractionalPhases;
      double* row = &table[p * design];
      double sum = 0.0;
      for (int i = 0; i < design; ++i) {
        const double t = i + frac;
        row[i] = Sinc(fc, t - centre) * Kaiser(t / design, beta);
        sum += row[i];
      }
      for (int i = 0; i < design; ++i) {
        row[i] /= sum;
        coefs_[p * taps_ + (taps_ - 1 - i)] = ToQ14(row[i]);
      }
    }
    queue_.Reset(taps_ - 1);
    step_whole_ = num / den;
    step_rem_ = num % den;
    rows_per_rem_q16_ = static_cast<double>(kFractionalPhases) * 65536.0 /
                        static_cast<double>(den);
    // Outputs only ever sit at the `den` offsets rem / den: for a short
    // cycle each offset's row is interpolated here, once, and an output
    // is one dot product instead of two.
    if (den <= kMaxCachedOffsets) {
#if defined(MAV_SILK_HAS_AVX2)
      avx2_ = taps_ % 16 == 0 && UseAvx2();
#endif
      offsets_.assign(static_cast<size_t>(den) * taps_, 0);
      for (int64_t rem = 0; rem < den; ++rem) {
        int row;
        int32_t weight;
        RowAndWeight(rem, &row, &weight);
        const double w = weight / 65536.0;
        const double* c0 = &table[row * design];
        const double* c1 = c0 + design;
        for (int i = 0; i < design; ++i) {
          offsets_[rem * taps_ + (taps_ - 1 - i)] =
              ToQ14(c0[i] + (c1[i] - c0[i]) * w);
        }
      }
    }
  }

  void Push(const int16_t* in, size_t n) override {
    queue_.Append(in, n);
  }

  size_t Produce(int16_t* out, size_t limit) override {
    size_t count = 0;
    int64_t pos = pos_;
    int64_t rem = rem_;
    const int64_t end = queue_.end();
    const int taps = taps_;
    if (!offsets_.empty()) {
      const int16_t* const rows = offsets_.data();
#if defined(__SSE2__)
#if defined(MAV_SILK_HAS_AVX2)
      if (avx2_ && pos < end) {
        const auto run =
            taps == 16 ? &FractionalRunAvx2<16> : &FractionalRunAvx2<0>;
        count = run(rows, taps, queue_.At(pos - (taps - 1)), &pos, &rem,
                    step_whole_, step_rem_, den_, end, limit, out);
      }
#endif
      // Four outputs at a time, their sums folded together.
      while (count + 4 <= limit) {
        int64_t p[4] = {pos};
        int64_t r[4] = {rem};
        for (int j = 1; j < 4; ++j) {
          p[j] = p[j - 1];
          r[j] = r[j - 1];
          Step(&p[j], &r[j]);
        }
        if (p[3] >= end)
          break;
        __m128i lanes[4];
        for (int j = 0; j < 4; ++j) {
          lanes[j] =
              DotLanes(rows + r[j] * taps, queue_.At(p[j] - (taps - 1)), taps);
        }
        const __m128i sums = FoldFour(lanes[0], lanes[1], lanes[2], lanes[3]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count),
                         RoundPackQ14(sums, sums));
        count += 4;
        pos = p[3];
        rem = r[3];
        Step(&pos, &rem);
      }
#endif
      while (count < limit && pos < end) {
        out[count++] = SaturateQ14(
            Dot(rows + rem * taps, queue_.At(pos - (taps - 1)), taps));
        Step(&pos, &rem);
      }
      pos_ = pos;
      rem_ = rem;
      queue_.KeepFrom(pos_ - (taps_ - 1));
      return count;
    }
    const int16_t* const coefs = coefs_.data();
    while (count < limit && pos < end) {
      int row;
      int32_t weight;
      RowAndWeight(rem, &row, &weight);
      const int16_t* x = queue_.At(pos - (taps - 1));
      const int16_t* c0 = coefs + row * taps;
      int32_t acc0;
      int32_t acc1;
      Dot2(c0, c0 + taps, x, taps, &acc0, &acc1);
      const int64_t acc =
          acc0 + ((static_cast<int64_t>(acc1 - acc0) * weight) >> 16);
      out[count++] = SaturateQ14(acc);
      pos += step_whole_;
      rem += step_rem_;
      if (rem >= den_) {
        rem -= den_;
        ++pos;
      }
    }
    pos_ = pos;
    rem_ = rem;
    queue_.KeepFrom(pos_ - (taps_ - 1));
    return count;
  }

  void Clear() override {
    queue_.Reset(taps_ - 1);
    pos_ = 0;
    rem_ = 0;
  }

  size_t MaxOutput(size_t n) const override {
    const int64_t avail = queue_.end() + static_cast<int64_t>(n);
    const int64_t total = avail * den_ / num_ + 1;
    const int64_t done = (pos_ * den_ + rem_) / num_;
    return static_cast<size_t>(std::max<int64_t>(0, total - done + 1));
  }

 private:
  // Offsets a stage interpolates rows for at initialisation (at most
  // 1024 x 128 taps, 256 KiB).
  static constexpr int64_t kMaxCachedOffsets = 1024;

  // To the next output's position.
  void Step(int64_t* pos, int64_t* rem) const {
    *pos += step_whole_;
    *rem += step_rem_;
    if (*rem >= den_) {
      *rem -= den_;
      ++*pos;
    }
  }

  // The table row below the offset rem / den_ and the weight (Q16) of
  // the row above.
  void RowAndWeight(int64_t rem, int* row, int32_t* weight) const {
    const int64_t scaled =
        static_cast<int64_t>(static_cast<double>(rem) * rows_per_rem_q16_);
    *row = std::min(static_cast<int>(scaled >> 16), kFractionalPhases - 1);
    *weight = static_cast<int32_t>(scaled & 0xFFFF);
  }

  const int64_t num_;
  const int64_t den_;
  int taps_ = 0;
  std::vector<int16_t> coefs_;
  SampleQueue queue_;
  // Integer part and remainder (over den_) of the next output's position.
  int64_t pos_ = 0;
  int64_t rem_ = 0;
  int64_t step_whole_ = 0;
  int64_t step_rem_ = 0;
  double rows_per_rem_q16_ = 0.0;
  // Per offset rem, its interpolated row (empty for a long cycle).
  std::vector<int16_t> offsets_;
  bool avx2_ = false;
};

// A fourth-order Butterworth lowpass as two biquads, ahead of the
// fractional interpolator when it decimates from 44.1 kHz: it takes most
// of the band above the output's Nyquist frequency off the interpolator.
// Coefficients Q28, samples inside Q8.
class ArmaStage : public SilkStage {
 public:
  // `cutoff` in cycles per sample.
  explicit ArmaStage(double cutoff) {
    const double w0 = 2.0 * M_PI * cutoff;
    for (int s = 0; s < kSections; ++s) {
      const double q =
          1.0 / (2.0 * cos(M_PI * (2 * s + 1) / (4.0 * kSections)));
      const double alpha = sin(w0) / (2.0 * q);
      const double a0 = 1.0 + alpha;
      const double b0 = (1.0 - cos(w0)) / 2.0 / a0;
      Section& sec = sections_[s];
      sec.b[0] = ToQ28(b0);
      sec.b[1] = ToQ28(2.0 * b0);
      sec.b[2] = ToQ28(b0);
      sec.a[0] = ToQ28(-2.0 * cos(w0) / a0);
      sec.a[1] = ToQ28((1.0 - alpha) / a0);
    }
  }

  void Push(const int16_t* in, size_t n) override {
    pending_.insert(pending_.end(), in, in + n);
  }

  size_t Produce(int16_t* out, size_t limit) override {
    const size_t n = std::min(limit, pending_.size());
    for (size_t i = 0; i < n; ++i) {
      int32_t v = static_cast<int32_t>(pending_[i]) * 256;
      for (Section& s : sections_) {
        const int64_t acc = static_cast<int64_t>(s.b[0]) * v +
                            static_cast<int64_t>(s.b[1]) * s.x1 +
                            static_cast<int64_t>(s.b[2]) * s.x2 -
                            static_cast<int64_t>(s.a[0]) * s.y1 -
                            static_cast<int64_t>(s.a[1]) * s.y2;
        const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(
            (acc + (1 << 27)) >> 28, -(int64_t{1} << 28), int64_t{1} << 28));
        s.x2 = s.x1;
        s.x1 = v;
        s.y2 = s.y1;
        s.y1 = y;
        v = y;
      }
      out[i] = static_cast<int16_t>(std::clamp((v + 128) >> 8, -32768, 32767));
    }
    pending_.erase(pending_.begin(), pending_.begin() + n);
    return n;
  }

  void Clear() override {
    pending_.clear();
    for (Section& s : sections_)
      s.x1 = s.x2 = s.y1 = s.y2 = 0;
  }

  size_t MaxOutput(size_t n) const override { return n + pending_.size(); }

 private:
  static constexpr int kSections = 2;
  struct Section {
    int32_t b[3] = {0, 0, 0};
    int32_t a[2] = {0, 0};
    int32_t x1 = 0;
    int32_t x2 = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
  };
  static int32_t ToQ28(double v) {
    return static_cast<int32_t>(lround(v * (1 << 28)));
  }

  Section sections_[kSections];
  std::vector<int16_t> pending_;
};

}  // namespace

class SilkResamplerChain {
 public:
  SilkResamplerChain(int32_t in_rate, int32_t out_rate)
      : in_rate_(in_rate), out_rate_(out_rate) {
    const int pre = in_rate > 96000 ? 4 : in_rate > 48000 ? 2 : 1;
    const int post = out_rate > 96000 ? 4 : out_rate > 48000 ? 2 : 1;
    for (int f = pre; f > 1; f /= 2)
      stages_.push_back(std::make_unique<PolyphaseStage>(1, 2));
    // The core sees in_rate / pre and produces out_rate / post; scaled to
    // integers their ratio is in_scaled : out_scaled.
    const int64_t in_scaled = static_cast<int64_t>(in_rate) * post;
    const int64_t out_scaled = static_cast<int64_t>(out_rate) * pre;
    const int64_t g = std::gcd(in_scaled, out_scaled);
    const int64_t up = out_scaled / g;
    const int64_t down = in_scaled / g;
    static constexpr int64_t kFirRatios[][2] = {{3, 4}, {2, 3}, {1, 2}, {3, 8},
                                                {1, 3}, {1, 4}, {1, 6}};
    static constexpr int64_t kArmaNumerators[] = {80, 120, 160, 240, 320};
    bool fir = false;
    for (const auto& r : kFirRatios)
      fir = fir || (up == r[0] && down == r[1]);
    bool arma = false;
    for (int64_t n : kArmaNumerators)
      arma = arma || out_scaled * 441 == in_scaled * n;
    if (up == down) {
      stages_.push_back(std::make_unique<CopyStage>());
    } else if (up == 2 && down == 1) {
      stages_.push_back(std::make_unique<PolyphaseStage>(2, 1));
    } else if (fir) {
      stages_.push_back(std::make_unique<PolyphaseStage>(
          static_cast<int>(up), static_cast<int>(down)));
    } else {
      if (arma) {
        stages_.push_back(std::make_unique<ArmaStage>(
            0.5 * static_cast<double>(up) / static_cast<double>(down)));
      }
      stages_.push_back(std::make_unique<PolyphaseStage>(2, 1));
      // After the 2x upsampler the input occupies a quarter of its rate.
      stages_.push_back(std::make_unique<FractionalStage>(2 * down, up, 0.25));
    }
    for (int f = post; f > 1; f /= 2)
      stages_.push_back(std::make_unique<PolyphaseStage>(2, 1));
    scratch_.resize(stages_.size());
  }

  void Clear() {
    for (auto& s : stages_)
      s->Clear();
    total_in_ = 0;
    total_out_ = 0;
  }

  int Run(int16_t* out, int32_t capacity, const int16_t* in, int32_t in_len) {
    if (in_len > 0) {
      total_in_ += in_len;
      stages_[0]->Push(in, static_cast<size_t>(in_len));
    }
    for (size_t i = 0; i + 1 < stages_.size(); ++i) {
      std::vector<int16_t>& buf = scratch_[i];
      const size_t room = stages_[i]->MaxOutput(0);
      if (buf.size() < room)
        buf.resize(room);
      const size_t n = stages_[i]->Produce(buf.data(), room);
      stages_[i + 1]->Push(buf.data(), n);
    }
    const int64_t target = total_in_ * out_rate_ / in_rate_;
    const int64_t want = std::clamp<int64_t>(target - total_out_, 0, capacity);
    const size_t n = stages_.back()->Produce(
        out, static_cast<size_t>(std::max<int64_t>(0, want)));
    total_out_ += static_cast<int64_t>(n);
    return static_cast<int>(n);
  }

 private:
  const int64_t in_rate_;
  const int64_t out_rate_;
  std::vector<std::unique_ptr<SilkStage>> stages_;
  std::vector<std::vector<int16_t>> scratch_;
  int64_t total_in_ = 0;
  int64_t total_out_ = 0;
};

}  // namespace internal

zy_SKP_Silk_resampler_state_struct::zy_SKP_Silk_resampler_state_struct() =
    default;
zy_SKP_Silk_resampler_state_struct::~zy_SKP_Silk_resampler_state_struct() =
    default;

void zy_SKP_Silk_resampler_state_struct::Release() {
  chain.reset();
}

int zy_SKP_Silk_resampler_init(zy_SKP_Silk_resampler_state_struct* S,
                               int32_t fs_in_hz,
                               int32_t fs_out_hz) {
  if (!S)
    return -1;
  S->chain.reset();
  if (fs_in_hz < kSilkResamplerMinRate || fs_in_hz > kSilkResamplerMaxRate ||
      fs_out_hz < kSilkResamplerMinRate || fs_out_hz > kSilkResamplerMaxRate)
    return -1;
  S->chain =
      std::make_unique<internal::SilkResamplerChain>(fs_in_hz, fs_out_hz);
  return 0;
}

int zy_SKP_Silk_resampler_clear(zy_SKP_Silk_resampler_state_struct* S) {
  if (!S || !S->chain)
    return -1;
  S->chain->Clear();
  return 0;
}

int zy_SKP_Silk_resampler(zy_SKP_Silk_resampler_state_struct* S,
                          int16_t* out,
                          int32_t out_capacity,
                          const int16_t* in,
                          int32_t in_len) {
  if (!S || !S->chain)
    return -1;
  if (!out || out_capacity < 0 || (in_len > 0 && !in))
    return -1;
  return S->chain->Run(out, out_capacity, in, in_len < 0 ? 0 : in_len);
}

}  // namespace audio
}  // namespace mavel
