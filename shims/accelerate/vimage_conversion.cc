/*
 * Turns a colour matrix and a pixel range into fixed-point coefficients, then uses them to convert
 * whole images between four-byte ARGB pixels and luma with half-resolution chroma. The generators
 * fill an opaque array laid out by the slot enums and mark it ready; the conversions refuse an
 * array without that mark and check the plane sizes before they touch a row. Both conversions from
 * ARGB run through ArgbTo420, which walks pairs of rows, while the one to ARGB walks single rows.
 * In either direction an AVX2 routine may take the start of a row and return how many pixels it
 * did, and the scalar code continues from there.
 */
#include "shims/accelerate/vimage_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VIMAGE_SHIM_X86 1
#endif

namespace zy_shim {
namespace {

// Coefficients carry 16 fraction bits, so a product of a coefficient and a byte is shifted right
// by kShift to get back to whole units.
constexpr int kShift = 16;
constexpr int64_t kOne = int64_t{1} << kShift;

// The initialisers are positional and follow the field order of the structs: here Yp, Cr_R, Cr_G,
// Cb_G, Cb_B.
const vImage_YpCbCrToARGBMatrix k601ToArgb = {1.0f, 1.402f, -0.7141363f,
                                              -0.3441363f, 1.772f};
// The three luma weights add up to 1 and each chroma triple adds up to 0 (B_Cb_R_Cr counts in
// both), so a grey pixel lands on the chroma bias. Replacement values have to keep both sums.
const vImage_ARGBToYpCbCrMatrix k601FromArgb = {0.299f,     0.587f,     0.114f,
                                                -0.168736f, -0.331264f, 0.5f,
                                                -0.418688f, -0.081312f};
const vImage_ARGBToYpCbCrMatrix k709FromArgb = {
    0.2126f, 0.7152f, 0.0722f, -0.114572f, -0.385428f, 0.5f, -0.454153f,
    -0.045847f};

// Slots of the opaque set-ups.
enum ToArgbSlot {
  // These indices are the only description of the opaque array's layout: the generator writes
  // through them and the scalar and vector rows read through them. The twelve slots fit the array
  // of 16.
  kTaYBias,
  kTaCBias,
  kTaYMin,
  kTaYMax,
  kTaCMin,
  kTaCMax,
  kTaY,
  kTaCrR,
  kTaCrG,
  kTaCbG,
  kTaCbB,
  // Set to 1 as the generator's last write; the conversion rejects a set-up that holds another
  // value here.
  kTaReady
};
enum FromArgbSlot {
  // A separate layout for the other direction, with fifteen of the 16 slots in use. The first six
  // slots match the enum above, but the ready mark sits at another index, so the two kinds of
  // array are not interchangeable.
  kFaYBias,
  kFaCBias,
  kFaYMin,
  kFaYMax,
  kFaCMin,
  kFaCMax,
  kFaRY,
  kFaGY,
  kFaBY,
  kFaRCb,
  kFaGCb,
  kFaBCb,
  kFaGCr,
  kFaBCr,
  kFaReady
};

// Rounds to the nearest step of 1/65536 instead of truncating: 255/219 = 1.164384 becomes 76309.
int32_t Fixed(double v) {
  return static_cast<int32_t>(std::lround(v * kOne));
}

// Takes the 64-bit value whole, so an out-of-range sum is limited before it is narrowed to int.
// std::clamp requires lo <= hi, which ValidRange has established for the limits stored in a
// set-up.
int Clamp(int64_t v, int lo, int hi) {
  return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}

// Rounds a / 2^s to the nearest integer, halves away from zero.
int64_t RoundShift(int64_t a, int s) {
  // s must be at least 1. Negative values are negated before the shift because a plain right shift
  // rounds towards minus infinity: for a = -3 and s = 1 the result is -((3 + 1) >> 1) = -2, the
  // mirror of +2 for a = 3.
  const int64_t half = int64_t{1} << (s - 1);
  return a >= 0 ? (a + half) >> s : -((-a + half) >> s);
}

// Read once per conversion call, so a change takes effect with the next call and not halfway
// through an image. Relaxed ordering is enough because no other data is published through the
// flag.
std::atomic<bool> g_vector_rows{true};

// The strict comparisons keep both scale divisors in the generators above zero, and the other two
// give std::clamp an ordered pair of limits.
bool ValidRange(const vImage_YpCbCrPixelRange& r) {
  return r.YpRangeMax > r.Yp_bias && r.CbCrRangeMax > r.CbCr_bias &&
         r.YpMin <= r.YpMax && r.CbCrMin <= r.CbCrMax;
}

// Each entry indexes one of the four bytes of a pixel. Repeated entries are accepted, so a map
// need not be a true permutation.
bool ValidPermute(const uint8_t* map) {
  return map && map[0] < 4 && map[1] < 4 && map[2] < 4 && map[3] < 4;
}

// Checks that the chroma planes cover the luma's subsampled extent.
vImage_Error CheckPlanes(const vImage_Buffer* argb,
                         const vImage_Buffer* y,
                         const vImage_Buffer* const* chroma,
                         int chroma_count,
                         size_t chroma_bytes) {
  // Null pointers are reported ahead of size errors, since the sizes can only be read through
  // valid pointers.
  if (!argb || !y || !argb->data || !y->data)
    return kvImageNullPointerArgument;
  // Luma and ARGB must agree exactly in size, whereas the chroma planes below may be larger than
  // needed. rowBytes may exceed the pixel bytes, which allows padded rows.
  if (argb->width != y->width || argb->height != y->height ||
      argb->rowBytes < argb->width * 4 || y->rowBytes < y->width)
    return kvImageBufferSizeMismatch;
  // Rounded up so that an odd last column or row still has a chroma sample: a 5 x 3 image needs 3
  // x 2 chroma samples, and with interleaved chroma at least 6 bytes per row.
  const size_t cw = (y->width + 1) / 2;
  const size_t ch = (y->height + 1) / 2;
  for (int i = 0; i < chroma_count; ++i) {
    const vImage_Buffer* c = chroma[i];
    if (!c || !c->data)
      return kvImageNullPointerArgument;
    if (c->width < cw || c->height < ch || c->rowBytes < cw * chroma_bytes)
      return kvImageBufferSizeMismatch;
  }
  return kvImageNoError;
}

// Pixel byte offsets of R, G and B and the set-up's slots, shared by the
// plain and the vector rows.
struct ArgbTo420Row {
  // Borrowed from the caller's set-up, which has to outlive the conversion call.
  const int32_t* k;
  int ro, go, bo;
  // True when Cb and Cr alternate in one plane, which makes the distance between two Cb samples 2
  // bytes instead of 1.
  bool interleaved;
};

// Luma of pixels [from, to) of one row.
void LumaRange(const ArgbTo420Row& c,
               const uint8_t* in,
               uint8_t* out,
               size_t from,
               size_t to) {
  const int32_t* k = c.k;
  // The bias is raised to the fixed-point scale and added before the shift, so bias and weighted
  // sum are rounded together, once.
  const int64_t y_bias = int64_t{k[kFaYBias]} << kShift;
  const uint8_t* p = in + from * 4;
  for (size_t x = from; x < to; ++x, p += 4) {
    const int64_t acc = y_bias + int64_t{k[kFaRY]} * p[c.ro] +
                        int64_t{k[kFaGY]} * p[c.go] +
                        int64_t{k[kFaBY]} * p[c.bo];
    // Adding half a unit before the shift gives the nearest integer. The clamp bounds come from
    // the set-up, so luma can be held to a range narrower than a byte.
    out[x] = static_cast<uint8_t>(
        Clamp((acc + kOne / 2) >> kShift, k[kFaYMin], k[kFaYMax]));
  }
}

// Chroma of blocks [from, to) of one row pair (`row1` null at an odd last
// row); `w` is the luma width, for the odd last column.
void ChromaRange(const ArgbTo420Row& c,
                 const uint8_t* row0,
                 const uint8_t* row1,
                 size_t w,
                 uint8_t* cb_row,
                 uint8_t* cr_row,
                 size_t from,
                 size_t to) {
  const int32_t* k = c.k;
  const size_t step = c.interleaved ? 2 : 1;
  for (size_t cx = from; cx < to; ++cx) {
    // The last block of an odd width has one column. With w = 5, block 2 tests 5 < 5 and takes
    // only column 4, so no pixel past the row is read.
    const size_t cols = (cx * 2 + 1 < w) ? 2 : 1;
    int64_t r = 0, g = 0, b = 0;
    for (const uint8_t* row : {row0, row1}) {
      if (!row)
        continue;
      const uint8_t* p = row + cx * 2 * 4;
      for (size_t dx = 0; dx < cols; ++dx, p += 4) {
        // The sums stay undivided until after the coefficients are applied, so the mean and the
        // fixed-point scale are removed by one rounding instead of two.
        r += p[c.ro];
        g += p[c.go];
        b += p[c.bo];
      }
    }
    // The mean over 1, 2 or 4 pixels: a division by a power of two.
    const int n = static_cast<int>(cols) * (row1 ? 2 : 1);
    // Adds log2 of the pixel count to the shift: 0 for one pixel, 1 for two, 2 for four. A full
    // block therefore divides by 2^18.
    const int shift = kShift + (n == 4 ? 2 : n - 1);
    const int64_t cb = int64_t{k[kFaRCb]} * r + int64_t{k[kFaGCb]} * g +
                       int64_t{k[kFaBCb]} * b;
    const int64_t cr = int64_t{k[kFaBCb]} * r + int64_t{k[kFaGCr]} * g +
                       int64_t{k[kFaBCr]} * b;
    // The bias is added after rounding, so the signed offset is rounded symmetrically around
    // neutral chroma. Example with bias 128 and range maximum 240: four pure blue pixels give b =
    // 1020, and 28784 * 1020 / 2^18 = 111.998 rounds to 112, so Cb is 240.
    cb_row[cx * step] = static_cast<uint8_t>(
        Clamp(k[kFaCBias] + RoundShift(cb, shift), k[kFaCMin], k[kFaCMax]));
    cr_row[cx * step] = static_cast<uint8_t>(
        Clamp(k[kFaCBias] + RoundShift(cr, shift), k[kFaCMin], k[kFaCMax]));
  }
}

#if defined(VIMAGE_SHIM_X86)

// The vector rows work in 32-bit lanes and saturate to bytes, so they serve
// only set-ups whose sums stay within 32 bits and whose clamps lie within a
// byte (every range the platform's constants give).
bool FitsVectorRows(const int32_t* k) {
  // Widened before it is negated, because the negative of the smallest int32_t does not fit in 32
  // bits.
  auto abs64 = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
  const int64_t limit = (int64_t{1} << 31) - 1;
  // Worst case of Luma8: bias, rounding half and three channels at 255, with absolute values so
  // that no partial sum can exceed the bound either. With luma from 16 to 235 this is about 15.4
  // million, far below 2^31.
  const int64_t luma =
      abs64(k[kFaYBias]) * kOne + kOne / 2 +
      255 * (abs64(k[kFaRY]) + abs64(k[kFaGY]) + abs64(k[kFaBY]));
  // 1020 is four pixels at 255, the largest channel sum of a block, and kOne << 1 is the rounding
  // half that ChromaOf4 adds.
  const int64_t cb =
      1020 * (abs64(k[kFaRCb]) + abs64(k[kFaGCb]) + abs64(k[kFaBCb])) +
      (kOne << 1);
  const int64_t cr =
      1020 * (abs64(k[kFaBCb]) + abs64(k[kFaGCr]) + abs64(k[kFaBCr])) +
      (kOne << 1);
  const auto in_byte = [](int32_t lo, int32_t hi) {
    return lo >= 0 && hi <= 255;
  };
  // The byte limits on the clamps matter because Store8 saturates: a maximum above 255 would come
  // out as 255 there, while the scalar cast keeps the low eight bits.
  return luma <= limit && cb <= limit && cr <= limit &&
         abs64(k[kFaCBias]) <= 65536 && in_byte(k[kFaYMin], k[kFaYMax]) &&
         in_byte(k[kFaCMin], k[kFaCMax]);
}

// Eight 32-bit lanes of 0 to 255 as eight bytes.
__attribute__((target("avx2"))) void Store8(uint8_t* out, __m256i v) {
  // The pack instructions work within each 128-bit half, so values 0 to 3 end up in dword 0 and
  // values 4 to 7 in dword 4. The permute brings those two together before the low eight bytes are
  // stored.
  const __m256i w = _mm256_packs_epi32(v, v);
  const __m256i b = _mm256_packus_epi16(w, w);
  const __m256i joined =
      _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm256_castsi256_si128(joined));
}

// Extracts one channel from eight pixels. x86 is little-endian, so the byte at offset n of a pixel
// is at bit 8 * n of its lane; callers pass that bit count in `shift`.
__attribute__((target("avx2"))) __m256i Channel(__m256i px, __m128i shift) {
  return _mm256_and_si256(_mm256_srl_epi32(px, shift), _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) __m256i Luma8(const ArgbTo420Row& c,
                                              __m256i r,
                                              __m256i g,
                                              __m256i b) {
  const int32_t* k = c.k;
  // Bias and rounding half are folded into one constant, which matches the scalar sum since
  // integer addition gives the same total in either order. FitsVectorRows has to hold, or this
  // cast and the 32-bit products could lose high bits.
  const __m256i bias =
      _mm256_set1_epi32(static_cast<int32_t>(k[kFaYBias] * kOne + kOne / 2));
  __m256i acc = _mm256_add_epi32(
      bias, _mm256_mullo_epi32(r, _mm256_set1_epi32(k[kFaRY])));
  acc =
      _mm256_add_epi32(acc, _mm256_mullo_epi32(g, _mm256_set1_epi32(k[kFaGY])));
  acc =
      _mm256_add_epi32(acc, _mm256_mullo_epi32(b, _mm256_set1_epi32(k[kFaBY])));
  const __m256i y = _mm256_srai_epi32(acc, kShift);
  return _mm256_min_epi32(_mm256_max_epi32(y, _mm256_set1_epi32(k[kFaYMin])),
                          _mm256_set1_epi32(k[kFaYMax]));
}

// Sums of 2 x 2 blocks divided by four, rounded halves away from zero,
// biased and clamped.
__attribute__((target("avx2"))) __m256i ChromaOf4(const ArgbTo420Row& c,
                                                  __m256i sums) {
  const int32_t* k = c.k;
  const __m256i half = _mm256_set1_epi32(1 << (kShift + 1));
  // Rounds the magnitude and puts the sign back afterwards, as RoundShift does. A sum of -393216
  // is -1.5 * 2^18: (393216 + 131072) >> 18 = 2, and the sign step turns it into -2.
  const __m256i q = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_abs_epi32(sums), half), kShift + 2);
  const __m256i v = _mm256_add_epi32(_mm256_set1_epi32(k[kFaCBias]),
                                     _mm256_sign_epi32(q, sums));
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(k[kFaCMin])),
                          _mm256_set1_epi32(k[kFaCMax]));
}

