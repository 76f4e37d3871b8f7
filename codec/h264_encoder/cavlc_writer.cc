#include "codec/h264_encoder/cavlc_writer.h"

#include <stdlib.h>

#include <algorithm>

#include "codec/h264_encoder/cabac_writer.h"
#include "codec/h264_encoder/kernels/cavlc_levels_sse2.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/mb_cache.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

namespace {

// coeff_token, by nC class (0-1, 2-3, 4-7), [TotalCoeff][TrailingOnes].
constexpr uint8_t kCoeffTokenLen[3][17][4] = {
    {{1, 0, 0, 0},
     {6, 2, 0, 0},
     {8, 6, 3, 0},
     {9, 8, 7, 5},
     {10, 9, 8, 6},
     {11, 10, 9, 7},
     {13, 11, 10, 8},
     {13, 13, 11, 9},
     {13, 13, 13, 10},
     {14, 14, 13, 11},
     {14, 14, 14, 13},
     {15, 15, 14, 14},
     {15, 15, 15, 14},
     {16, 15, 15, 15},
     {16, 16, 16, 15},
     {16, 16, 16, 16},
     {16, 16, 16, 16}},
    {{2, 0, 0, 0},
     {6, 2, 0, 0},
     {6, 5, 3, 0},
     {7, 6, 6, 4},
     {8, 6, 6, 4},
     {8, 7, 7, 5},
     {9, 8, 8, 6},
     {11, 9, 9, 6},
     {11, 11, 11, 7},
     {12, 11, 11, 9},
     {12, 12, 12, 11},
     {12, 12, 12, 11},
     {13, 13, 13, 12},
     {13, 13, 13, 13},
     {13, 14, 13, 13},
     {14, 14, 14, 13},
     {14, 14, 14, 14}},
    {{4, 0, 0, 0},
     {6, 4, 0, 0},
     {6, 5, 4, 0},
     {6, 5, 5, 4},
     {7, 5, 5, 4},
     {7, 5, 5, 4},
     {7, 6, 6, 4},
     {7, 6, 6, 4},
     {8, 7, 7, 5},
     {8, 8, 7, 6},
     {9, 8, 8, 7},
     {9, 9, 8, 8},
     {9, 9, 9, 8},
     {10, 9, 9, 9},
     {10, 10, 10, 10},
     {10, 10, 10, 10},
     {10, 10, 10, 10}},
};
constexpr uint8_t kCoeffTokenBits[3][17][4] = {
    {{1, 0, 0, 0},
     {5, 1, 0, 0},
     {7, 4, 1, 0},
     {7, 6, 5, 3},
     {7, 6, 5, 3},
     {7, 6, 5, 4},
     {15, 6, 5, 4},
     {11, 14, 5, 4},
     {8, 10, 13, 4},
     {15, 14, 9, 4},
     {11, 10, 13, 12},
     {15, 14, 9, 12},
     {11, 10, 13, 8},
     {15, 1, 9, 12},
     {11, 14, 13, 8},
     {7, 10, 9, 12},
     {4, 6, 5, 8}},
    {{3, 0, 0, 0},
     {11, 2, 0, 0},
     {7, 7, 3, 0},
     {7, 10, 9, 5},
     {7, 6, 5, 4},
     {4, 6, 5, 6},
     {7, 6, 5, 8},
     {15, 6, 5, 4},
     {11, 14, 13, 4},
     {15, 10, 9, 4},
     {11, 14, 13, 12},
     {8, 10, 9, 8},
     {15, 14, 13, 12},
     {11, 10, 9, 12},
     {7, 11, 6, 8},
     {9, 8, 10, 1},
     {7, 6, 5, 4}},
    {{15, 0, 0, 0},
     {15, 14, 0, 0},
     {11, 15, 13, 0},
     {8, 12, 14, 12},
     {15, 10, 11, 11},
     {11, 8, 9, 10},
     {9, 14, 13, 9},
     {8, 10, 9, 8},
     {15, 14, 13, 13},
     {11, 14, 10, 12},
     {15, 10, 13, 12},
     {11, 14, 9, 12},
     {8, 10, 13, 8},
     {13, 7, 9, 12},
     {9, 12, 11, 10},
     {5, 8, 7, 6},
     {1, 4, 3, 2}},
};
// coeff_token of chroma DC (nC -1).
constexpr uint8_t kChromaDcTokenLen[5][4] = {{2, 0, 0, 0},
                                             {6, 1, 0, 0},
                                             {6, 6, 3, 0},
                                             {6, 7, 7, 6},
                                             {6, 8, 8, 7}};
constexpr uint8_t kChromaDcTokenBits[5][4] = {{1, 0, 0, 0},
                                              {7, 1, 0, 0},
                                              {4, 6, 1, 0},
                                              {3, 3, 2, 5},
                                              {2, 3, 2, 0}};

// total_zeros of 4x4 blocks, [TotalCoeff - 1][total_zeros].
constexpr uint8_t kTotalZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
constexpr uint8_t kTotalZerosBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};
constexpr uint8_t kChromaDcTotalZerosLen[3][4] = {{1, 2, 3, 3},
                                                  {1, 2, 2},
                                                  {1, 1}};
