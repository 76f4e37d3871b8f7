#include "common_audio/neteq/signal_processing_library.h"

#include <string.h>

#include <algorithm>
#include <limits>

namespace {

// Two's-complement sums and products whose wrap is part of the fixed-point
// arithmetic (the values are those of 32-bit hardware adds).
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) -
                              static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) *
                              static_cast<uint32_t>(b));
}
inline int32_t WrapShl(int32_t a, int shift) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) << shift);
}

inline int16_t SatW32ToW16(int64_t v) {
  if (v > 32767)
    return 32767;
  if (v < -32768)
    return -32768;
  return static_cast<int16_t>(v);
}

// A 32-bit value as its high half and a 15-bit low half (the Q31 split of
// the Levinson-Durbin recursion).
struct HiLow {
  int16_t hi;
  int16_t low;
};
inline HiLow Split(int32_t v) {
  const int16_t hi = static_cast<int16_t>(v >> 16);
  return {hi, static_cast<int16_t>(WrapSub(v, WrapShl(hi, 16)) >> 1)};
}
inline int32_t Join(HiLow v) {
  return WrapAdd(WrapShl(v.hi, 16), WrapShl(v.low, 1));
}
// Product of two split Q31 values, in Q31 (without the low-by-low term).
inline int32_t MulHiLow(HiLow a, HiLow b) {
  const int32_t sum = WrapAdd(
      a.hi * b.hi, WrapAdd((a.hi * b.low) >> 15, (a.low * b.hi) >> 15));
  return WrapShl(sum, 1);
}
inline int32_t Abs32(int32_t v) {
  // |INT32_MIN| stays INT32_MIN, as in the 32-bit arithmetic.
  return v < 0 ? WrapSub(0, v) : v;
}

// One all-pass chain of the resampler: three first-order sections.
inline int32_t AllPassChain(int32_t x,
                            int32_t* s,
                            int16_t c0,
                            int16_t c1,
                            int16_t c2) {
  int32_t diff = WrapSub(x, s[1]);
  diff = WrapAdd(diff, 1 << 13) >> 14;
  const int32_t t1 = WrapAdd(s[0], WrapMul(diff, c0));
  s[0] = x;
  diff = WrapSub(t1, s[2]) >> 14;
  if (diff < 0)
    diff += 1;
  const int32_t t0 = WrapAdd(s[1], WrapMul(diff, c1));
  s[1] = t1;
  diff = WrapSub(t0, s[3]) >> 14;
  if (diff < 0)
    diff += 1;
  s[3] = WrapAdd(s[2], WrapMul(diff, c2));
  s[2] = t0;
  return s[3];
}
inline int32_t ChainA(int32_t x, int32_t* s) {
  return AllPassChain(x, s, 3050, 9368, 15063);
}
inline int32_t ChainB(int32_t x, int32_t* s) {
  return AllPassChain(x, s, 821, 6110, 12382);
}

constexpr int16_t kCoefficients48To32[2][8] = {
    {778, -2050, 1087, 23285, 12903, -3783, 441, 222},
    {222, 441, -3783, 12903, 23285, 1087, -2050, 778}};

}  // namespace

int16_t Mavel_WebRtcSpl_NormW32(int32_t a) {
  if (a == 0)
    return 0;
  const uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
  return static_cast<int16_t>(__builtin_clz(v) - 1);
}

int16_t Mavel_WebRtcSpl_NormU32(uint32_t a) {
  return a == 0 ? 0 : static_cast<int16_t>(__builtin_clz(a));
}

void Mavel_WebRtcSpl_MemSetW16(int16_t* vector, int16_t value, size_t length) {
  for (size_t i = 0; i < length; ++i)
    vector[i] = value;
}

void Mavel_WebRtcSpl_CrossCorrelationC(int32_t* cross_correlation,
                                       const int16_t* seq1,
                                       const int16_t* seq2,
                                       size_t dim_seq,
                                       size_t dim_cross_correlation,
                                       int right_shifts,
                                       int step_seq2) {
  for (size_t i = 0; i < dim_cross_correlation; ++i) {
    uint32_t corr = 0;
    for (size_t j = 0; j < dim_seq; ++j)
      corr += static_cast<uint32_t>((seq1[j] * seq2[j]) >> right_shifts);
    cross_correlation[i] = static_cast<int32_t>(corr);
    seq2 += step_seq2;
  }
}