// Both rows of a pair, eight columns at a time; returns the columns done
// (a multiple of eight, so every block done has both its columns).
__attribute__((target("avx2"))) size_t ArgbTo420PairAvx2(const ArgbTo420Row& c,
                                                         const uint8_t* row0,
                                                         const uint8_t* row1,
                                                         size_t w,
                                                         uint8_t* y0,
                                                         uint8_t* y1,
                                                         uint8_t* cb_row,
                                                         uint8_t* cr_row) {
  const int32_t* k = c.k;
  const __m128i rs = _mm_cvtsi32_si128(c.ro * 8);
  const __m128i gs = _mm_cvtsi32_si128(c.go * 8);
  const __m128i bs = _mm_cvtsi32_si128(c.bo * 8);
  const __m256i k_rcb = _mm256_set1_epi32(k[kFaRCb]);
  const __m256i k_gcb = _mm256_set1_epi32(k[kFaGCb]);
  const __m256i k_bcb = _mm256_set1_epi32(k[kFaBCb]);
  const __m256i k_gcr = _mm256_set1_epi32(k[kFaGCr]);
  const __m256i k_bcr = _mm256_set1_epi32(k[kFaBCr]);
  // Blocks come out as Cb A, B, Cr A, B | Cb C, D, Cr C, D.
  const __m256i order = c.interleaved
                            ? _mm256_setr_epi32(0, 2, 1, 3, 4, 6, 5, 7)
                            : _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  size_t x = 0;
  // Stops while eight whole pixels remain, so neither the 32-byte loads nor the stores go past the
  // row. The remainder is left to the scalar rows.
  for (; x + 8 <= w; x += 8) {
    const __m256i p0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + x * 4));
    const __m256i p1 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + x * 4));
    const __m256i r0 = Channel(p0, rs), g0 = Channel(p0, gs),
                  b0 = Channel(p0, bs);
    const __m256i r1 = Channel(p1, rs), g1 = Channel(p1, gs),
                  b1 = Channel(p1, bs);
    Store8(y0 + x, Luma8(c, r0, g0, b0));
    Store8(y1 + x, Luma8(c, r1, g1, b1));
    // Adding the two rows here and the two columns later in hadd gives the full 2 x 2 sum.
    // Multiplying in between does not change the result, as the arithmetic is exact integer.
    const __m256i r = _mm256_add_epi32(r0, r1);
    const __m256i g = _mm256_add_epi32(g0, g1);
    const __m256i b = _mm256_add_epi32(b0, b1);
    const __m256i cb =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, k_rcb),
                                          _mm256_mullo_epi32(g, k_gcb)),
                         _mm256_mullo_epi32(b, k_bcb));
    const __m256i cr =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, k_bcb),
                                          _mm256_mullo_epi32(g, k_gcr)),
                         _mm256_mullo_epi32(b, k_bcr));
    const __m256i v = _mm256_permutevar8x32_epi32(
        ChromaOf4(c, _mm256_hadd_epi32(cb, cr)), order);
    if (c.interleaved) {
      // Four blocks fill eight interleaved bytes, so block x / 2 starts at byte x. This store
      // writes the Cr bytes as well, and cr_row is not used.
      Store8(cb_row + x, v);
    } else {
      // Each plane gets only four bytes per step. Storing eight straight into a plane would run
      // past the end of a row that is four samples wide, hence the detour through a local array.
      uint8_t both[8];
      Store8(both, v);
      std::copy(both, both + 4, cb_row + x / 2);
      std::copy(both + 4, both + 8, cr_row + x / 2);
    }
  }
  return x;
}