constexpr uint8_t kChromaDcTotalZerosBits[3][4] = {{1, 1, 1, 0},
                                                   {1, 1, 0},
                                                   {1, 0}};

// run_before, [min(zeros left, 7) - 1][run].
constexpr uint8_t kRunBeforeLen[7][15] = {
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
constexpr uint8_t kRunBeforeBits[7][15] = {
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// The tables above packed as length << 8 | code, one load per code.
struct PackedCodes {
  // nC 0-1, 2-3, 4-7, 8 and above (6-bit codes), -1 (chroma DC).
  uint16_t token[5][17][4];
  uint16_t total_zeros[15][16];
  uint16_t chroma_dc_total_zeros[3][4];
  // By zeros left (0 to 15; 7 and more share a code; with none left
  // nothing is written) and run.
  uint16_t run_before[16][16];
};
constexpr uint16_t Pack(uint8_t len, uint8_t bits) {
  return static_cast<uint16_t>(len << 8 | bits);
}
constexpr PackedCodes MakePackedCodes() {
  PackedCodes p{};
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t < 17; ++t)
      for (int o = 0; o < 4; ++o)
        p.token[c][t][o] =
            Pack(kCoeffTokenLen[c][t][o], kCoeffTokenBits[c][t][o]);
  for (int t = 0; t < 17; ++t)
    for (int o = 0; o < 4; ++o)
      p.token[3][t][o] = Pack(6, t == 0 ? 3 : ((t - 1) << 2) | o);
  for (int t = 0; t < 5; ++t)
    for (int o = 0; o < 4; ++o)
      p.token[4][t][o] =
          Pack(kChromaDcTokenLen[t][o], kChromaDcTokenBits[t][o]);
  for (int t = 0; t < 15; ++t)
    for (int z = 0; z < 16; ++z)
      p.total_zeros[t][z] = Pack(kTotalZerosLen[t][z], kTotalZerosBits[t][z]);
  for (int t = 0; t < 3; ++t)
    for (int z = 0; z < 4; ++z)
      p.chroma_dc_total_zeros[t][z] =
          Pack(kChromaDcTotalZerosLen[t][z], kChromaDcTotalZerosBits[t][z]);
  for (int l = 0; l < 7; ++l)
    for (int r = 0; r < 15; ++r)
      for (int left = l + 1; left <= (l == 6 ? 15 : l + 1); ++left) {
        p.run_before[left][r] = Pack(kRunBeforeLen[l][r], kRunBeforeBits[l][r]);
      }
  return p;
}
constexpr PackedCodes kPacked = MakePackedCodes();
// The token class of nC -1 to 16 (nC is at most 16).
constexpr uint8_t kTokenClass[18] = {4, 0, 0, 1, 1, 2, 2, 2, 2,
                                     3, 3, 3, 3, 3, 3, 3, 3, 3};

inline void PutPacked(BsCursor* out, uint16_t code) {
  out->Put(code >> 8, code & 0xff);
}

// coded_block_pattern to its me(v) code number, intra 4x4 and inter.
struct CbpCodes {
  uint8_t intra[48];
  uint8_t inter[48];
};
constexpr CbpCodes MakeCbpCodes() {
  constexpr uint8_t kIntra[48] = {
      47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
      16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
      8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
  constexpr uint8_t kInter[48] = {
      0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
      14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
      17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};
  CbpCodes codes{};
  for (int code = 0; code < 48; ++code) {
    codes.intra[kIntra[code]] = static_cast<uint8_t>(code);
    codes.inter[kInter[code]] = static_cast<uint8_t>(code);
  }
  return codes;
}
constexpr CbpCodes kCbpCodes = MakeCbpCodes();

int32_t MaxCoefficients(int32_t category) {
  switch (category) {
    case CHROMA_DC:
      return 4;
    case LUMA_AC:
    case CHROMA_AC:
      return 15;
    default:
      return 16;
  }
}

// The code of level_code at a suffix length, prefix and suffix as one
// field of `*len` bits (at most 28); false when it needs more than the
// escape carries.
constexpr bool LevelCode(int32_t level_code,
                         int32_t suffix,
                         int32_t* len,
                         uint32_t* bits) {
  // Below the escape a suffix length of 0 is the same formula as the
  // others: a prefix of level_code zeros and a one.
  if (level_code < (suffix == 0 ? 14 : 15 << suffix)) {
    *len = (level_code >> suffix) + 1 + suffix;
    *bits = (1u << suffix) |
            static_cast<uint32_t>(level_code & ((1 << suffix) - 1));
    return true;
  }
  if (suffix == 0 && level_code < 30) {
    *len = 15 + 4;
    *bits = (1u << 4) | static_cast<uint32_t>(level_code - 14);
    return true;
  }
  level_code -= suffix == 0 ? 30 : 15 << suffix;
  if (level_code > 2047)
    return false;
  *len = 16 + 12;
  *bits = (1u << 12) | static_cast<uint32_t>(level_code);
  return true;
}

// The suffix length after a level of `magnitude` coded at `suffix`.
constexpr int32_t NextSuffix(int32_t suffix, int32_t magnitude) {
  if (suffix == 0)
    suffix = 1;
  if (magnitude > (3 << (suffix - 1)) && suffix < 6)
    ++suffix;
  return suffix;
}

// Levels of magnitude up to 16 (nearly all) by one load, in rows of 32
// by suffix length and whether the level is the first after fewer than
// three trailing ones (its code 2 less), indexed by 2|level| - 2, plus 1
// when negative. An entry holds the code's length in bits 0-4, the code
// in bits 5-17 and, from bit 18, the row of the next level (its suffix
// length times 64): the next load waits for a shift and an add only.
constexpr int32_t kTabledLevelCodes = 32;
constexpr int32_t kLevelRow = 2 * kTabledLevelCodes;  // per suffix length
struct LevelCodes {
  uint32_t of[7 * kLevelRow];
};
constexpr LevelCodes MakeLevelCodes() {
  LevelCodes t{};
  for (int32_t s = 0; s < 7; ++s) {
    for (int32_t first = 0; first < 2; ++first) {
      for (int32_t raw = 2 * first; raw < kTabledLevelCodes; ++raw) {
        int32_t len = 0;
        uint32_t bits = 0;
        LevelCode(raw - 2 * first, s, &len, &bits);
        t.of[s * kLevelRow + first * kTabledLevelCodes + raw] =
            static_cast<uint32_t>(len) | bits << 5 |
            static_cast<uint32_t>(NextSuffix(s, raw / 2 + 1) * kLevelRow) << 18;
      }
    }
  }
  return t;
}
constexpr LevelCodes kLevelCodes = MakeLevelCodes();

// nC of a 4x4 block from its neighbours in the count cache (-1 missing).
int32_t PredictNc(const int8_t* counts, int32_t cache_index) {
  const int32_t left = counts[cache_index - 1];
  const int32_t top = counts[cache_index - 8];
  if (left >= 0 && top >= 0)
    return (left + top + 1) >> 1;
  if (left >= 0)
    return left;
  if (top >= 0)
    return top;
  return 0;
}

void WriteMbQpDelta(TagSlice* slice, TagMB* mb, BsCursor* out) {
  out->PutSE(mb->uiLumaQp - slice->uiLastMbQp);
  slice->uiLastMbQp = mb->uiLumaQp;
}

void TakeRunningQp(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb) {
  mb->uiLumaQp = slice->uiLastMbQp;
  mb->uiChromaQp = g_kuiChromaQpTable[std::clamp(
      mb->uiLumaQp + ctx->iChromaQpIndexOffset, 0, 51)];
}

// The prediction part of an intra macroblock; `offset` 0 in I slices, 5 in
// P slices.
void WriteIntraMbPred(const TagMbCache* cache,
                      const TagMB* mb,
                      uint32_t offset,
                      BsCursor* out) {
  if (mb->uiMbType == MB_TYPE_INTRA4x4) {
    out->PutUE(offset);
    // Four blocks' flags and modes, at most 16 bits, per write.
    for (int q = 0; q < 16; q += 4) {
      uint32_t bits = 0;
      int32_t n = 0;
      for (int i = q; i < q + 4; ++i) {
        if (cache->pPrevIntra4x4PredModeFlag[i]) {
          bits = bits << 1 | 1;
          n += 1;
        } else {
          bits = bits << 4 |
                 (static_cast<uint32_t>(cache->pRemIntra4x4PredModeFlag[i]) &
                  7);
          n += 4;
        }
      }
      out->Put(n, bits);
    }
  } else {
    const uint32_t luma = (mb->uiCbp & 0x0F) ? 12 : 0;
    out->PutUE(offset + 1 + cache->uiLumaI16x16Mode + 4 * (mb->uiCbp >> 4) +
               luma);
  }
  out->PutUE(mb->uiChromPredMode);
}

void WriteMvd(BsCursor* out, SMVUnitXY mv, SMVUnitXY predicted) {
  out->PutSE(mv.iMvX - predicted.iMvX);
  out->PutSE(mv.iMvY - predicted.iMvY);
}

// te(v): one inverted bit for a range of 1, else ue(v).
void PutTE(BsCursor* out, int32_t range, uint32_t value) {
  if (range == 1)
    out->Put(1, !value);
  else
    out->PutUE(value);
}

// sub_mb_type of the macroblock's size flags (1 8x8, 2 8x4, 4 4x8, 8 4x4).
uint32_t SubMbTypeCode(uint8_t flags) {
  switch (flags) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      return 0;
  }
}

// Raster 4x4 blocks where each sub-partition of a quadrant starts.
int32_t SubPartitionStarts(uint8_t flags, int32_t quadrant, int32_t* starts) {
  const int32_t base = (quadrant & 1) * 2 + (quadrant >> 1) * 8;
  switch (flags) {
    case 2:  // 8x4
      starts[0] = base;
      starts[1] = base + 4;
      return 2;
    case 4:  // 4x8
      starts[0] = base;
      starts[1] = base + 1;
      return 2;
    case 8:
      starts[0] = base;
      starts[1] = base + 1;
      starts[2] = base + 4;
      starts[3] = base + 5;
      return 4;
    default:
      starts[0] = base;
      return 1;
  }
}

// The prediction part of an inter macroblock of a P slice.
int32_t WriteInterMbPred(const TagMbCache* cache,
                         const TagMB* mb,
                         int32_t active_refs,
                         BsCursor* out) {
  const int32_t range = active_refs - 1;
  const bool refs = active_refs > 1;
  const SMVUnitXY* mvp = cache->sMbMvp;
  switch (mb->uiMbType) {
    case MB_TYPE_16x16:
      out->PutUE(0);
      if (refs)
        PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[0]));
      WriteMvd(out, mb->sMv[0], mvp[0]);
      return 0;
    case MB_TYPE_16x8:
      out->PutUE(1);
      if (refs) {
        PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[0]));
        PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[2]));
      }
      WriteMvd(out, mb->sMv[0], mvp[0]);
      WriteMvd(out, mb->sMv[8], mvp[1]);
      return 0;
    case MB_TYPE_8x16:
      out->PutUE(2);
      if (refs) {
        PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[0]));
        PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[1]));
      }
      WriteMvd(out, mb->sMv[0], mvp[0]);
      WriteMvd(out, mb->sMv[2], mvp[1]);
      return 0;
    case MB_TYPE_8x8: {
      const bool all_zero = mb->pRefIndex[0] == 0 && mb->pRefIndex[1] == 0 &&
                            mb->pRefIndex[2] == 0 && mb->pRefIndex[3] == 0;
      out->PutUE(all_zero ? 4 : 3);
      for (int q = 0; q < 4; ++q)
        out->PutUE(SubMbTypeCode(mb->uiSubMbType[q]));
      if (!all_zero && refs) {
        for (int q = 0; q < 4; ++q)
          PutTE(out, range, static_cast<uint32_t>(mb->pRefIndex[q]));
      }
      for (int q = 0; q < 4; ++q) {
        int32_t starts[4];
        const int32_t n = SubPartitionStarts(mb->uiSubMbType[q], q, starts);
        for (int k = 0; k < n; ++k)
          WriteMvd(out, mb->sMv[starts[k]], mvp[starts[k]]);
      }
      return 0;
    }
    default:
      return 4;
  }
}

}  // namespace