int32_t Mavel_WebRtcSpl_DotProductWithScale(const int16_t* vector1,
                                            const int16_t* vector2,
                                            size_t length,
                                            int scaling) {
  int64_t sum = 0;
  size_t i = 0;
  for (; i + 3 < length; i += 4) {
    sum += (vector1[i] * vector2[i]) >> scaling;
    sum += (vector1[i + 1] * vector2[i + 1]) >> scaling;
    sum += (vector1[i + 2] * vector2[i + 2]) >> scaling;
    sum += (vector1[i + 3] * vector2[i + 3]) >> scaling;
  }
  for (; i < length; ++i)
    sum += (vector1[i] * vector2[i]) >> scaling;
  if (sum > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

int16_t Mavel_WebRtcSpl_GetScalingSquare(int16_t* in_vector,
                                         size_t in_vector_length,
                                         int times) {
  // bits(times) = 32 - leading zeros.
  const int16_t nbits =
      times == 0 ? 0
                 : static_cast<int16_t>(
                       32 - __builtin_clz(static_cast<uint32_t>(times)));
  const int16_t smax = Mavel_WebRtcSpl_MaxAbsValueW16(in_vector,
                                                      in_vector_length);
  const int16_t t = Mavel_WebRtcSpl_NormW32(smax * smax);
  if (smax == 0)
    return 0;
  return t > nbits ? 0 : static_cast<int16_t>(nbits - t);
}

int32_t Mavel_WebRtcSpl_Energy(int16_t* vector,
                               size_t vector_length,
                               int* scale_factor) {
  const int scaling = Mavel_WebRtcSpl_GetScalingSquare(
      vector, vector_length, static_cast<int>(vector_length));
  uint32_t energy = 0;
  for (size_t i = 0; i < vector_length; ++i)
    energy += static_cast<uint32_t>(vector[i] * vector[i]) >> scaling;
  *scale_factor = scaling;
  return static_cast<int32_t>(energy);
}

int32_t Mavel_WebRtcSpl_DivW32W16(int32_t num, int16_t den) {
  if (den == 0)
    return 0x7FFFFFFF;
  // The one quotient that does not fit saturates instead of trapping.
  if (den == -1 && num == std::numeric_limits<int32_t>::min())
    return 0x7FFFFFFF;
  return num / den;
}

int32_t Mavel_WebRtcSpl_DivW32HiLow(int32_t num,
                                    int16_t den_hi,
                                    int16_t den_low) {
  // Approximate 1 / den in Q14 from the high half alone.
  const int16_t approx =
      static_cast<int16_t>(Mavel_WebRtcSpl_DivW32W16(0x1FFFFFFF, den_hi));
  // den * approx in Q30, and the Newton correction 2 - den * approx.
  int32_t t = WrapAdd(WrapShl(den_hi * approx, 1),
                      WrapShl((den_low * approx) >> 15, 1));
  t = WrapSub(0x7FFFFFFF, t);
  const HiLow corr = Split(t);
  // approx * (2 - den * approx): 1 / den in Q29.
  t = WrapShl(WrapAdd(corr.hi * approx, (corr.low * approx) >> 15), 1);
  const HiLow inv = Split(t);
  const HiLow n = Split(num);
  t = WrapAdd(n.hi * inv.hi,
              WrapAdd((n.hi * inv.low) >> 15, (n.low * inv.hi) >> 15));
  return WrapShl(t, 3);
}

void Mavel_WebRtcSpl_AffineTransformVector(int16_t* out_vector,
                                           const int16_t* in_vector,
                                           int16_t gain,
                                           int32_t add_constant,
                                           int right_shifts,
                                           size_t vector_length) {
  for (size_t i = 0; i < vector_length; ++i) {
    out_vector[i] = static_cast<int16_t>(
        WrapAdd(in_vector[i] * gain, add_constant) >> right_shifts);
  }
}

int Mavel_WebRtcSpl_ScaleAndAddVectorsWithRoundC(const int16_t* in_vector1,
                                                 int16_t in_vector1_scale,
                                                 const int16_t* in_vector2,
                                                 int16_t in_vector2_scale,
                                                 int right_shifts,
                                                 int16_t* out_vector,
                                                 size_t length) {
  if (!in_vector1 || !in_vector2 || !out_vector || length == 0 ||
      right_shifts < 0) {
    return -1;
  }
  const int32_t round = (1 << right_shifts) >> 1;
  for (size_t i = 0; i < length; ++i) {
    const int32_t sum =
        WrapAdd(WrapAdd(in_vector1[i] * in_vector1_scale,
                        in_vector2[i] * in_vector2_scale),
                round);
    out_vector[i] = static_cast<int16_t>(sum >> right_shifts);
  }
  return 0;
}

namespace {
inline int32_t ClampQ12Sum(int32_t s) {
  if (s < -134217728)
    return -134217728;
  if (s > 134215679)
    return 134215679;
  return s;
}
}  // namespace

void Mavel_WebRtcSpl_FilterMAFastQ12(const int16_t* in_ptr,
                                     int16_t* out_ptr,
                                     const int16_t* b,
                                     size_t b_length,
                                     size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t s = 0;
    for (size_t k = 0; k < b_length; ++k)
      s += static_cast<uint32_t>(b[k] * in_ptr[static_cast<ptrdiff_t>(i) -
                                               static_cast<ptrdiff_t>(k)]);
    const int32_t clamped = ClampQ12Sum(static_cast<int32_t>(s));
    out_ptr[i] = static_cast<int16_t>((clamped + 2048) >> 12);
  }
}

void Mavel_WebRtcSpl_FilterARFastQ12(const int16_t* data_in,
                                     int16_t* data_out,
                                     const int16_t* coefficients,
                                     size_t coefficients_length,
                                     size_t data_length) {
  for (size_t i = 0; i < data_length; ++i) {
    uint32_t s = static_cast<uint32_t>(coefficients[0] * data_in[i]);
    for (size_t k = 1; k < coefficients_length; ++k) {
      s -= static_cast<uint32_t>(
          coefficients[k] *
          data_out[static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(k)]);
    }
    const int32_t clamped = ClampQ12Sum(static_cast<int32_t>(s));
    data_out[i] = static_cast<int16_t>((clamped + 2048) >> 12);
  }
}

int Mavel_WebRtcSpl_DownsampleFastC(const int16_t* data_in,
                                    size_t data_in_length,
                                    int16_t* data_out,
                                    size_t data_out_length,
                                    const int16_t* coefficients,
                                    size_t coefficients_length,
                                    int factor,
                                    size_t delay) {
  if (data_out_length == 0 || coefficients_length == 0 || factor <= 0)
    return -1;
  const size_t step = static_cast<size_t>(factor);
  const size_t end = delay + step * (data_out_length - 1) + 1;
  if (data_in_length < end)
    return -1;
  for (size_t i = delay; i < end; i += step) {
    uint32_t s = 2048;
    for (size_t j = 0; j < coefficients_length; ++j) {
      s += static_cast<uint32_t>(
          coefficients[j] *
          data_in[static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(j)]);
    }
    *data_out++ = SatW32ToW16(static_cast<int32_t>(s) >> 12);
  }
  return 0;
}

int16_t Mavel_WebRtcSpl_LevinsonDurbin(const int32_t* r,
                                       int16_t* a,
                                       int16_t* k,
                                       size_t order) {
  constexpr size_t kMaxOrder = 16;
  if (order == 0 || order > kMaxOrder)
    return 0;
  HiLow rr[kMaxOrder + 1];
  HiLow aa[kMaxOrder + 1];
  HiLow upd[kMaxOrder + 1];

  const int norm = Mavel_WebRtcSpl_NormW32(r[0]);
  for (size_t i = 0; i <= order; ++i)
    rr[i] = Split(WrapShl(r[i], norm));

  // 1 - k^2 in Q31 for the split reflection coefficient `kk`.
  auto one_minus_k2 = [](HiLow kk) {
    int32_t k2 = WrapShl(WrapAdd((kk.hi * kk.low) >> 14, kk.hi * kk.hi), 1);
    return Split(WrapSub(0x7FFFFFFF, Abs32(k2)));
  };

  // First reflection coefficient: -r[1] / r[0].
  const int32_t r1 = Join(rr[1]);
  int32_t q = Mavel_WebRtcSpl_DivW32HiLow(Abs32(r1), rr[0].hi, rr[0].low);
  if (r1 > 0)
    q = WrapSub(0, q);
  HiLow kk = Split(q);
  k[0] = kk.hi;
  aa[1] = Split(q >> 4);  // Q27

  int32_t alpha = MulHiLow(rr[0], one_minus_k2(kk));
  int alpha_exp = Mavel_WebRtcSpl_NormW32(alpha);
  HiLow alpha_hl = Split(WrapShl(alpha, alpha_exp));

  for (size_t i = 2; i <= order; ++i) {
    int32_t s = 0;
    for (size_t j = 1; j < i; ++j) {
      s = WrapAdd(s, WrapAdd(WrapShl(rr[j].hi * aa[i - j].hi, 1),
                             WrapShl(((rr[j].hi * aa[i - j].low) >> 15) +
                                         ((rr[j].low * aa[i - j].hi) >> 15),
                                     1)));
    }
    s = WrapShl(s, 4);
    s = WrapAdd(s, Join(rr[i]));

    q = Mavel_WebRtcSpl_DivW32HiLow(Abs32(s), alpha_hl.hi, alpha_hl.low);
    if (s > 0)
      q = WrapSub(0, q);
    // Undo alpha's normalisation, saturating where that overflows.
    const int qnorm = Mavel_WebRtcSpl_NormW32(q);
    if (alpha_exp <= qnorm || q == 0)
      q = WrapShl(q, alpha_exp);
    else
      q = q > 0 ? std::numeric_limits<int32_t>::max()
                : std::numeric_limits<int32_t>::min();
    kk = Split(q);
    k[i - 1] = kk.hi;
    if ((kk.hi < 0 ? -kk.hi : kk.hi) > 32750)
      return 0;

    for (size_t j = 1; j < i; ++j) {
      const int32_t t = WrapAdd(Join(aa[j]), MulHiLow(kk, aa[i - j]));
      upd[j] = Split(t);
    }
    upd[i] = Split(q >> 4);

    alpha = MulHiLow(alpha_hl, one_minus_k2(kk));
    const int anorm = Mavel_WebRtcSpl_NormW32(alpha);
    alpha_hl = Split(WrapShl(alpha, anorm));
    alpha_exp += anorm;
    for (size_t j = 1; j <= i; ++j)
      aa[j] = upd[j];
  }

  a[0] = 4096;
  for (size_t i = 1; i <= order; ++i) {
    const int32_t q27 = Join(aa[i]);
    a[i] = static_cast<int16_t>(WrapAdd(WrapShl(q27, 1), 32768) >> 16);
  }
  return 1;
}

int16_t Mavel_WebRtcSpl_MaxAbsValueW16C(const int16_t* vector, size_t length) {
  int maximum = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = vector[i] < 0 ? -vector[i] : vector[i];
    if (v > maximum)
      maximum = v;
  }
  return static_cast<int16_t>(maximum > 32767 ? 32767 : maximum);
}