// The function-local static is initialised once, even with several threads calling, and later
// calls only read the result.
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif  // VIMAGE_SHIM_X86

vImage_Error ArgbTo420(const vImage_Buffer* src,
                       const vImage_Buffer* dest_y,
                       const vImage_Buffer* dest_cb,
                       const vImage_Buffer* dest_cr,
                       bool interleaved,
                       const vImage_ARGBToYpCbCr* info,
                       const uint8_t permute[4]) {
  // A missing set-up or map counts as an invalid parameter, not as a null pointer, and is reported
  // before the buffers are looked at. Entry 0 of the map must be in range too, although alpha is
  // not read in this direction.
  if (!info || info->opaque[kFaReady] != 1 || !ValidPermute(permute))
    return kvImageInvalidParameter;
  const vImage_Buffer* chroma[2] = {dest_cb, dest_cr};
  // With interleaved chroma only the first plane is checked, which is why dest_cr may be null in
  // that case.
  vImage_Error e = CheckPlanes(src, dest_y, chroma, interleaved ? 1 : 2,
                               interleaved ? 2 : 1);
  if (e != kvImageNoError)
    return e;
  // Byte offsets of R, G and B within a source pixel.
  const ArgbTo420Row c = {info->opaque, permute[1], permute[2], permute[3],
                          interleaved};
  const size_t w = src->width, h = src->height;
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
#if defined(VIMAGE_SHIM_X86)
  // Decided once for the whole image, since it depends on the switch, the CPU and the set-up but
  // not on the row.
  const bool vector = g_vector_rows.load(std::memory_order_relaxed) &&
                      HasAvx2() && FitsVectorRows(c.k);
#endif
  for (size_t cy = 0; cy < ch; ++cy) {
    const uint8_t* row0 =
        static_cast<const uint8_t*>(src->data) + cy * 2 * src->rowBytes;
    // Null for the unpaired last row of an odd height. That row goes entirely through the scalar
    // code, because the vector chroma always divides by four.
    const uint8_t* row1 = cy * 2 + 1 < h ? row0 + src->rowBytes : nullptr;
    uint8_t* y0 =
        static_cast<uint8_t*>(dest_y->data) + cy * 2 * dest_y->rowBytes;
    uint8_t* y1 = row1 ? y0 + dest_y->rowBytes : nullptr;
    uint8_t* cb_row =
        static_cast<uint8_t*>(dest_cb->data) + cy * dest_cb->rowBytes;
    uint8_t* cr_row = interleaved ? cb_row + 1
                                  : static_cast<uint8_t*>(dest_cr->data) +
                                        cy * dest_cr->rowBytes;
    size_t done = 0;
#if defined(VIMAGE_SHIM_X86)
    if (vector && row1)
      done = ArgbTo420PairAvx2(c, row0, row1, w, y0, y1, cb_row, cr_row);
#endif
    // The scalar code picks up where the vector code stopped. For w = 13, done is 8: luma covers
    // pixels 8 to 12 and chroma blocks 4 to 6, the last with a single column. When no vector step
    // ran, done is 0 and these calls do the whole row.
    LumaRange(c, row0, y0, done, w);
    if (row1)
      LumaRange(c, row1, y1, done, w);
    ChromaRange(c, row0, row1, w, cb_row, cr_row, done / 2, cw);
  }
  return kvImageNoError;
}