CavlcMasks Qv264CavlcMasks_c(const int16_t* coefficients, int32_t end_index) {
  const int32_t top = end_index < 4 ? 3 : 15;
  CavlcMasks m = {0, 0, 0};
  for (int32_t i = 0; i <= end_index; ++i) {
    const uint32_t bit = 1u << (top - i);
    const int32_t v = coefficients[i];
    if (v != 0)
      m.non_zero |= bit;
    if (v == 1 || v == -1)
      m.ones |= bit;
    if (v < 0)
      m.negative |= bit;
  }
  return m;
}

namespace {

// Set bits of each byte value.
struct BitCounts {
  uint8_t of[256];
};
constexpr BitCounts MakeBitCounts() {
  BitCounts c{};
  for (int v = 0; v < 256; ++v)
    c.of[v] = static_cast<uint8_t>((v & 1) + c.of[v >> 1]);
  return c;
}
constexpr BitCounts kBitCounts = MakeBitCounts();

// One residual block through the macroblock's cursor, from its masks (bit
// k is coefficient `top` - k, so the walk from the last coefficient down
// takes the lowest set bit each step); WriteBlockResidualCavlc for one
// block alone. Inlined, with the mask kernel (`masks` a function object
// naming it), into the macroblock writer's block loop so that the cursor
// and the masks stay in registers there.
template <typename Masks>
__attribute__((always_inline)) inline int32_t WriteBlock(
    const int16_t* coefficients,
    int32_t end_index,
    bool non_zero,
    int32_t category,
    int32_t nc,
    Masks masks,
    BsCursor* out) {
  const int32_t token_class = kTokenClass[std::min(nc, 16) + 1];
  // The count cache says an empty block without a look at its levels.
  if (!non_zero) {
    PutPacked(out, kPacked.token[token_class][0][0]);
    return 0;
  }
  const CavlcMasks m = masks(coefficients, end_index);
  const uint32_t levels = m.non_zero;
  if (!levels) {
    PutPacked(out, kPacked.token[token_class][0][0]);
    return 0;
  }
  const int32_t top = end_index < 4 ? 3 : 15;
  const int32_t total =
      kBitCounts.of[levels & 0xff] + kBitCounts.of[levels >> 8];
  // Trailing ones: the first up to three levels while each is 1 or -1,
  // without a loop.
  const uint32_t after0 = levels & (levels - 1);
  const uint32_t after1 = after0 & (after0 - 1);
  const uint32_t bit0 = levels ^ after0;
  const uint32_t bit1 = after0 ^ after1;
  const uint32_t bit2 = after1 & (0u - after1);
  const uint32_t one0 = (m.ones & bit0) != 0;
  const uint32_t one1 = one0 & ((m.ones & bit1) != 0);
  const uint32_t one2 = one1 & ((m.ones & bit2) != 0);
  const int32_t trailing = static_cast<int32_t>(one0 + one1 + one2);
  const uint32_t signs =
      (((m.negative & bit0) != 0) << 2 | ((m.negative & bit1) != 0) << 1 |
       ((m.negative & bit2) != 0)) >>
      (3 - trailing);
  // coeff_token (at most 16 bits) and the signs in one write.
  const uint16_t token = kPacked.token[token_class][total][trailing];
  out->Put((token >> 8) + trailing, (token & 0xffu) << trailing | signs);

  // total_zeros and the runs are gathered in a local word while the
  // levels are written, and written after them: together they take at
  // most 30 bits (levels at scan positions 0 and 8 to 15 of a 4x4 block).
  // The last level has no run, and a run with no zeros left is not
  // written (its code has no bits).
  int32_t k = __builtin_ctz(levels);
  int32_t left = top - k + 1 - total;
  uint32_t tail = 0;
  int32_t tail_len = 0;
  if (total < MaxCoefficients(category)) {
    const uint16_t code = category == CHROMA_DC
                              ? kPacked.chroma_dc_total_zeros[total - 1][left]
                              : kPacked.total_zeros[total - 1][left];
    tail = code & 0xffu;
    tail_len = code >> 8;
  }
  const auto add_run = [&](uint32_t after) {
    const int32_t next = __builtin_ctz(after);
    const uint16_t code = kPacked.run_before[left][next - k - 1];
    tail = tail << (code >> 8) | (code & 0xffu);
    tail_len += code >> 8;
    left -= next - k - 1;
    k = next;
  };
  // The trailing ones' runs without a loop: each while a level follows.
  const uint32_t after2 = after1 & (after1 - 1);
  if (trailing > 0 && after0)
    add_run(after0);
  if (trailing > 1 && after1)
    add_run(after1);
  if (trailing > 2 && after2)
    add_run(after2);

  // The levels after the trailing ones, each with its run.
  uint32_t rest = levels ^ ((bit0 & (0u - one0)) | (bit1 & (0u - one1)) |
                            (bit2 & (0u - one2)));
  const int32_t suffix = (total > 10 && trailing < 3) ? 1 : 0;
  // The first level after fewer than three trailing ones is not 1 or -1.
  uint32_t row = static_cast<uint32_t>(suffix * kLevelRow +
                                       (trailing < 3 ? kTabledLevelCodes : 0));
  while (rest) {
    // Signs are as good as random: 2|level| - 2, plus 1 when negative,
    // without a branch on the sign.
    const int32_t level = coefficients[top - __builtin_ctz(rest)];
    rest &= rest - 1;
    const int32_t sign = level >> 31;
    const int32_t magnitude = (level ^ sign) - sign;
    const int32_t raw = 2 * magnitude - 2 - sign;
    if (__builtin_expect(raw < kTabledLevelCodes, 1)) {
      const uint32_t code = kLevelCodes.of[row + static_cast<uint32_t>(raw)];
      out->Put(static_cast<int32_t>(code & 31), code >> 5 & 0x1fff);
      row = code >> 18;
    } else {
      const int32_t s = static_cast<int32_t>(row) / kLevelRow;
      const int32_t first = row % kLevelRow ? 1 : 0;
      int32_t len = 0;
      uint32_t bits = 0;
      if (!LevelCode(raw - 2 * first, s, &len, &bits))
        return kEncReturnVlcOverflow;
      out->Put(len, bits);
      row = static_cast<uint32_t>(NextSuffix(s, magnitude) * kLevelRow);
    }
    if (rest)
      add_run(rest);
  }
  out->Put(tail_len, tail);
  return 0;
}

template <PCavlcMasksFunc kMasks>
struct MasksOf {
  CavlcMasks operator()(const int16_t* coefficients, int32_t end_index) const {
    return kMasks(coefficients, end_index);
  }
};

// One block of a macroblock's residual, as the block loop writes it.
struct ResidualBlock {
  const int16_t* coefficients;
  int32_t end_index;
  int32_t non_zero;
  int32_t category;
  int32_t nc;
};

// A 4x4 block at count-cache `cell`.
inline ResidualBlock CachedBlock(const int16_t* coefficients,
                                 int32_t end_index,
                                 int32_t category,
                                 const int8_t* counts,
                                 int32_t cell) {
  return {coefficients, end_index, counts[cell], category,
          PredictNc(counts, cell)};
}

template <PCavlcMasksFunc kMasks>
int32_t WriteMbResidual(const TagMbCache* cache,
                        const TagMB* mb,
                        TagBitStringAux* bs) {
  const int16_t* store = cache->pDct;
  const int8_t* counts = cache->iNonZeroCoeffCount;
  const uint8_t luma_cbp = mb->uiCbp & 0x0F, chroma_cbp = mb->uiCbp >> 4;
  // The blocks in coding order first, then one loop writes them all.
  ResidualBlock blocks[27];
  int32_t n = 0;
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    blocks[n++] = {store + kLevelLumaDc, 15, 1, LUMA_DC,
                   PredictNc(counts, g_kuiCache48CountScan4Idx[0])};
    if (luma_cbp) {
      for (int b = 0; b < 16; ++b) {
        blocks[n++] = CachedBlock(store + kLevelLuma4x4 + 16 * b, 14, LUMA_AC,
                                  counts, g_kuiCache48CountScan4Idx[b]);
      }
    }
  } else {
    for (int b = 0; b < 16; ++b) {
      if (!(luma_cbp & (1 << (b >> 2))))
        continue;
      blocks[n++] = CachedBlock(store + kLevelLuma4x4 + 16 * b, 15, LUMA_4x4,
                                counts, g_kuiCache48CountScan4Idx[b]);
    }
  }
  if (chroma_cbp) {
    for (int plane = 0; plane < 2; ++plane)
      blocks[n++] = {store + kLevelChromaDc + 4 * plane, 3, 1, CHROMA_DC, -1};
    if (chroma_cbp == 2) {
      for (int b = 16; b < 24; ++b) {
        blocks[n++] =
            CachedBlock(store + kLevelChromaAc + 16 * (b - 16), 14, CHROMA_AC,
                        counts, g_kuiCache48CountScan4Idx[b]);
      }
    }
  }
  BsCursor out(bs);
  for (int32_t i = 0; i < n; ++i) {
    const ResidualBlock& b = blocks[i];
    if (WriteBlock(b.coefficients, b.end_index, b.non_zero != 0, b.category,
                   b.nc, MasksOf<kMasks>{}, &out)) {
      return kEncReturnVlcOverflow;
    }
  }
  return 0;
}