int32_t Mavel_WebRtcSpl_MaxAbsValueW32C(const int32_t* vector, size_t length) {
  int64_t maximum = 0;
  for (size_t i = 0; i < length; ++i) {
    const int64_t v = vector[i] < 0 ? -int64_t{vector[i]} : vector[i];
    if (v > maximum)
      maximum = v;
  }
  return static_cast<int32_t>(maximum > 0x7FFFFFFF ? 0x7FFFFFFF : maximum);
}

int16_t Mavel_WebRtcSpl_MaxValueW16C(const int16_t* vector, size_t length) {
  int16_t maximum = -32768;
  for (size_t i = 0; i < length; ++i) {
    if (vector[i] > maximum)
      maximum = vector[i];
  }
  return maximum;
}

size_t Mavel_WebRtcSpl_MaxIndexW16(const int16_t* vector, size_t length) {
  size_t index = 0;
  for (size_t i = 1; i < length; ++i) {
    if (vector[i] > vector[index])
      index = i;
  }
  return index;
}

size_t Mavel_WebRtcSpl_MaxIndexW32(const int32_t* vector, size_t length) {
  size_t index = 0;
  for (size_t i = 1; i < length; ++i) {
    if (vector[i] > vector[index])
      index = i;
  }
  return index;
}

void Mavel_WebRtcSpl_VectorBitShiftW16(int16_t* out_vector,
                                       size_t vector_length,
                                       const int16_t* in_vector,
                                       int16_t right_shifts) {
  for (size_t i = 0; i < vector_length; ++i) {
    out_vector[i] = static_cast<int16_t>(
        right_shifts > 0 ? in_vector[i] >> right_shifts
                         : WrapShl(in_vector[i], -right_shifts));
  }
}