#if defined(VIMAGE_SHIM_X86)

// (v >> 16) clamped to a byte.
__attribute__((target("avx2"))) __m256i To8(__m256i v) {
  return _mm256_min_epi32(
      _mm256_max_epi32(_mm256_srai_epi32(v, kShift), _mm256_setzero_si256()),
      _mm256_set1_epi32(255));
}

// One row of 4:2:0 to ARGB, eight pixels at a time, with the arithmetic of
// the tables below; returns the pixels done.
__attribute__((target("avx2"))) size_t Nv12RowAvx2(const int32_t* k,
                                                   const uint8_t* yp,
                                                   const uint8_t* cp,
                                                   size_t w,
                                                   uint8_t alpha_value,
                                                   const uint8_t map[4],
                                                   uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(alpha_value);
  // Byte j of each pixel takes byte map[j] of the same pixel.
  alignas(32) uint8_t order[32];
  // The byte shuffle indexes within each 128-bit half, so the pattern restarts after 16 bytes.
  // With map {3, 2, 1, 0} the indices begin 3, 2, 1, 0, 7, 6, 5, 4, which writes each pixel as B,
  // G, R, A.
  for (int i = 0; i < 32; ++i)
    order[i] = static_cast<uint8_t>((i % 16) / 4 * 4 + map[i % 4]);
  const __m256i permute =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
  const __m256i y_min = _mm256_set1_epi32(k[kTaYMin]);
  const __m256i y_max = _mm256_set1_epi32(k[kTaYMax]);
  const __m256i y_bias = _mm256_set1_epi32(k[kTaYBias]);
  const __m256i c_min = _mm256_set1_epi32(k[kTaCMin]);
  const __m256i c_max = _mm256_set1_epi32(k[kTaCMax]);
  const __m256i c_bias = _mm256_set1_epi32(k[kTaCBias]);
  const __m256i k_y = _mm256_set1_epi32(k[kTaY]);
  const __m256i k_crr = _mm256_set1_epi32(k[kTaCrR]);
  const __m256i k_crg = _mm256_set1_epi32(k[kTaCrG]);
  const __m256i k_cbg = _mm256_set1_epi32(k[kTaCbG]);
  const __m256i k_cbb = _mm256_set1_epi32(k[kTaCbB]);
  const __m256i round = _mm256_set1_epi32(static_cast<int32_t>(kOne / 2));
  // Each pixel's chroma pair, repeated for the two pixels of a block.
  const __m256i cb_of = _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6);
  const __m256i cr_of = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
  size_t x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i y = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(yp + x)));
    y = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(y, y_min), y_max),
                         y_bias);
    // The rounding half goes into the luma term shared by all three channels, so each channel sum
    // includes it exactly once.
    const __m256i yy = _mm256_add_epi32(_mm256_mullo_epi32(y, k_y), round);
    // x is even: bytes x to x + 7 are the pairs of pixels x to x + 7.
    __m256i c = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cp + x)));
    c = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(c, c_min), c_max),
                         c_bias);
    const __m256i cb = _mm256_permutevar8x32_epi32(c, cb_of);
    const __m256i cr = _mm256_permutevar8x32_epi32(c, cr_of);
    const __m256i r = To8(_mm256_add_epi32(yy, _mm256_mullo_epi32(cr, k_crr)));
    const __m256i g = To8(
        _mm256_add_epi32(_mm256_add_epi32(yy, _mm256_mullo_epi32(cr, k_crg)),
                         _mm256_mullo_epi32(cb, k_cbg)));
    const __m256i b = To8(_mm256_add_epi32(yy, _mm256_mullo_epi32(cb, k_cbb)));
    // A, R, G, B in memory order, then through the permute map.
    __m256i px = _mm256_or_si256(alpha, _mm256_slli_epi32(r, 8));
    px = _mm256_or_si256(px, _mm256_slli_epi32(g, 16));
    px = _mm256_or_si256(px, _mm256_slli_epi32(b, 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4),
                        _mm256_shuffle_epi8(px, permute));
  }
  return x;
}

