#include "codec/h264_encoder/cabac_writer.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/mb_cache.h"
#include "codec/h264_encoder/slice_header.h"

namespace Qv264Enc {

namespace {

// First context of each syntax element.
enum : int32_t {
  kCtxMbTypeI = 3,
  kCtxMbSkip = 11,
  kCtxMbTypeP = 14,
  kCtxMbTypePIntra = 17,
  kCtxSubMbType = 21,
  kCtxMvdX = 40,
  kCtxMvdY = 47,
  kCtxRefIdx = 54,
  kCtxQpDelta = 60,
  kCtxChromaPred = 64,
  kCtxPrevIntraMode = 68,
  kCtxRemIntraMode = 69,
  kCtxCbpLuma = 73,
  kCtxCbpChroma = 77,
  kCtxCodedBlockFlag = 85,
  kCtxSignificant = 105,
  kCtxLastSignificant = 166,
  kCtxAbsLevel = 227,
  kCtxTransform8x8 = 399,
};

// Per residual block kind (luma DC, luma AC, luma 4x4, chroma DC, chroma
// AC): offsets of its coded_block_flag, significance and level contexts.
constexpr int32_t kCbfOffset[5] = {0, 4, 8, 12, 16};
constexpr int32_t kSigOffset[5] = {0, 15, 29, 44, 47};
constexpr int32_t kAbsOffset[5] = {0, 10, 20, 30, 39};

// Significance and last-coefficient context increments of the positions
// of a frame-coded 8x8 block.
constexpr uint8_t kSig8x8Inc[63] = {
    0,  1,  2,  3,  4,  5,  5,  4, 4,  3,  3,  4,  4,  4,  5, 5,
    4,  4,  4,  4,  3,  3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
    7,  6,  11, 12, 13, 11, 6,  7, 8,  9,  14, 10, 9,  8,  6, 11,
    12, 13, 11, 6,  9,  14, 10, 9, 11, 12, 13, 11, 14, 10, 12};
constexpr uint8_t kLast8x8Inc[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
    4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};
constexpr int32_t kCtxSignificant8x8 = 402;
constexpr int32_t kCtxLastSignificant8x8 = 417;
constexpr int32_t kCtxAbsLevel8x8 = 426;

// Context increments of the motion vector difference prefix, by bin.
constexpr uint8_t kMvdBinInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

inline bool IsSkip(const TagMB* mb) {
  return (mb->uiMbType & MB_TYPE_SKIP) != 0;
}
inline bool IsIntra(const TagMB* mb) {
  return (mb->uiMbType & MB_TYPE_INTRA_MASK) != 0;
}

struct Neighbours {
  const TagMB* left;
  const TagMB* top;
};

Neighbours GetNeighbours(TagQvsEncCtx* ctx, const TagMB* mb) {
  const int32_t width = CurrentLayer(ctx)->iMbWidth;
  return {(mb->uiNeighborAvail & LEFT_MB_POS) ? mb - 1 : nullptr,
          (mb->uiNeighborAvail & TOP_MB_POS) ? mb - width : nullptr};
}

void TakeRunningQp(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb) {
  mb->uiLumaQp = slice->uiLastMbQp;
  mb->uiChromaQp = g_kuiChromaQpTable[std::clamp(
      mb->uiLumaQp + ctx->iChromaQpIndexOffset, 0, 51)];
  slice->bLastMbQpDeltaNonZero = false;
}

// mb_type of an intra macroblock; `p_slice` codes the suffix after the
// intra prefix with the P-slice contexts.
void WriteIntraMbType(TagCabacCtx* c,
                      const TagMB* mb,
                      const TagMbCache* cache,
                      bool p_slice,
                      int32_t first_inc) {
  const int32_t first = p_slice ? kCtxMbTypePIntra : kCtxMbTypeI + first_inc;
  if (mb->uiMbType != MB_TYPE_INTRA16x16) {
    QvsCabacEncodeDecision(c, first, 0);
    return;
  }
  QvsCabacEncodeDecision(c, first, 1);
  QvsCabacEncodeTerminate(c, 0);
  const uint32_t chroma = mb->uiCbp >> 4;
  const uint32_t mode = cache->uiLumaI16x16Mode;
  const int32_t base = p_slice ? kCtxMbTypePIntra : kCtxMbTypeI;
  QvsCabacEncodeDecision(c, base + (p_slice ? 1 : 3), (mb->uiCbp & 0x0F) != 0);
  QvsCabacEncodeDecision(c, base + (p_slice ? 2 : 4), chroma != 0);
  if (chroma)
    QvsCabacEncodeDecision(c, base + (p_slice ? 2 : 5), chroma == 2);
  QvsCabacEncodeDecision(c, base + (p_slice ? 3 : 6), mode >> 1);
  QvsCabacEncodeDecision(c, base + (p_slice ? 3 : 7), mode & 1);
}

int32_t Transform8x8Inc(const Neighbours& n) {
  return (n.left && (n.left->uiCabacFlags & kCabacTransform8x8)) +
         (n.top && (n.top->uiCabacFlags & kCabacTransform8x8));
}

void WriteIntraPredModes(TagCabacCtx* c,
                         const TagMbCache* cache,
                         const TagMB* mb) {
  const bool i8x8 = mb->uiMbType == MB_TYPE_INTRA8x8;
  const bool* prev = i8x8 ? cache->pPrevIntra8x8PredModeFlag
                          : cache->pPrevIntra4x4PredModeFlag;
  const int8_t* rem =
      i8x8 ? cache->pRemIntra8x8PredModeFlag : cache->pRemIntra4x4PredModeFlag;
  const int n = i8x8 ? 4 : 16;
  for (int i = 0; i < n; ++i) {
    QvsCabacEncodeDecision(c, kCtxPrevIntraMode, prev[i]);
    if (!prev[i]) {
      const uint32_t r = static_cast<uint32_t>(rem[i]);
      QvsCabacEncodeDecision(c, kCtxRemIntraMode, r & 1);
      QvsCabacEncodeDecision(c, kCtxRemIntraMode, (r >> 1) & 1);
      QvsCabacEncodeDecision(c, kCtxRemIntraMode, (r >> 2) & 1);
    }
  }
}

void WriteChromaPredMode(TagCabacCtx* c, const TagMB* mb, const Neighbours& n) {
  auto cond = [](const TagMB* m) {
    return m && IsIntra(m) && !(m->uiMbType & MB_TYPE_INTRA_PCM) &&
           m->uiChromPredMode != 0;
  };
  const uint32_t mode = mb->uiChromPredMode;
  QvsCabacEncodeDecision(c, kCtxChromaPred + cond(n.left) + cond(n.top),
                         mode != 0);
  if (mode == 0)
    return;
  QvsCabacEncodeDecision(c, kCtxChromaPred + 3, mode != 1);
  if (mode != 1)
    QvsCabacEncodeDecision(c, kCtxChromaPred + 3, mode != 2);
}

// Reference index of 8x8 block `q` of a neighbour counts when above 0.
bool RefCond(const TagMB* m, int32_t q) {
  return m && IsInterMb(m->uiMbType) && !IsSkip(m) && m->pRefIndex[q] > 0;
}

void WriteRefIdx(TagCabacCtx* c,
                 const TagMB* mb,
                 const Neighbours& n,
                 int32_t q) {
  const bool a = (q & 1) ? mb->pRefIndex[q - 1] > 0 : RefCond(n.left, q + 1);
  const bool b = (q & 2) ? mb->pRefIndex[q - 2] > 0 : RefCond(n.top, q + 2);
  const int32_t ref = mb->pRefIndex[q];
  QvsCabacEncodeDecision(c, kCtxRefIdx + a + 2 * b, ref > 0);
  for (int32_t i = 1; i <= ref; ++i)
    QvsCabacEncodeDecision(c, kCtxRefIdx + (i == 1 ? 4 : 5), i < ref);
}

void WriteMvdComponent(TagCabacCtx* c,
                       int32_t base,
                       int32_t sum,
                       int32_t value) {
  const int32_t inc = sum < 3 ? 0 : (sum > 32 ? 2 : 1);
  const uint32_t magnitude = static_cast<uint32_t>(abs(value));
  if (magnitude == 0) {
    QvsCabacEncodeDecision(c, base + inc, 0);
    return;
  }
  QvsCabacEncodeDecision(c, base + inc, 1);
  const uint32_t prefix = std::min(magnitude, 9u);
  for (uint32_t i = 1; i < prefix; ++i)
    QvsCabacEncodeDecision(c, base + kMvdBinInc[i], 1);
  if (magnitude < 9)
    QvsCabacEncodeDecision(c, base + kMvdBinInc[magnitude], 0);
  else
    QvsCabacEncodeUeBypass(c, 3, magnitude - 9);
  QvsCabacEncodeBypassOne(c, value < 0);
}

// The differences of one partition whose top-left 4x4 block (raster) is
// `start`, covering `w` x `h` blocks; `mvd` holds this macroblock's so far.
void WriteMvd(TagCabacCtx* c,
              const Neighbours& n,
              uint8_t (*mvd)[2],
              int32_t start,
              int32_t w,
              int32_t h,
              SMVUnitXY mv,
              SMVUnitXY predicted) {
  const int32_t x = start & 3, y = start >> 2;
  const int32_t d[2] = {mv.iMvX - predicted.iMvX, mv.iMvY - predicted.iMvY};
  for (int comp = 0; comp < 2; ++comp) {
    int32_t sum = 0;
    if (x > 0)
      sum += mvd[start - 1][comp];
    else if (n.left)
      sum += n.left->uiMvdAbs[start + 3][comp];
    if (y > 0)
      sum += mvd[start - 4][comp];
    else if (n.top)
      sum += n.top->uiMvdAbs[start + 12][comp];
    WriteMvdComponent(c, comp ? kCtxMvdY : kCtxMvdX, sum, d[comp]);
  }
  const uint8_t ax = static_cast<uint8_t>(std::min(abs(d[0]), 64));
  const uint8_t ay = static_cast<uint8_t>(std::min(abs(d[1]), 64));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      mvd[start + 4 * j + i][0] = ax;
      mvd[start + 4 * j + i][1] = ay;
    }
  }
}

