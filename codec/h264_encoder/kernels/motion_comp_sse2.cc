/*
 * Gives motion compensation in SSE2 with the same rounding as the portable kernels, and gathers
 * both forms into sets of function pointers. Samples are widened to 16-bit lanes, filtered or
 * weighted, then packed back with saturation. Rows are cut into steps of eight, four and single
 * samples, so that any width works without writing past it. Quarter-sample luma first fills small
 * temporary planes of half samples and then averages two sources, or copies one.
 */
#include "codec/h264_encoder/kernels/motion_comp_sse2.h"

#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

// The entries are positional, and the three half-sample kernels share one signature, so a swapped
// pair would compile and give wrong predictions.
const McKernels& PortableMcKernels() {
  static constexpr McKernels kPortable = {Qv264McHorVer20_c, Qv264McHorVer02_c,
                                          Qv264McHorVer22_c, Qv264McLuma_c,
                                          Qv264McChroma_c,   Qv264PixelAvg_c};
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load4;
using sse2::Load8;
using sse2::Store4;

// Eight (or, with kWidth 4, four) pixels as 16-bit lanes.
template <int kWidth>
inline __m128i LoadWide(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kWidth == 8)
    return _mm_unpacklo_epi8(Load8(p), zero);
  else
    return _mm_unpacklo_epi8(Load4(p), zero);
}

// The saturating pack is the clip to 0..255 that the portable kernels do with Clip255.
template <int kWidth>
inline void StoreNarrow(uint8_t* p, __m128i v) {
  const __m128i bytes = _mm_packus_epi16(v, v);
  if constexpr (kWidth == 8)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
  else
    Store4(p, bytes);
}

// a - 5b + 20c + 20d - 5e + f in 16-bit lanes.
inline __m128i Tap6(__m128i a,
                    __m128i b,
                    __m128i c,
                    __m128i d,
                    __m128i e,
                    __m128i f) {
  // The result stays within -2,550..10,710 for 8-bit samples, so 16-bit lanes are enough for one
  // pass.
  const __m128i outer = _mm_add_epi16(a, f);
  const __m128i near = _mm_add_epi16(b, e);
  const __m128i inner = _mm_add_epi16(c, d);
  return _mm_add_epi16(
      _mm_sub_epi16(outer, _mm_mullo_epi16(near, _mm_set1_epi16(5))),
      _mm_mullo_epi16(inner, _mm_set1_epi16(20)));
}

// (sum + 16) >> 5 as the portable kernels round a half sample.
inline __m128i RoundHalf(__m128i sum) {
  // The shift must be arithmetic: a negative sum has to stay negative so that the later pack turns
  // it into 0.
  return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16)), 5);
}

// Six loads, each one sample further on, put the six taps of an output in the same lane. Samples
// from p - 2 to p + kWidth + 2 are read.
template <int kWidth>
inline __m128i HalfHor(const uint8_t* p) {
  return RoundHalf(Tap6(LoadWide<kWidth>(p - 2), LoadWide<kWidth>(p - 1),
                        LoadWide<kWidth>(p), LoadWide<kWidth>(p + 1),
                        LoadWide<kWidth>(p + 2), LoadWide<kWidth>(p + 3)));
}

// The unrounded vertical sums of 8 (or 4) columns from `p`.
template <int kWidth>
inline __m128i VerSums(const uint8_t* p, int32_t s) {
  // One load per row, from two rows above `p` to three below. The sums stay unrounded because the
  // centre filter needs them at full precision.
  return Tap6(LoadWide<kWidth>(p - 2 * s), LoadWide<kWidth>(p - s),
              LoadWide<kWidth>(p), LoadWide<kWidth>(p + s),
              LoadWide<kWidth>(p + 2 * s), LoadWide<kWidth>(p + 3 * s));
}

template <int kWidth>
inline __m128i HalfVer(const uint8_t* p, int32_t s) {
  return RoundHalf(VerSums<kWidth>(p, s));
}

