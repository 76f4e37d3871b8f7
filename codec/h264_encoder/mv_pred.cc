#include "codec/h264_encoder/mv_pred.h"

#include <algorithm>

namespace Qv264Enc {

const int32_t g_kiQpCostTable[52] = {
    1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,
    2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,  10, 11, 13, 14,
    16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

int32_t QvsMedian(int32_t a, int32_t b, int32_t c) {
  return a + b + c - std::min({a, b, c}) - std::max({a, b, c});
}

namespace {

// The selection of clause 8.4.1.3.1 over A, B, C; `ref_*` are the
// neighbours' reference indices.
template <typename T, typename Median>
T Select(T a,
         T b,
         T c,
         int ref_a,
         int ref_b,
         int ref_c,
         int ref,
         Median median) {
  if (ref_b == kRefNotAvailable && ref_c == kRefNotAvailable &&
      ref_a != kRefNotAvailable)
    return a;
  const int match =
      (ref_a == ref) | ((ref_b == ref) << 1) | ((ref_c == ref) << 2);
  switch (match) {
    case 1:
      return a;
    case 2:
      return b;
    case 4:
      return c;
    default:
      return median(a, b, c);
  }
}

SMVUnitXY MedianMv(SMVUnitXY a, SMVUnitXY b, SMVUnitXY c) {
  return SMVUnitXY{static_cast<int16_t>(QvsMedian(a.iMvX, b.iMvX, c.iMvX)),
                   static_cast<int16_t>(QvsMedian(a.iMvY, b.iMvY, c.iMvY))};
}

}  // namespace

void PredMv(const TagMVComponentUnit* cache,
            int8_t block,
            int8_t width,
            int8_t ref,
            SMVUnitXY* out) {
  const int cell = g_kuiCache30ScanIdx[block];
  const int a = cell - 1, b = cell - 6;
  int c = cell - 6 + width;
  if (cache->iRefIndexCache[c] == kRefNotAvailable)
    c = cell - 7;
  *out =
      Select(cache->sMotionVectorCache[a], cache->sMotionVectorCache[b],
             cache->sMotionVectorCache[c], cache->iRefIndexCache[a],
             cache->iRefIndexCache[b], cache->iRefIndexCache[c], ref, MedianMv);
}

void PredInter16x8Mv(const TagMVComponentUnit* cache,
                     int32_t block,
                     int8_t ref,
                     SMVUnitXY* out) {
  if (block == 0) {
    if (cache->iRefIndexCache[1] == ref) {
      *out = cache->sMotionVectorCache[1];
      return;
    }
  } else if (cache->iRefIndexCache[18] == ref) {
    *out = cache->sMotionVectorCache[18];
    return;
  }
  PredMv(cache, static_cast<int8_t>(block), 4, ref, out);
}

void PredInter8x16Mv(const TagMVComponentUnit* cache,
                     int32_t block,
                     int8_t ref,
                     SMVUnitXY* out) {
  if (block == 0) {
    if (cache->iRefIndexCache[6] == ref) {
      *out = cache->sMotionVectorCache[6];
      return;
    }
  } else {
    const int c = cache->iRefIndexCache[5] == kRefNotAvailable ? 2 : 5;
    if (cache->iRefIndexCache[c] == ref) {
      *out = cache->sMotionVectorCache[c];
      return;
    }
  }
  PredMv(cache, static_cast<int8_t>(block), 2, ref, out);
}

void PredSkipMv(const TagMVComponentUnit* cache, SMVUnitXY* out) {
  const int8_t ref_a = cache->iRefIndexCache[6];
  const int8_t ref_b = cache->iRefIndexCache[1];
  if (ref_a == kRefNotAvailable || ref_b == kRefNotAvailable ||
      (ref_a == 0 && MvWord(cache->sMotionVectorCache[6]) == 0) ||
      (ref_b == 0 && MvWord(cache->sMotionVectorCache[1]) == 0)) {
    *out = SMVUnitXY{0, 0};
    return;
  }
  PredMv(cache, 0, 4, 0, out);
}

void PredictSad(const int8_t* ref_cache,
                const int32_t* sad_cache,
                int32_t ref,
                int32_t* out) {
  int ref_c = ref_cache[5], sad_c = sad_cache[2];
  if (ref_c == kRefNotAvailable) {
    ref_c = ref_cache[0];
    sad_c = sad_cache[0];
  }
  const int32_t pred = Select(sad_cache[3], sad_cache[1], sad_c, ref_cache[6],
                              ref_cache[1], ref_c, ref, QvsMedian);
  const int32_t x = pred * 64;
  *out = (x - (x >> 3) + (x >> 5) + 32) >> 6;
}

void PredictSadSkip(const int8_t* ref_cache,
                    const bool* skip_flags,
                    const int32_t* skip_sads,
                    int32_t ref,
                    int32_t* out) {
  int c_slot = 2, ref_c = ref_cache[5];
  if (ref_c == kRefNotAvailable) {
    c_slot = 0;
    ref_c = ref_cache[0];
  }
  auto sad = [&](int slot) { return skip_flags[slot] ? skip_sads[slot] : 0; };
  // Only skip neighbours with the reference count.
  auto counted = [&](int r, int slot) {
    return r == kRefNotAvailable            ? kRefNotAvailable
           : (r == ref && skip_flags[slot]) ? ref
                                            : ref + 1;
  };
  *out =
      Select(sad(3), sad(1), sad(c_slot), counted(ref_cache[6], 3),
             counted(ref_cache[1], 1), counted(ref_c, c_slot), ref, QvsMedian);
}

int32_t PredIntra4x4Mode(const int8_t* mode_cache, int16_t cache_index) {
  const int8_t top = mode_cache[cache_index - 8];
  const int8_t left = mode_cache[cache_index - 1];
  if (top == -1 || left == -1)
    return 2;
  return std::min(top, left);
}

int32_t BsSizeUE(uint32_t value) {
  int32_t bits = 0;
  uint64_t v = static_cast<uint64_t>(value) + 1;
  while (v > 1) {
    v >>= 1;
    ++bits;
  }
  return 2 * bits + 1;
}

int32_t BsSizeSE(int32_t value) {
  if (value == 0)
    return 1;
  return value > 0 ? BsSizeUE(static_cast<uint32_t>(2 * value - 1))
                   : BsSizeUE(static_cast<uint32_t>(-2 * value));
}

void MvdCostInit(uint16_t* table, int32_t row_length) {
  const int32_t half = row_length >> 1;
  for (int qp = 0; qp < 52; ++qp) {
    uint16_t* row = table + qp * row_length;
    const int32_t lambda = g_kiQpCostTable[qp];
    for (int i = 0; i < half; ++i)
      row[i] = static_cast<uint16_t>(lambda * BsSizeSE(-half + i));
    row[half] = static_cast<uint16_t>(lambda);
    for (int i = 1; i <= half; ++i)
      row[half + i] = static_cast<uint16_t>(lambda * BsSizeSE(i));
  }
}

}  // namespace Qv264Enc