// The prediction part of an inter macroblock of a P slice.
int32_t WriteInterMbPred(TagCabacCtx* c,
                         const TagMbCache* cache,
                         const TagMB* mb,
                         const Neighbours& n,
                         int32_t active_refs,
                         uint8_t (*mvd)[2]) {
  const bool refs = active_refs > 1;
  const SMVUnitXY* mvp = cache->sMbMvp;
  switch (mb->uiMbType) {
    case MB_TYPE_16x16:
      QvsCabacEncodeDecision(c, kCtxMbTypeP, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 1, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 2, 0);
      if (refs)
        WriteRefIdx(c, mb, n, 0);
      WriteMvd(c, n, mvd, 0, 4, 4, mb->sMv[0], mvp[0]);
      return 0;
    case MB_TYPE_16x8:
      QvsCabacEncodeDecision(c, kCtxMbTypeP, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 1, 1);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 3, 1);
      if (refs) {
        WriteRefIdx(c, mb, n, 0);
        WriteRefIdx(c, mb, n, 2);
      }
      WriteMvd(c, n, mvd, 0, 4, 2, mb->sMv[0], mvp[0]);
      WriteMvd(c, n, mvd, 8, 4, 2, mb->sMv[8], mvp[1]);
      return 0;
    case MB_TYPE_8x16:
      QvsCabacEncodeDecision(c, kCtxMbTypeP, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 1, 1);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 3, 0);
      if (refs) {
        WriteRefIdx(c, mb, n, 0);
        WriteRefIdx(c, mb, n, 1);
      }
      WriteMvd(c, n, mvd, 0, 2, 4, mb->sMv[0], mvp[0]);
      WriteMvd(c, n, mvd, 2, 2, 4, mb->sMv[2], mvp[1]);
      return 0;
    case MB_TYPE_8x8: {
      QvsCabacEncodeDecision(c, kCtxMbTypeP, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 1, 0);
      QvsCabacEncodeDecision(c, kCtxMbTypeP + 2, 1);
      for (int q = 0; q < 4; ++q) {
        switch (mb->uiSubMbType[q]) {
          case 2:  // 8x4
            QvsCabacEncodeDecision(c, kCtxSubMbType, 0);
            QvsCabacEncodeDecision(c, kCtxSubMbType + 1, 0);
            break;
          case 4:  // 4x8
            QvsCabacEncodeDecision(c, kCtxSubMbType, 0);
            QvsCabacEncodeDecision(c, kCtxSubMbType + 1, 1);
            QvsCabacEncodeDecision(c, kCtxSubMbType + 2, 1);
            break;
          case 8:  // 4x4
            QvsCabacEncodeDecision(c, kCtxSubMbType, 0);
            QvsCabacEncodeDecision(c, kCtxSubMbType + 1, 1);
            QvsCabacEncodeDecision(c, kCtxSubMbType + 2, 0);
            break;
          default:
            QvsCabacEncodeDecision(c, kCtxSubMbType, 1);
            break;
        }
      }
      if (refs) {
        for (int q = 0; q < 4; ++q)
          WriteRefIdx(c, mb, n, q);
      }
      for (int q = 0; q < 4; ++q) {
        const int32_t base = (q & 1) * 2 + (q >> 1) * 8;
        switch (mb->uiSubMbType[q]) {
          case 2:
            WriteMvd(c, n, mvd, base, 2, 1, mb->sMv[base], mvp[base]);
            WriteMvd(c, n, mvd, base + 4, 2, 1, mb->sMv[base + 4],
                     mvp[base + 4]);
            break;
          case 4:
            WriteMvd(c, n, mvd, base, 1, 2, mb->sMv[base], mvp[base]);
            WriteMvd(c, n, mvd, base + 1, 1, 2, mb->sMv[base + 1],
                     mvp[base + 1]);
            break;
          case 8:
            for (int32_t k : {0, 1, 4, 5}) {
              WriteMvd(c, n, mvd, base + k, 1, 1, mb->sMv[base + k],
                       mvp[base + k]);
            }
            break;
          default:
            WriteMvd(c, n, mvd, base, 2, 2, mb->sMv[base], mvp[base]);
            break;
        }
      }
      return 0;
    }
    default:
      return 4;
  }
}