// The centre half samples of the kWidth columns from `p`: the vertical
// sums of columns -2..5 (`lo`) and 3..10 (`hi`, 3..6 when 4 wide), so
// that no column past the portable kernel's last is read.
template <int kWidth>
inline __m128i HalfCentre(const uint8_t* p, int32_t s) {
  // `lo` is eight wide even when four columns are wanted, as those four outputs need the sums of
  // columns -2 to 6.
  const __m128i lo = VerSums<8>(p - 2, s);
  const __m128i hi = VerSums<kWidth>(p + 3, s);
  // Column k + lane: from `lo` below lane 8 - k, from `hi` from lane 5 - k
  // on; where both give it, they give the same value.
  const __m128i v0 = lo;
  // For v1, columns -1 to 6: `lo` moved down one lane fills lanes 0 to 6, and `hi` moved up four
  // lanes fills 4 to 7. The shifts bring in zeros, so the OR leaves each value intact.
  const __m128i v1 = _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 8));
  const __m128i v2 = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 6));
  const __m128i v3 = _mm_or_si128(_mm_srli_si128(lo, 6), _mm_slli_si128(hi, 4));
  const __m128i v4 = _mm_or_si128(_mm_srli_si128(lo, 8), _mm_slli_si128(hi, 2));
  const __m128i v5 = hi;
  // _mm_set_epi16 lists the highest lane first, so the lowest pair here is (1, -5). It weights v0
  // by 1 and v1 by -5, while k51 does the reverse for v4 and v5.
  const __m128i k15 = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const __m128i k2020 = _mm_set1_epi16(20);
  const __m128i k51 = _mm_set_epi16(1, -5, 1, -5, 1, -5, 1, -5);
  const __m128i round = _mm_set1_epi32(512);
  // The second pass needs 32 bits: a flat area of 255 has vertical sums of 8,160, and their
  // weighted sum is 261,120. Adding 512 and shifting by 10 gives back 255. Unpacking pairs the
  // lanes so that one multiply-add applies two taps.
  auto half = [&](auto unpack) {
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(unpack(v0, v1), k15),
                                    _mm_madd_epi16(unpack(v2, v3), k2020)),
                      _mm_madd_epi16(unpack(v4, v5), k51));
    return _mm_srai_epi32(_mm_add_epi32(sum, round), 10);
  };
  const __m128i low =
      half([](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); });
  const __m128i high =
      kWidth == 8
          ? half([](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); })
          : _mm_setzero_si128();
  // The values fit 16 bits but may still lie outside 0..255; StoreNarrow clips them.
  return _mm_packs_epi32(low, high);
}

inline uint8_t Clip255(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline int32_t Tap6At(const uint8_t* p, int32_t step) {
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] -
         5 * p[2 * step] + p[3 * step];
}

// The scalar centre sample for columns left over after the vector steps; its arithmetic must match
// HalfCentre, or the result would depend on the block width.
inline uint8_t HalfCentreAt(const uint8_t* p, int32_t s) {
  int32_t v[6];
  for (int i = 0; i < 6; ++i)
    v[i] = Tap6At(p + i - 2, s);
  return Clip255(
      (v[0] - 5 * v[1] + 20 * v[2] + 20 * v[3] - 5 * v[4] + v[5] + 512) >> 10);
}

// Runs `step8` over the row's 8-wide columns, then `step4`, then `one`
// on each sample left.
template <typename Step8, typename Step4, typename One>
inline void ForColumns(int32_t width, Step8 step8, Step4 step4, One one) {
  // At most one 4-wide step is needed, since fewer than eight columns remain after the loop. A
  // width of 15 is split as 8, 4, 1, 1, 1 and a width of 17 as 8, 8, 1.
  int32_t x = 0;
  for (; x + 8 <= width; x += 8)
    step8(x);
  if (x + 4 <= width) {
    step4(x);
    x += 4;
  }
  for (; x < width; ++x)
    one(x);
}

// `src` points at the whole samples to the left of the outputs. The vector and scalar steps round
// and clip alike, so the split of a row does not show in the result.
void HalfHorPlane(const uint8_t* src,
                  int32_t ss,
                  uint8_t* dst,
                  int32_t ds,
                  int32_t width,
                  int32_t height) {
  for (int32_t y = 0; y < height; ++y, src += ss, dst += ds) {
    ForColumns(
        width, [&](int32_t x) { StoreNarrow<8>(dst + x, HalfHor<8>(src + x)); },
        [&](int32_t x) { StoreNarrow<4>(dst + x, HalfHor<4>(src + x)); },
        [&](int32_t x) { dst[x] = Clip255((Tap6At(src + x, 1) + 16) >> 5); });
  }
}