template <PCavlcMasksFunc kMasks>
int32_t WriteMbSyn(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb) {
  TagBitStringAux* bs = slice->pSliceBsa;
  const TagMbCache* cache = &slice->sMbCacheInfo;
  if (mb->uiMbType == MB_TYPE_SKIP) {
    ++slice->iMbSkipRun;
    TakeRunningQp(ctx, slice, mb);
    return 0;
  }
  bool residual = true;
  {
    // The header through one cursor; the residual takes its own.
    BsCursor out(bs);
    const bool p_slice = slice->eSliceType == P_SLICE;
    if (p_slice) {
      out.PutUE(static_cast<uint32_t>(slice->iMbSkipRun));
      slice->iMbSkipRun = 0;
    }
    const bool intra =
        (mb->uiMbType & (MB_TYPE_INTRA4x4 | MB_TYPE_INTRA16x16)) != 0;
    if (intra) {
      WriteIntraMbPred(cache, mb, p_slice ? 5 : 0, &out);
    } else if (!p_slice ||
               WriteInterMbPred(cache, mb, ctx->iNumRef0, &out) != 0) {
      return 4;
    }
    if (mb->uiMbType == MB_TYPE_INTRA4x4)
      out.PutUE(kCbpCodes.intra[mb->uiCbp & 0x3F]);
    else if (!intra)
      out.PutUE(kCbpCodes.inter[mb->uiCbp & 0x3F]);
    if (!mb->uiCbp && mb->uiMbType != MB_TYPE_INTRA16x16) {
      TakeRunningQp(ctx, slice, mb);
      residual = false;
    } else {
      WriteMbQpDelta(slice, mb, &out);
    }
  }
  if (residual && WriteMbResidual<kMasks>(cache, mb, bs))
    return kEncReturnVlcOverflow;
  if (bs->pEndBuf - bs->pCurBuf <= kSliceBufferReserve)
    return kEncReturnVlcOverflow;
  return 0;
}