void WriteCbp(TagCabacCtx* c, const TagMB* mb, const Neighbours& n) {
  const uint32_t cbp = mb->uiCbp;
  // A neighbour's 8x8 luma block counts when it is there and coded nothing.
  auto luma = [](const TagMB* m, int32_t b8) {
    return m && (IsSkip(m) || !((m->uiCbp >> b8) & 1));
  };
  for (int32_t b8 = 0; b8 < 4; ++b8) {
    const bool a = (b8 & 1) ? !((cbp >> (b8 - 1)) & 1) : luma(n.left, b8 + 1);
    const bool b = (b8 & 2) ? !((cbp >> (b8 - 2)) & 1) : luma(n.top, b8 + 2);
    QvsCabacEncodeDecision(c, kCtxCbpLuma + a + 2 * b, (cbp >> b8) & 1);
  }
  auto chroma = [](const TagMB* m, uint32_t least) {
    return m && !IsSkip(m) && (m->uiCbp >> 4) >= least;
  };
  const uint32_t cc = cbp >> 4;
  QvsCabacEncodeDecision(
      c, kCtxCbpChroma + chroma(n.left, 1) + 2 * chroma(n.top, 1), cc != 0);
  if (cc) {
    QvsCabacEncodeDecision(
        c, kCtxCbpChroma + 4 + chroma(n.left, 2) + 2 * chroma(n.top, 2),
        cc == 2);
  }
}