void HalfVerPlane(const uint8_t* src,
                  int32_t ss,
                  uint8_t* dst,
                  int32_t ds,
                  int32_t width,
                  int32_t height) {
  for (int32_t y = 0; y < height; ++y, src += ss, dst += ds) {
    ForColumns(
        width,
        [&](int32_t x) { StoreNarrow<8>(dst + x, HalfVer<8>(src + x, ss)); },
        [&](int32_t x) { StoreNarrow<4>(dst + x, HalfVer<4>(src + x, ss)); },
        [&](int32_t x) { dst[x] = Clip255((Tap6At(src + x, ss) + 16) >> 5); });
  }
}

// Each 8-wide step recomputes its vertical sums; nothing is carried from one row to the next.
void HalfCentrePlane(const uint8_t* src,
                     int32_t ss,
                     uint8_t* dst,
                     int32_t ds,
                     int32_t width,
                     int32_t height) {
  for (int32_t y = 0; y < height; ++y, src += ss, dst += ds) {
    ForColumns(
        width,
        [&](int32_t x) { StoreNarrow<8>(dst + x, HalfCentre<8>(src + x, ss)); },
        [&](int32_t x) { StoreNarrow<4>(dst + x, HalfCentre<4>(src + x, ss)); },
        [&](int32_t x) { dst[x] = HalfCentreAt(src + x, ss); });
  }
}

// PAVGB computes (a + b + 1) >> 1, the same rounding as the scalar tail.
void Average(uint8_t* dst,
             int32_t ds,
             const uint8_t* a,
             int32_t as,
             const uint8_t* b,
             int32_t bs,
             int32_t width,
             int32_t height) {
  for (int32_t y = 0; y < height; ++y, dst += ds, a += as, b += bs) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                       _mm_avg_epu8(sse2::Load16(a + x), sse2::Load16(b + x)));
    }
    // The helper counts from zero over the columns that are left, so each step adds `x` to reach
    // its place in the row.
    ForColumns(
        width - x,
        [&](int32_t i) {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x + i),
                           _mm_avg_epu8(Load8(a + x + i), Load8(b + x + i)));
        },
        [&](int32_t i) {
          Store4(dst + x + i, _mm_avg_epu8(Load4(a + x + i), Load4(b + x + i)));
        },
        [&](int32_t i) {
          dst[x + i] = static_cast<uint8_t>((a[x + i] + b[x + i] + 1) >> 1);
        });
  }
}

void Copy(const uint8_t* s, int32_t ss, uint8_t* d, int32_t ds, int w, int h) {
  for (int y = 0; y < h; ++y, s += ss, d += ds)
    memcpy(d, s, w);
}

// Quarter-sample luma: the planes the fraction needs, for this block only
// (a row or a column more where the fraction reads one), then their
// average or the one plane.
void Luma(const uint8_t* ref,
          int32_t rs,
          uint8_t* dst,
          int32_t ds,
          int16_t mv_x,
          int16_t mv_y,
          int32_t width,
          int32_t height) {
  const int fx = mv_x & 3, fy = mv_y & 3;
  if (fx == 0 && fy == 0) {
    Copy(ref, rs, dst, ds, width, height);
    return;
  }
  // Larger blocks would overrun the 17x17 temporary planes, so they go to the portable kernel,
  // which keeps no planes.
  if (width > 16 || height > 16) {
    Qv264McLuma_c(ref, rs, dst, ds, mv_x, mv_y, width, height);
    return;
  }
  constexpr int32_t kS = 17;
  uint8_t hor[kS * kS], ver[kS * kS], centre[kS * kS];
  // `b` stays null when a single plane is the whole answer. The strides start as that of the
  // temporary planes; cases that read `ref` directly must set `as` to `rs`.
  const uint8_t* a = nullptr;
  int32_t as = kS;
  const uint8_t* b = nullptr;
  int32_t bs = kS;
  // Horizontal halves of rows `row`.., vertical halves of columns `col`..
  auto hor_at = [&](int32_t row) {
    // Row 1 gives the half samples one row down, for fy = 3. The array is captured by reference,
    // so the returned pointer stays valid after the lambda ends.
    HalfHorPlane(ref + row * rs, rs, hor, kS, width, height);
    return hor;
  };
  auto ver_at = [&](int32_t col) {
    // Column 1 gives the half samples one column to the right, for fx = 3.
    HalfVerPlane(ref + col, rs, ver, kS, width, height);
    return ver;
  };
  auto centre_plane = [&] {
    HalfCentrePlane(ref, rs, centre, kS, width, height);
    return centre;
  };
  // The index is the same as in the portable LumaSample. No case calls a helper twice, so a plane
  // is never overwritten before it is averaged.
  switch (fy * 4 + fx) {
    case 1:
      a = ref, as = rs, b = hor_at(0);
      break;
    case 2:
      a = hor_at(0);
      break;
    case 3:
      // The quarter position at fx = 3 is nearer to the right-hand whole sample, so that one is
      // averaged in.
      a = ref + 1, as = rs, b = hor_at(0);
      break;
    case 4:
      a = ref, as = rs, b = ver_at(0);
      break;
    case 5:
      a = hor_at(0), b = ver_at(0);
      break;
    case 6:
      a = hor_at(0), b = centre_plane();
      break;
    case 7:
      a = hor_at(0), b = ver_at(1);
      break;
    case 8:
      a = ver_at(0);
      break;
    case 9:
      a = ver_at(0), b = centre_plane();
      break;
    case 10:
      a = centre_plane();
      break;
    case 11:
      a = centre_plane(), b = ver_at(1);
      break;
    case 12:
      // With fy = 3 the nearer whole sample is the one in the row below.
      a = ref + rs, as = rs, b = ver_at(0);
      break;
    case 13:
      a = ver_at(0), b = hor_at(1);
      break;
    case 14:
      a = centre_plane(), b = hor_at(1);
      break;
    default:  // 15
      a = ver_at(1), b = hor_at(1);
      break;
  }
  if (b)
    Average(dst, ds, a, as, b, bs, width, height);
  else
    Copy(a, as, dst, ds, width, height);
}