#endif  // VIMAGE_SHIM_X86

}  // namespace

const vImage_YpCbCrToARGBMatrix* const kvImage_YpCbCrToARGBMatrix_ITU_R_601_4 =
    &k601ToArgb;
const vImage_ARGBToYpCbCrMatrix* const kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4 =
    &k601FromArgb;
const vImage_ARGBToYpCbCrMatrix* const kvImage_ARGBToYpCbCrMatrix_ITU_R_709_2 =
    &k709FromArgb;

vImage_Error vImageConvert_YpCbCrToARGB_GenerateConversion(
    const vImage_YpCbCrToARGBMatrix* matrix,
    const vImage_YpCbCrPixelRange* range,
    vImage_YpCbCrToARGB* out,
    vImageYpCbCrType in_type,
    vImageARGBType out_type,
    vImage_Flags) {
  // The generator returns before its first write to `out` on any error, so a failed call leaves an
  // earlier set-up as it was.
  if (!matrix || !range || !out)
    return kvImageNullPointerArgument;
  // Only the interleaved layout is accepted as a source; the planar type is refused.
  if (!ValidRange(*range) || in_type != kvImage420Yp8_CbCr8 ||
      out_type != kvImageARGB8888)
    return kvImageInvalidParameter;
  // Stretches the coded luma span to 0 to 255. For a bias of 16 and a maximum of 235 the factor is
  // 255 / 219.
  const double ys = 255.0 / (range->YpRangeMax - range->Yp_bias);
  // Chroma in the matrix spans -0.5 to 0.5.
  const double cs = 255.0 / (2.0 * (range->CbCrRangeMax - range->CbCr_bias));
  int32_t* k = out->opaque;
  k[kTaYBias] = range->Yp_bias;
  k[kTaCBias] = range->CbCr_bias;
  k[kTaYMin] = range->YpMin;
  k[kTaYMax] = range->YpMax;
  k[kTaCMin] = range->CbCrMin;
  k[kTaCMax] = range->CbCrMax;
  k[kTaY] = Fixed(matrix->Yp * ys);
  k[kTaCrR] = Fixed(matrix->Cr_R * cs);
  k[kTaCrG] = Fixed(matrix->Cr_G * cs);
  k[kTaCbG] = Fixed(matrix->Cb_G * cs);
  k[kTaCbB] = Fixed(matrix->Cb_B * cs);
  k[kTaReady] = 1;
  return kvImageNoError;
}