void Mavel_WebRtcSpl_VectorBitShiftW32ToW16(int16_t* out_vector,
                                            size_t vector_length,
                                            const int32_t* in_vector,
                                            int right_shifts) {
  for (size_t i = 0; i < vector_length; ++i) {
    const int64_t v = right_shifts >= 0
                          ? int64_t{in_vector[i] >> right_shifts}
                          : int64_t{in_vector[i]} * (int64_t{1} << -right_shifts);
    out_vector[i] = SatW32ToW16(v);
  }
}

int32_t Mavel_WebRtcSpl_SqrtFloor(int32_t value) {
  if (value <= 0)
    return 0;
  uint32_t rest = static_cast<uint32_t>(value);
  // Twice the root found so far.
  uint32_t root2 = 0;
  for (int b = 15; b >= 0; --b) {
    const uint32_t trial = (root2 + (1u << b)) << b;
    if (rest >= trial) {
      rest -= trial;
      root2 |= 2u << b;
    }
  }
  return static_cast<int32_t>(root2 >> 1);
}

void Mavel_WebRtcSpl_DownBy2ShortToInt(const int16_t* in,
                                       int32_t len,
                                       int32_t* out,
                                       int32_t* state) {
  const int32_t pairs = len >> 1;
  for (int32_t i = 0; i < pairs; ++i) {
    const int32_t even = WrapShl(in[2 * i], 15) + (1 << 14);
    const int32_t odd = WrapShl(in[2 * i + 1], 15) + (1 << 14);
    out[i] = (ChainA(even, state) >> 1) + (ChainB(odd, state + 4) >> 1);
  }
}