// One output step of the chroma weighting: rows `p` and `p + s`.
template <int kWidth>
inline __m128i ChromaStep(const uint8_t* p, int32_t s, const __m128i* w) {
  // The weights add up to 64, so the largest sum is 64 * 255 + 32 = 16,352, which fits a 16-bit
  // lane. No term is negative, so a logical shift will do.
  const __m128i sum = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(LoadWide<kWidth>(p), w[0]),
                    _mm_mullo_epi16(LoadWide<kWidth>(p + 1), w[1])),
      _mm_add_epi16(_mm_mullo_epi16(LoadWide<kWidth>(p + s), w[2]),
                    _mm_mullo_epi16(LoadWide<kWidth>(p + s + 1), w[3])));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
}

void Chroma(const uint8_t* ref,
            int32_t rs,
            uint8_t* dst,
            int32_t ds,
            int16_t mv_x,
            int16_t mv_y,
            int32_t width,
            int32_t height) {
  const int32_t dx = mv_x & 7, dy = mv_y & 7;
  if (dx == 0 && dy == 0) {
    Copy(ref, rs, dst, ds, width, height);
    return;
  }
  const int32_t wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy),
                wc = (8 - dx) * dy, wd = dx * dy;
  // The fraction is the same for the whole block, so the weights are broadcast once, in the order
  // ChromaStep reads them: here, right, below, below right.
  const __m128i w[4] = {_mm_set1_epi16(static_cast<int16_t>(wa)),
                        _mm_set1_epi16(static_cast<int16_t>(wb)),
                        _mm_set1_epi16(static_cast<int16_t>(wc)),
                        _mm_set1_epi16(static_cast<int16_t>(wd))};
  for (int32_t y = 0; y < height; ++y, ref += rs, dst += ds) {
    ForColumns(
        width,
        [&](int32_t x) {
          StoreNarrow<8>(dst + x, ChromaStep<8>(ref + x, rs, w));
        },
        [&](int32_t x) {
          StoreNarrow<4>(dst + x, ChromaStep<4>(ref + x, rs, w));
        },
        [&](int32_t x) {
          // Blocks two samples wide are handled entirely by this scalar step.
          const uint8_t* p = ref + x;
          dst[x] = static_cast<uint8_t>(
              (wa * p[0] + wb * p[1] + wc * p[rs] + wd * p[rs + 1] + 32) >> 6);
        });
  }
}

// The order must match that in PortableMcKernels.
constexpr McKernels kSse2 = {HalfHorPlane, HalfVerPlane, HalfCentrePlane,
                             Luma,         Chroma,       Average};

}  // namespace

const McKernels* Sse2McKernels() {
  return &kSse2;
}

#else

const McKernels* Sse2McKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