vImage_Error vImageConvert_ARGBToYpCbCr_GenerateConversion(
    const vImage_ARGBToYpCbCrMatrix* matrix,
    const vImage_YpCbCrPixelRange* range,
    vImage_ARGBToYpCbCr* out,
    vImageARGBType in_type,
    vImageYpCbCrType out_type,
    vImage_Flags) {
  if (!matrix || !range || !out)
    return kvImageNullPointerArgument;
  // Both chroma layouts are accepted but the choice is not stored, so one set-up serves the
  // interleaved and the planar conversion alike.
  if (!ValidRange(*range) || in_type != kvImageARGB8888 ||
      (out_type != kvImage420Yp8_CbCr8 && out_type != kvImage420Yp8_Cb8_Cr8))
    return kvImageInvalidParameter;
  // The inverse of the scales in the other generator: 255 steps of RGB shrink to the coded span,
  // 219 / 255 for luma from 16 to 235.
  const double ys = (range->YpRangeMax - range->Yp_bias) / 255.0;
  const double cs = 2.0 * (range->CbCrRangeMax - range->CbCr_bias) / 255.0;
  int32_t* k = out->opaque;
  k[kFaYBias] = range->Yp_bias;
  k[kFaCBias] = range->CbCr_bias;
  k[kFaYMin] = range->YpMin;
  k[kFaYMax] = range->YpMax;
  k[kFaCMin] = range->CbCrMin;
  k[kFaCMax] = range->CbCrMax;
  k[kFaRY] = Fixed(matrix->R_Yp * ys);
  k[kFaGY] = Fixed(matrix->G_Yp * ys);
  k[kFaBY] = Fixed(matrix->B_Yp * ys);
  k[kFaRCb] = Fixed(matrix->R_Cb * cs);
  k[kFaGCb] = Fixed(matrix->G_Cb * cs);
  // One coefficient serves both B in Cb and R in Cr.
  k[kFaBCb] = Fixed(matrix->B_Cb_R_Cr * cs);
  k[kFaGCr] = Fixed(matrix->G_Cr * cs);
  k[kFaBCr] = Fixed(matrix->B_Cr * cs);
  k[kFaReady] = 1;
  return kvImageNoError;
}