void WriteQpDelta(TagCabacCtx* c, TagSlice* slice, const TagMB* mb) {
  int32_t delta = mb->uiLumaQp - slice->uiLastMbQp;
  // The decoder takes QP modulo 52.
  if (delta < -26)
    delta += 52;
  else if (delta > 25)
    delta -= 52;
  const uint32_t mapped =
      static_cast<uint32_t>(delta > 0 ? 2 * delta - 1 : -2 * delta);
  QvsCabacEncodeDecision(c, kCtxQpDelta + slice->bLastMbQpDeltaNonZero,
                         mapped != 0);
  for (uint32_t i = 1; i <= mapped; ++i)
    QvsCabacEncodeDecision(c, kCtxQpDelta + (i == 1 ? 2 : 3), i < mapped);
  slice->uiLastMbQp = mb->uiLumaQp;
  slice->bLastMbQpDeltaNonZero = delta != 0;
}

// coded_block_flag term of a neighbouring block from the count cache
// (-1: no macroblock there).
inline int32_t CountCond(int8_t count, bool intra) {
  return count < 0 ? intra : count > 0;
}

bool AnyNonZero(const int16_t* coefficients, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (coefficients[i])
      return true;
  }
  return false;
}

void WriteResidual(TagCabacCtx* c,
                   const TagMbCache* cache,
                   TagMB* mb,
                   const Neighbours& n) {
  const int16_t* store = cache->pDct;
  const int8_t* counts = cache->iNonZeroCoeffCount;
  const bool intra = IsIntra(mb);
  const uint32_t luma_cbp = mb->uiCbp & 0x0F, chroma_cbp = mb->uiCbp >> 4;
  uint8_t flags = 0;
  auto block = [&](const int16_t* levels, int32_t count, int32_t category,
                   int32_t cell) {
    const int32_t inc = CountCond(counts[cell - 1], intra) +
                        2 * CountCond(counts[cell - 8], intra);
    const int32_t ctx = kCtxCodedBlockFlag + kCbfOffset[category] + inc;
    // A block the transform dropped keeps its levels in the store; its
    // count says it is empty.
    if (counts[cell] == 0)
      QvsCabacEncodeDecision(c, ctx, 0);
    else
      QvsWriteBlockResidualCabac(c, levels, count, category, ctx);
  };
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    auto dc = [](const TagMB* m) -> int32_t {
      if (!m)
        return 1;  // the current macroblock is intra
      return m->uiMbType == MB_TYPE_INTRA16x16 &&
             (m->uiCabacFlags & kCabacLumaDcCoded);
    };
    const int16_t* levels = store + kLevelLumaDc;
    if (AnyNonZero(levels, 16))
      flags |= kCabacLumaDcCoded;
    QvsWriteBlockResidualCabac(
        c, levels, 16, LUMA_DC,
        kCtxCodedBlockFlag + kCbfOffset[LUMA_DC] + dc(n.left) + 2 * dc(n.top));
    if (luma_cbp) {
      for (int b = 0; b < 16; ++b) {
        block(store + kLevelLuma4x4 + 16 * b, 15, LUMA_AC,
              g_kuiCache48CountScan4Idx[b]);
      }
    }
  } else if (mb->uiMbType == MB_TYPE_INTRA8x8) {
    for (int q = 0; q < 4; ++q) {
      if (luma_cbp & (1 << q)) {
        QvsWriteBlockResidualCabac(c, store + kLevelLuma8x8 + 64 * q, 64,
                                   LUMA_8x8, -1);
      }
    }
  } else {
    for (int b = 0; b < 16; ++b) {
      if (luma_cbp & (1 << (b >> 2))) {
        block(store + kLevelLuma4x4 + 16 * b, 16, LUMA_4x4,
              g_kuiCache48CountScan4Idx[b]);
      }
    }
  }
  if (chroma_cbp) {
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t bit = plane ? kCabacCrDcCoded : kCabacCbDcCoded;
      auto dc = [intra, bit](const TagMB* m) -> int32_t {
        if (!m)
          return intra;
        return !IsSkip(m) && (m->uiCbp >> 4) != 0 && (m->uiCabacFlags & bit);
      };
      const int16_t* levels = store + kLevelChromaDc + 4 * plane;
      if (AnyNonZero(levels, 4))
        flags |= bit;
      QvsWriteBlockResidualCabac(c, levels, 4, CHROMA_DC,
                                 kCtxCodedBlockFlag + kCbfOffset[CHROMA_DC] +
                                     dc(n.left) + 2 * dc(n.top));
    }
    if (chroma_cbp == 2) {
      for (int b = 16; b < 24; ++b) {
        block(store + kLevelChromaAc + 16 * (b - 16), 15, CHROMA_AC,
              g_kuiCache48CountScan4Idx[b]);
      }
    }
  }
  mb->uiCabacFlags =
      static_cast<uint8_t>((mb->uiCabacFlags & kCabacTransform8x8) | flags);
}

}  // namespace