void Mavel_WebRtcSpl_LPBy2IntToInt(const int32_t* in,
                                   int32_t len,
                                   int32_t* out,
                                   int32_t* state) {
  const int32_t pairs = len >> 1;
  // Even outputs: the odd inputs one pair late, and the even inputs.
  int32_t delayed = state[12];
  for (int32_t i = 0; i < pairs; ++i) {
    out[2 * i] = ChainA(delayed, state) >> 1;
    delayed = in[2 * i + 1];
  }
  for (int32_t i = 0; i < pairs; ++i) {
    out[2 * i] =
        WrapAdd(out[2 * i], ChainB(in[2 * i], state + 4) >> 1) >> 15;
  }
  // Odd outputs: the even inputs and the odd inputs. The last chain's
  // state[12] ends up holding the last odd input, the next call's delay.
  for (int32_t i = 0; i < pairs; ++i)
    out[2 * i + 1] = ChainA(in[2 * i], state + 8) >> 1;
  for (int32_t i = 0; i < pairs; ++i) {
    out[2 * i + 1] =
        WrapAdd(out[2 * i + 1], ChainB(in[2 * i + 1], state + 12) >> 1) >> 15;
  }
}

void Mavel_WebRtcSpl_Resample48khzTo32khz(const int32_t* in,
                                          int32_t* out,
                                          size_t k) {
  for (size_t m = 0; m < k; ++m) {
    uint32_t s0 = 1 << 14;
    uint32_t s1 = 1 << 14;
    for (int j = 0; j < 8; ++j) {
      s0 += static_cast<uint32_t>(kCoefficients48To32[0][j]) *
            static_cast<uint32_t>(in[j]);
      s1 += static_cast<uint32_t>(kCoefficients48To32[1][j]) *
            static_cast<uint32_t>(in[j + 1]);
    }
    out[0] = static_cast<int32_t>(s0);
    out[1] = static_cast<int32_t>(s1);
    in += 3;
    out += 2;
  }
}