vImage_Error vImageConvert_420Yp8_CbCr8ToARGB8888(
    const vImage_Buffer* src_y,
    const vImage_Buffer* src_cbcr,
    const vImage_Buffer* dest,
    const vImage_YpCbCrToARGB* info,
    const uint8_t permute[4],
    Pixel_8 alpha,
    vImage_Flags) {
  if (!info || info->opaque[kTaReady] != 1 || !ValidPermute(permute))
    return kvImageInvalidParameter;
  const vImage_Buffer* chroma[1] = {src_cbcr};
  // The destination takes the ARGB role in the check, so it must match the luma plane in width and
  // height. Chroma has one plane with two bytes per sample pair.
  vImage_Error e = CheckPlanes(dest, src_y, chroma, 1, 2);
  if (e != kvImageNoError)
    return e;
  const int32_t* k = info->opaque;
  const size_t w = src_y->width, h = src_y->height;
  // Lookup tables: the clamped, scaled luma and each chroma term, so the
  // inner loop is adds and one clamp per channel (all within 32 bits).
  int32_t y_term[256], cr_r[256], cr_g[256], cb_g[256], cb_b[256];
  for (int v = 0; v < 256; ++v) {
    // Clamping comes before the bias is subtracted, so codes outside the allowed range behave like
    // the nearest limit.
    const int32_t y = Clamp(v, k[kTaYMin], k[kTaYMax]) - k[kTaYBias];
    const int32_t c = Clamp(v, k[kTaCMin], k[kTaCMax]) - k[kTaCBias];
    // The half makes the later shift round to nearest. With bias 16 and coefficient 76309, luma
    // 235 gives 219 * 76309 = 16711671, which alone would shift down to 254; with 32768 added it
    // gives 255.
    y_term[v] = k[kTaY] * y + static_cast<int32_t>(kOne / 2);
    cr_r[v] = k[kTaCrR] * c;
    cr_g[v] = k[kTaCrG] * c;
    cb_g[v] = k[kTaCbG] * c;
    cb_b[v] = k[kTaCbB] * c;
  }
  const auto to8 = [](int32_t v) {
    v >>= kShift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  const uint8_t p0 = permute[0], p1 = permute[1], p2 = permute[2],
                p3 = permute[3];
#if defined(VIMAGE_SHIM_X86)
  const bool vector =
      g_vector_rows.load(std::memory_order_relaxed) && HasAvx2();
#endif
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* yp =
        static_cast<const uint8_t*>(src_y->data) + row * src_y->rowBytes;
    // Rows 2n and 2n + 1 share chroma row n.
    const uint8_t* cp = static_cast<const uint8_t*>(src_cbcr->data) +
                        (row / 2) * src_cbcr->rowBytes;
    uint8_t* out = static_cast<uint8_t*>(dest->data) + row * dest->rowBytes;
    size_t x = 0;
#if defined(VIMAGE_SHIM_X86)
    if (vector)
      x = Nv12RowAvx2(k, yp, cp, w, alpha, permute, out);
#endif
    // Moves `out` past the pixels already written, then finishes the row. Without a vector step x
    // is 0 and the loop covers the full width.
    for (out += x * 4; x < w; ++x, out += 4) {
      // Clearing the low bit of x gives the offset of the pair: pixels 6 and 7 both read Cb from
      // byte 6 and Cr from byte 7.
      const uint8_t cb = cp[(x / 2) * 2];
      const uint8_t cr = cp[(x / 2) * 2 + 1];
      const int32_t yy = y_term[yp[x]];
      uint8_t argb[4];
      argb[0] = alpha;
      argb[1] = to8(yy + cr_r[cr]);
      argb[2] = to8(yy + cr_g[cr] + cb_g[cb]);
      argb[3] = to8(yy + cb_b[cb]);
      // The pixel is assembled in A, R, G, B order first, so a map that repeats a channel still
      // reads a complete source.
      out[0] = argb[p0];
      out[1] = argb[p1];
      out[2] = argb[p2];
      out[3] = argb[p3];
    }
  }
  return kvImageNoError;
}