void QvsWriteBlockResidualCabac(TagCabacCtx* c,
                                const int16_t* coefficients,
                                int32_t count,
                                int32_t category,
                                int32_t cbf_ctx) {
  int32_t last = count - 1;
  while (last >= 0 && coefficients[last] == 0)
    --last;
  if (cbf_ctx >= 0)
    QvsCabacEncodeDecision(c, cbf_ctx, last >= 0);
  if (last < 0)
    return;
  const bool block8x8 = category == LUMA_8x8;
  const int32_t sig =
      block8x8 ? kCtxSignificant8x8 : kCtxSignificant + kSigOffset[category];
  const int32_t last_ctx = block8x8
                               ? kCtxLastSignificant8x8
                               : kCtxLastSignificant + kSigOffset[category];
  for (int32_t i = 0; i < count - 1; ++i) {
    const int32_t inc = category == CHROMA_DC ? std::min(i, 2) : i;
    const bool coded = coefficients[i] != 0;
    QvsCabacEncodeDecision(c, sig + (block8x8 ? kSig8x8Inc[i] : inc), coded);
    if (coded) {
      QvsCabacEncodeDecision(c, last_ctx + (block8x8 ? kLast8x8Inc[i] : inc),
                             i == last);
      if (i == last)
        break;
    }
  }
  const int32_t abs_base =
      block8x8 ? kCtxAbsLevel8x8 : kCtxAbsLevel + kAbsOffset[category];
  const int32_t gt1_cap = category == CHROMA_DC ? 3 : 4;
  int32_t eq1 = 0, gt1 = 0;
  for (int32_t i = last; i >= 0; --i) {
    const int32_t level = coefficients[i];
    if (!level)
      continue;
    const uint32_t minus1 = static_cast<uint32_t>(abs(level) - 1);
    QvsCabacEncodeDecision(c, abs_base + (gt1 ? 0 : std::min(4, 1 + eq1)),
                           minus1 != 0);
    if (minus1) {
      const int32_t ctx = abs_base + 5 + std::min(gt1_cap, gt1);
      const uint32_t prefix = std::min(minus1, 14u);
      for (uint32_t k = 1; k < prefix; ++k)
        QvsCabacEncodeDecision(c, ctx, 1);
      if (minus1 < 14)
        QvsCabacEncodeDecision(c, ctx, 0);
      else
        QvsCabacEncodeUeBypass(c, 0, minus1 - 14);
      ++gt1;
    } else {
      ++eq1;
    }
    QvsCabacEncodeBypassOne(c, level < 0);
  }
}