void Mavel_WebRtcSpl_DownBy2IntToShort(int32_t* in,
                                       int32_t len,
                                       int16_t* out,
                                       int32_t* state) {
  const int32_t pairs = len >> 1;
  for (int32_t i = 0; i < pairs; ++i)
    in[2 * i] = ChainA(in[2 * i], state) >> 1;
  for (int32_t i = 0; i < pairs; ++i)
    in[2 * i + 1] = ChainB(in[2 * i + 1], state + 4) >> 1;
  for (int32_t i = 0; i < pairs; ++i)
    out[i] = SatW32ToW16(WrapAdd(in[2 * i], in[2 * i + 1]) >> 15);
}

void Mavel_WebRtcSpl_Resample48khzTo8khz(
    const int16_t* in,
    int16_t* out,
    Mavel_WebRtcSpl_State48khzTo8khz* state,
    int32_t* scratch) {
  // 48 -> 24 kHz: 480 samples to 240 values at scratch[256].
  Mavel_WebRtcSpl_DownBy2ShortToInt(in, 480, scratch + 256, state->S_48_24);
  // Low pass at 24 kHz into scratch[16 .. 255].
  Mavel_WebRtcSpl_LPBy2IntToInt(scratch + 256, 240, scratch + 16,
                                state->S_24_24);
  // 24 -> 16 kHz, with the previous call's last 8 values in front.
  memcpy(scratch + 8, state->S_24_16, sizeof(state->S_24_16));
  memcpy(state->S_24_16, scratch + 248, sizeof(state->S_24_16));
  Mavel_WebRtcSpl_Resample48khzTo32khz(scratch + 8, scratch, 80);
  // 16 -> 8 kHz.
  Mavel_WebRtcSpl_DownBy2IntToShort(scratch, 160, out, state->S_16_8);
}

void Mavel_WebRtcSpl_ResetResample48khzTo8khz(
    Mavel_WebRtcSpl_State48khzTo8khz* state) {
  memset(state, 0, sizeof(*state));
}

const Mavel_MaxAbsValueW16 Mavel_WebRtcSpl_MaxAbsValueW16 =
    Mavel_WebRtcSpl_MaxAbsValueW16C;
const Mavel_MaxAbsValueW32 Mavel_WebRtcSpl_MaxAbsValueW32 =
    Mavel_WebRtcSpl_MaxAbsValueW32C;
const Mavel_MaxValueW16 Mavel_WebRtcSpl_MaxValueW16 =
    Mavel_WebRtcSpl_MaxValueW16C;
const Mavel_CrossCorrelation Mavel_WebRtcSpl_CrossCorrelation =
    Mavel_WebRtcSpl_CrossCorrelationC;
const Mavel_DownsampleFast Mavel_WebRtcSpl_DownsampleFast =
    Mavel_WebRtcSpl_DownsampleFastC;
const Mavel_ScaleAndAddVectorsWithRound
    Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound =
        Mavel_WebRtcSpl_ScaleAndAddVectorsWithRoundC;

int32_t Mavel_WebRtcSpl_ShiftW32(int32_t value, int shift) {
  if (shift >= 0) {
    const int64_t shifted =
        static_cast<int64_t>(value) * (int64_t{1} << std::min(shift, 32));
    return static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(shifted, INT32_MIN), INT32_MAX));
  }
  return value >> std::min(-shift, 31);
}