vImage_Error vImageConvert_ARGB8888To420Yp8_CbCr8(
    const vImage_Buffer* src,
    const vImage_Buffer* dest_y,
    const vImage_Buffer* dest_cbcr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permute[4],
    vImage_Flags) {
  // The null stands for the separate Cr plane; ArgbTo420 places Cr one byte after Cb in dest_cbcr
  // instead.
  return ArgbTo420(src, dest_y, dest_cbcr, nullptr, true, info, permute);
}

vImage_Error vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
    const vImage_Buffer* src,
    const vImage_Buffer* dest_y,
    const vImage_Buffer* dest_cb,
    const vImage_Buffer* dest_cr,
    const vImage_ARGBToYpCbCr* info,
    const uint8_t permute[4],
    vImage_Flags) {
  return ArgbTo420(src, dest_y, dest_cb, dest_cr, false, info, permute);
}

// Applies to the whole process and to both directions. Where the vector rows are not compiled in,
// the stored value has no effect.
void vImageShimSetVectorRowsEnabled(bool enabled) {
  g_vector_rows.store(enabled, std::memory_order_relaxed);
}

// Reports what the CPU offers, regardless of the switch. A set-up that FitsVectorRows turns down
// still uses the scalar rows when this returns true.
bool vImageShimHasVectorRows() {
#if defined(VIMAGE_SHIM_X86)
  return HasAvx2();
#else
  return false;
#endif
}

}  // namespace zy_shim