void QvsInitSliceCabac(TagQvsEncCtx* ctx,
                       TagSlice* slice,
                       uint32_t cabac_init_idc,
                       bool transform_8x8) {
  TagBitStringAux* bs = slice->pSliceBsa;
  const int32_t used = (32 - bs->iLeftBits) & 7;
  if (used)
    BsWriteBits(bs, 8 - used, (1u << (8 - used)) - 1);
  BsFlush(bs);
  const int32_t model = slice->eSliceType == I_SLICE
                            ? 0
                            : static_cast<int32_t>(cabac_init_idc) + 1;
  QvsCabacContextInit(ctx->pCabacInitStates, &slice->sCabacCtx, model,
                      slice->uiLastMbQp);
  QvsCabacEncodeInit(&slice->sCabacCtx, bs->pCurBuf, bs->pEndBuf);
  slice->bCabacSlice = true;
  slice->bTransform8x8Pps = transform_8x8;
  slice->bLastMbQpDeltaNonZero = false;
}

void QvsCabacSliceEnd(TagSlice* slice) {
  TagCabacCtx* c = &slice->sCabacCtx;
  QvsCabacEncodeFlush(c);
  TagBitStringAux* bs = slice->pSliceBsa;
  // The last byte ends with the stop bit and zeros; the bits before the
  // stop bit go back into the writer.
  uint8_t* end = QvsCabacEncodeGetPtr(c);
  const uint32_t last = end[-1];
  int32_t zeros = 0;
  while (!((last >> zeros) & 1))
    ++zeros;
  const int32_t kept = 7 - zeros;
  bs->pCurBuf = end - 1;
  bs->uiCurBits = last >> (zeros + 1);
  bs->iLeftBits = 32 - kept;
  slice->bCabacSlice = false;
}