#if defined(__SSE2__)
int32_t Sse2WriteMbSyn(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb) {
  return WriteMbSyn<&sse2::CavlcBlockMasks>(ctx, slice, mb);
}
#endif

}  // namespace

int32_t WriteBlockResidualCavlc(const int16_t* coefficients,
                                int32_t end_index,
                                int32_t non_zero,
                                int32_t category,
                                int32_t nc,
                                PCavlcMasksFunc masks,
                                TagBitStringAux* bs) {
  BsCursor out(bs);
  return WriteBlock(coefficients, end_index, non_zero != 0, category, nc, masks,
                    &out);
}

int32_t QvsSpatialWriteMbSyn(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb) {
  return WriteMbSyn<&Qv264CavlcMasks_c>(ctx, slice, mb);
}

int32_t QvsWriteSliceEndSyn(TagSlice* slice, bool cabac) {
  // CABAC slices end with the coder's flush (QvsFinishSliceData).
  if (!cabac)
    BsRbspTrailingBits(slice->pSliceBsa);
  return 0;
}

int32_t GetBsPosCavlc(const TagSlice* slice) {
  if (slice->bCabacSlice)
    return GetBsPosCabac(slice);
  const TagBitStringAux* bs = slice->pSliceBsa;
  return static_cast<int32_t>(bs->pCurBuf - bs->pStartBuf) * 8 + 32 -
         bs->iLeftBits;
}