int32_t QvsFinishSliceData(TagSlice* slice, int32_t result) {
  if (slice->bCabacSlice) {
    if (result == 0)
      QvsCabacSliceEnd(slice);
    slice->bCabacSlice = false;
  }
  return result;
}

int32_t QvsSpatialWriteMbSynCabac(TagQvsEncCtx* ctx,
                                  TagSlice* slice,
                                  TagMB* mb) {
  TagCabacCtx* c = &slice->sCabacCtx;
  const TagMbCache* cache = &slice->sMbCacheInfo;
  const Neighbours n = GetNeighbours(ctx, mb);
  if (mb->iMbXY != slice->iFirstMbInSlice)
    QvsCabacEncodeTerminate(c, 0);
  const bool p_slice = slice->eSliceType == P_SLICE;
  uint8_t mvd[16][2] = {};
  if (p_slice) {
    const bool skip = IsSkip(mb);
    QvsCabacEncodeDecision(
        c, kCtxMbSkip + (n.left && !IsSkip(n.left)) + (n.top && !IsSkip(n.top)),
        skip);
    if (skip) {
      memset(mb->uiMvdAbs, 0, sizeof(mb->uiMvdAbs));
      mb->uiCabacFlags = 0;
      TakeRunningQp(ctx, slice, mb);
      return c->pBufEnd - c->pBufCur <= kSliceBufferReserve
                 ? kEncReturnVlcOverflow
                 : 0;
    }
  }
  const bool intra = IsIntra(mb);
  bool transform_8x8 = false;
  if (intra) {
    int32_t inc = 0;
    if (!p_slice) {
      auto cond = [](const TagMB* m) {
        return m && !IsIntra4x4Or8x8(m->uiMbType);
      };
      inc = cond(n.left) + cond(n.top);
    } else {
      QvsCabacEncodeDecision(c, kCtxMbTypeP, 1);
    }
    WriteIntraMbType(c, mb, cache, p_slice, inc);
    if (IsIntra4x4Or8x8(mb->uiMbType)) {
      transform_8x8 = mb->uiMbType == MB_TYPE_INTRA8x8;
      if (slice->bTransform8x8Pps)
        QvsCabacEncodeDecision(c, kCtxTransform8x8 + Transform8x8Inc(n),
                               transform_8x8);
      WriteIntraPredModes(c, cache, mb);
    }
    WriteChromaPredMode(c, mb, n);
  } else if (!p_slice ||
             WriteInterMbPred(c, cache, mb, n, ctx->iNumRef0, mvd) != 0) {
    return 4;
  }
  memcpy(mb->uiMvdAbs, mvd, sizeof(mvd));
  if (mb->uiMbType != MB_TYPE_INTRA16x16)
    WriteCbp(c, mb, n);
  if (!intra && (mb->uiCbp & 0x0F) && slice->bTransform8x8Pps) {
    bool small = false;
    if (mb->uiMbType == MB_TYPE_8x8) {
      for (int q = 0; q < 4; ++q)
        small |= mb->uiSubMbType[q] == 2 || mb->uiSubMbType[q] == 4 ||
                 mb->uiSubMbType[q] == 8;
    }
    if (!small)
      QvsCabacEncodeDecision(c, kCtxTransform8x8 + Transform8x8Inc(n), 0);
  }
  mb->uiCabacFlags = transform_8x8 ? kCabacTransform8x8 : 0;
  if (mb->uiCbp || mb->uiMbType == MB_TYPE_INTRA16x16) {
    WriteQpDelta(c, slice, mb);
    WriteResidual(c, cache, mb, n);
  } else {
    TakeRunningQp(ctx, slice, mb);
  }
  if (c->pBufEnd - c->pBufCur <= kSliceBufferReserve)
    return kEncReturnVlcOverflow;
  return 0;
}

int32_t GetBsPosCabac(const TagSlice* slice) {
  const TagBitStringAux* bs = slice->pSliceBsa;
  const TagCabacCtx* c = &slice->sCabacCtx;
  return static_cast<int32_t>(c->pBufStart - bs->pStartBuf) * 8 +
         QvsCabacBitsWritten(c);
}

void StashMBStatusCabac(TagDynamicSlicingStack* stack,
                        TagSlice* slice,
                        int32_t value) {
  const TagCabacCtx* c = &slice->sCabacCtx;
  stack->sStackCabacCtx = *c;
  // A carry out of the next macroblock runs back through 0xFF bytes into
  // the first byte that is not.
  int32_t n = 0;
  const int32_t room = static_cast<int32_t>(c->pBufCur - c->pBufStart);
  const int32_t cap = static_cast<int32_t>(sizeof(stack->uiCarryBytes));
  while (n < room && n < cap) {
    ++n;
    if (c->pBufCur[-n] != 0xFF)
      break;
  }
  memcpy(stack->uiCarryBytes, c->pBufCur - n, n);
  stack->iCarryBytes = n;
  stack->uiLastMbQp = slice->uiLastMbQp;
  stack->bLastMbQpDeltaNonZero = slice->bLastMbQpDeltaNonZero;
  stack->iMbSkipRunStack = value;
}

int32_t StashPopMBStatusCabac(TagDynamicSlicingStack* stack, TagSlice* slice) {
  TagCabacCtx* c = &slice->sCabacCtx;
  *c = stack->sStackCabacCtx;
  memcpy(c->pBufCur - stack->iCarryBytes, stack->uiCarryBytes,
         stack->iCarryBytes);
  slice->uiLastMbQp = stack->uiLastMbQp;
  slice->bLastMbQpDeltaNonZero = stack->bLastMbQpDeltaNonZero;
  return stack->iMbSkipRunStack;
}

void InitCoeffFuncCabac(TagQvsFuncPointerList* table) {
  table->pfWriteMbSyntax =
      reinterpret_cast<PStageHook>(&QvsSpatialWriteMbSynCabac);
  table->pfGetBsPosition = reinterpret_cast<PStageHook>(&GetBsPosCabac);
  table->pfStashMbStatus = reinterpret_cast<PStageHook>(&StashMBStatusCabac);
  table->pfStashPopMbStatus =
      reinterpret_cast<PStageHook>(&StashPopMBStatusCabac);
}

}  // namespace Qv264Enc