void StashMBStatusCavlc(TagDynamicSlicingStack* stack,
                        TagSlice* slice,
                        int32_t value) {
  const TagBitStringAux* bs = slice->pSliceBsa;
  stack->pBsStackBufPtr = bs->pCurBuf;
  stack->uiBsStackCurBits = bs->uiCurBits;
  stack->iBsStackLeftBits = bs->iLeftBits;
  stack->uiLastMbQp = slice->uiLastMbQp;
  stack->iMbSkipRunStack = value;
}

int32_t StashPopMBStatusCavlc(TagDynamicSlicingStack* stack, TagSlice* slice) {
  TagBitStringAux* bs = slice->pSliceBsa;
  bs->pCurBuf = stack->pBsStackBufPtr;
  bs->uiCurBits = stack->uiBsStackCurBits;
  bs->iLeftBits = stack->iBsStackLeftBits;
  slice->uiLastMbQp = stack->uiLastMbQp;
  return stack->iMbSkipRunStack;
}

void InitCoeffFunc(TagQvsFuncPointerList* table, bool cabac, uint32_t cpu) {
  // The macroblock writer is built on the mask kernel in the slot.
  PCavlcMasksFunc masks = &Qv264CavlcMasks_c;
  PWriteMbSyntaxFunc write = &QvsSpatialWriteMbSyn;
#if defined(__SSE2__)
  if ((cpu & kQvsCpuSse2) && Sse2CavlcMasks()) {
    masks = Sse2CavlcMasks();
    write = &Sse2WriteMbSyn;
  }
#endif
  table->pfCavlcParamCal = reinterpret_cast<PStageHook>(masks);
  if (cabac) {
    InitCoeffFuncCabac(table);
    return;
  }
  table->pfWriteMbSyntax = reinterpret_cast<PStageHook>(write);
  table->pfGetBsPosition = reinterpret_cast<PStageHook>(&GetBsPosCavlc);
  table->pfStashMbStatus = reinterpret_cast<PStageHook>(&StashMBStatusCavlc);
  table->pfStashPopMbStatus =
      reinterpret_cast<PStageHook>(&StashPopMBStatusCavlc);
}

}  // namespace Qv264Enc
