#include "codec/h264_encoder/md_intra.h"

#include <string.h>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/intra_vaa_sse2.h"
#include "codec/h264_encoder/mb_transform.h"
#include "codec/h264_encoder/md_intra8x8.h"
#include "codec/h264_encoder/mv_pred.h"

namespace Qv264Enc {

constexpr uint8_t g_kiMapModeI16x16[7] = {0, 1, 2, 3, 2, 2, 2};
const uint8_t g_kiMapModeI4x4[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 2, 2, 3, 7};
constexpr uint8_t g_kiMapModeIntraChroma[7] = {0, 1, 2, 3, 0, 0, 0};

namespace intra_nxn {
namespace {

constexpr uint8_t kNxNNone[] = {kDc128};
constexpr uint8_t kNxNLeft[] = {kDcLeft, kH, kHu};
constexpr uint8_t kNxNTop[] = {kDcTop, kV};
constexpr uint8_t kNxNTopRight[] = {kDcTop, kV, kDdl, kVl};
constexpr uint8_t kNxNLeftTop[] = {kDc, kH, kV, kHu};
constexpr uint8_t kNxNLeftTopTl[] = {kDc, kH, kV, kHu, kDdr, kVr, kHd};
constexpr uint8_t kNxNLeftTopTr[] = {kDc, kH, kV, kHu, kDdl, kVl};
constexpr uint8_t kNxNAll[] = {kDc, kH, kV, kHu, kDdl, kVl, kDdr, kVr, kHd};

}  // namespace
}  // namespace intra_nxn

namespace {

constexpr uint8_t kI16None[] = {6};
constexpr uint8_t kI16Left[] = {4, 1};
constexpr uint8_t kI16Top[] = {5, 0};
constexpr uint8_t kI16LeftTop[] = {0, 1, 2};
constexpr uint8_t kI16All[] = {0, 1, 2, 3};
constexpr uint8_t kChromaNone[] = {6};
constexpr uint8_t kChromaLeft[] = {4, 1};
constexpr uint8_t kChromaTop[] = {5, 2};
constexpr uint8_t kChromaLeftTop[] = {2, 1, 0};
constexpr uint8_t kChromaAll[] = {2, 1, 0, 3};

// The length of each internal mode's coded ue(v) value, made from the
// maps by the compiler: a table load per candidate.
struct ModeBits7 {
  int32_t bits[7];
  constexpr explicit ModeBits7(const uint8_t (&map)[7]) : bits() {
    for (int mode = 0; mode < 7; ++mode) {
      int32_t length = 1;
      for (uint32_t v = map[mode] + 1u; v > 1; v >>= 1)
        length += 2;
      bits[mode] = length;
    }
  }
};
constexpr ModeBits7 kI16x16ModeBits(g_kiMapModeI16x16);
constexpr ModeBits7 kChromaModeBits(g_kiMapModeIntraChroma);

template <size_t N>
int32_t Pick(const uint8_t (&list)[N], const uint8_t** modes) {
  *modes = list;
  return static_cast<int32_t>(N);
}

// 4x4 block in coefficient order to its column and row.
constexpr uint8_t kBlockX[16] = {0, 1, 0, 1, 2, 3, 2, 3,
                                 0, 1, 0, 1, 2, 3, 2, 3};
constexpr uint8_t kBlockY[16] = {0, 0, 1, 1, 0, 0, 1, 1,
                                 2, 2, 3, 3, 2, 2, 3, 3};

constexpr int32_t BlockAt(int x, int y) {
  for (int b = 0; b < 16; ++b)
    if (kBlockX[b] == x && kBlockY[b] == y)
      return b;
  return -1;
}

constexpr uint8_t NeighborsOf(uint8_t mb_code, int32_t block) {
  const int x = kBlockX[block], y = kBlockY[block];
  const bool left = x > 0 || (mb_code & 1);
  const bool top = y > 0 || (mb_code & 2);
  bool top_left = false;
  if (x > 0 && y > 0)
    top_left = true;
  else if (x == 0 && y > 0)
    top_left = mb_code & 1;
  else if (x > 0)
    top_left = mb_code & 2;
  else
    top_left = mb_code & 4;
  bool top_right = false;
  if (y == 0)
    top_right = x < 3 ? (mb_code & 2) : (mb_code & 8);
  else
    top_right = x < 3 && BlockAt(x + 1, y - 1) < block;
  return static_cast<uint8_t>((left ? 1 : 0) | (top ? 2 : 0) |
                              (top_left ? 4 : 0) | (top_right ? 8 : 0));
}

// Every block's code for every macroblock code, made by the compiler: the
// 4x4 decision asks for one per block.
struct NeighborTable {
  uint8_t code[16][16];
  constexpr NeighborTable() : code() {
    for (int mb_code = 0; mb_code < 16; ++mb_code)
      for (int block = 0; block < 16; ++block)
        code[mb_code][block] =
            NeighborsOf(static_cast<uint8_t>(mb_code), block);
  }
};
constexpr NeighborTable kNeighborTable;

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

// Records the chosen mode of a 4x4 block as the coded prev/rem pair
// against the mode `predicted` for its cache cell `cell`.
void RecordI4x4Mode(TagMbCache* cache,
                    int32_t block,
                    int32_t cell,
                    int32_t predicted,
                    uint8_t mode) {
  const int32_t mapped = g_kiMapModeI4x4[mode];
  cache->pPrevIntra4x4PredModeFlag[block] = mapped == predicted;
  cache->pRemIntra4x4PredModeFlag[block] =
      intra_nxn::RemMode(mapped, predicted);
  cache->iIntraPredMode[cell] = static_cast<int8_t>(mapped);
}

int32_t ModeBits(int32_t lambda, int32_t mapped, int32_t predicted) {
  return mapped == predicted ? lambda : 4 * lambda;
}

}  // namespace

void StoreIntraNxNModes(const TagMbCache* cache, TagMB* mb) {
  const int8_t* m = cache->iIntraPredMode;
  int8_t* out = mb->pIntra4x4PredMode;
  for (int i = 0; i < 4; ++i)
    out[i] = m[33 + i];
  out[4] = m[12];
  out[5] = m[20];
  out[6] = m[28];
}

uint8_t NeighborIntraOfI4x4(uint8_t mb_code, int32_t block) {
  return kNeighborTable.code[mb_code & 15][block];
}

int32_t Intra16x16Candidates(uint8_t code, const uint8_t** modes) {
  switch (code & 3) {
    case 0:
      return Pick(kI16None, modes);
    case 1:
      return Pick(kI16Left, modes);
    case 2:
      return Pick(kI16Top, modes);
    default:
      return (code & 4) ? Pick(kI16All, modes) : Pick(kI16LeftTop, modes);
  }
}

int32_t IntraChromaCandidates(uint8_t code, const uint8_t** modes) {
  switch (code & 3) {
    case 0:
      return Pick(kChromaNone, modes);
    case 1:
      return Pick(kChromaLeft, modes);
    case 2:
      return Pick(kChromaTop, modes);
    default:
      return (code & 4) ? Pick(kChromaAll, modes) : Pick(kChromaLeftTop, modes);
  }
}

int32_t IntraNxNCandidates(uint8_t code, const uint8_t** modes) {
  const bool left = code & 1, top = code & 2, tl = code & 4, tr = code & 8;
  if (!left && !top)
    return Pick(intra_nxn::kNxNNone, modes);
  if (!top)
    return Pick(intra_nxn::kNxNLeft, modes);
  if (!left)
    return tr ? Pick(intra_nxn::kNxNTopRight, modes)
              : Pick(intra_nxn::kNxNTop, modes);
  if (tl && tr)
    return Pick(intra_nxn::kNxNAll, modes);
  if (tl)
    return Pick(intra_nxn::kNxNLeftTopTl, modes);
  if (tr)
    return Pick(intra_nxn::kNxNLeftTopTr, modes);
  return Pick(intra_nxn::kNxNLeftTop, modes);
}

int32_t AnalysisVaaInfoIntra_c(const uint8_t* source, int32_t stride) {
  uint32_t sum = 0, squares = 0;
  for (int by = 0; by < 4; ++by) {
    for (int bx = 0; bx < 4; ++bx) {
      uint32_t s = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          s += source[(4 * by + y) * stride + 4 * bx + x];
      const uint32_t mean = s >> 4;
      sum += mean;
      squares += mean * mean;
    }
  }
  return static_cast<int32_t>(squares - ((sum * sum) >> 4));
}

bool MdIntraAnalysisVaaInfo(TagQvsEncCtx* ctx, const uint8_t* source) {
  const int32_t stride = CurrentLayer(ctx)->iEncStride[0];
  const auto variance = reinterpret_cast<PIntraVaaVarianceFunc>(
      ctx->pFuncList->pfIntraVaaVariance);
  return variance(source, stride) > 149;
}

void QvsMdIntraInit(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  TagDqLayer* layer = CurrentLayer(ctx);
  for (int p = 0; p < 3; ++p) {
    const int shift = p ? 3 : 4;
    const int32_t enc =
        (mb->iMbY << shift) * layer->iEncStride[p] + (mb->iMbX << shift);
    const int32_t dec =
        (mb->iMbY << shift) * layer->iCsStride[p] + (mb->iMbX << shift);
    cache->pEncMb[p] = layer->pEncPic->pData[p] + enc;
    cache->pDecMb[p] = layer->pDecPic->pData[p] + dec;
    cache->pCsMb[p] = cache->pDecMb[p];
  }
  mb->uiCbp = 0;
  FillNeighborCacheIntra(cache, mb, layer->iMbWidth);
}

int32_t QvsMdI16x16(TagQvsFuncPointerList* t,
                    TagDqLayer* layer,
                    TagMbCache* cache,
                    int32_t lambda) {
  const uint8_t* modes;
  const int32_t count = Intra16x16Candidates(cache->uiNeighborIntra, &modes);
  const uint8_t* rec = cache->pCsMb[0];
  const int32_t rec_stride = layer->iCsStride[0];
  // With both neighbours and SAD costs, V, H and DC (and plane, with the
  // top-left too) are costed in one pass and only the winner is predicted.
  int32_t sads[4];
  const auto three_sads =
      reinterpret_cast<PIntraThreeSadsFunc>(t->pfI16x16PredSad);
  const bool one_pass = (cache->uiNeighborIntra & 3) == 3 &&
                        t->ppfMdCost == t->pfSad && three_sads;
  const int32_t one_pass_modes = !one_pass                      ? 0
                                 : (cache->uiNeighborIntra & 4) ? 4
                                                                : 3;
  if (one_pass_modes == 4) {
    IntraSadKernelsOf(t).i16x16_four(rec, rec_stride, cache->pEncMb[0],
                                     layer->iEncStride[0], sads);
  } else if (one_pass_modes == 3) {
    three_sads(rec, rec_stride, cache->pEncMb[0], layer->iEncStride[0], sads);
  }
  IntraBestPrediction best(cache->pMemPredMb, cache->pMemPredMb + 256,
                           modes[0]);
  for (int i = 0; i < count; ++i) {
    const uint8_t mode = modes[i];
    const int32_t bits = lambda * kI16x16ModeBits.bits[mode];
    if (mode < one_pass_modes) {
      best.Note(sads[mode] + bits, mode);
      continue;
    }
    t->pfI16x16Pred[mode](best.current, rec, rec_stride);
    best.Offer(t->ppfMdCost[BLOCK_16x16](best.current, 16, cache->pEncMb[0],
                                         layer->iEncStride[0]) +
                   bits,
               mode);
  }
  if (!best.predicted)
    t->pfI16x16Pred[best.mode](best.best, rec, rec_stride);
  cache->pMemPredLuma = best.best;
  cache->pMemPredChroma = best.current;
  cache->uiLumaI16x16Mode = g_kiMapModeI16x16[best.mode];
  return best.cost;
}

int32_t QvsMdIntraChroma(TagQvsFuncPointerList* t,
                         TagDqLayer* layer,
                         TagMbCache* cache,
                         int32_t lambda) {
  const uint8_t* modes;
  const int32_t count = IntraChromaCandidates(cache->uiNeighborIntra, &modes);
  // With both neighbours DC, H and V (and plane, with the top-left too)
  // are costed in one pass and only the winner is predicted, straight into
  // the cache's buffer.
  int32_t sads[4];
  const auto three_sads =
      reinterpret_cast<PIntraThreeSadsFunc>(t->pfChromaPredSad);
  const bool one_pass = (cache->uiNeighborIntra & 3) == 3 && three_sads;
  const int32_t one_pass_modes = !one_pass                      ? 0
                                 : (cache->uiNeighborIntra & 4) ? 4
                                                                : 3;
  if (one_pass_modes == 4) {
    IntraSadKernelsOf(t).chroma_four(cache->pCsMb + 1, layer->iCsStride + 1,
                                     cache->pEncMb + 1, layer->iEncStride + 1,
                                     sads);
  } else if (one_pass_modes == 3) {
    int32_t cr[3];
    three_sads(cache->pCsMb[1], layer->iCsStride[1], cache->pEncMb[1],
               layer->iEncStride[1], sads);
    three_sads(cache->pCsMb[2], layer->iCsStride[2], cache->pEncMb[2],
               layer->iEncStride[2], cr);
    for (int mode = 0; mode < 3; ++mode)
      sads[mode] += cr[mode];
  }
  IntraBestPrediction best(cache->pMemPredChroma, cache->pMemPredChroma + 128,
                           modes[0]);
  for (int i = 0; i < count; ++i) {
    const uint8_t mode = modes[i];
    const int32_t bits = lambda * kChromaModeBits.bits[mode];
    if (mode < one_pass_modes) {
      best.Note(sads[mode] + bits, mode);
      continue;
    }
    uint8_t* current = best.current;
    t->pfChromaPred[mode](current, cache->pCsMb[1], layer->iCsStride[1]);
    t->pfChromaPred[mode](current + 64, cache->pCsMb[2], layer->iCsStride[2]);
    best.Offer(t->pfSad[BLOCK_8x8](current, 8, cache->pEncMb[1],
                                   layer->iEncStride[1]) +
                   t->pfSad[BLOCK_8x8](current + 64, 8, cache->pEncMb[2],
                                       layer->iEncStride[2]) +
                   bits,
               mode);
  }
  // The chosen prediction lives in the cache's own buffer.
  uint8_t* chosen = cache->pBestPredIntraChroma;
  if (best.predicted) {
    memcpy(chosen, best.best, 128);
  } else {
    t->pfChromaPred[best.mode](chosen, cache->pCsMb[1], layer->iCsStride[1]);
    t->pfChromaPred[best.mode](chosen + 64, cache->pCsMb[2],
                               layer->iCsStride[2]);
  }
  cache->uiChmaI8x8Mode = best.mode;
  return best.cost;
}

namespace {

// Shared by both 4x4 decisions: `full` substitutes a missing top-right
// and costs by SATD; the fast one prunes the directional modes.
int32_t DecideI4x4(TagQvsEncCtx* ctx,
                   TagQvsMD* md,
                   TagMB* mb,
                   TagMbCache* cache,
                   bool full) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  const int32_t lambda = md->iLambda;
  const int32_t* enc_offset =
      ctx->pStrideTab.pStrideEncBlockOffset[ctx->uiDependencyId];
  const int32_t* dec_offset =
      ctx->pStrideTab.pStrideDecBlockOffset[ctx->uiDependencyId];
  const int32_t enc_stride = layer->iEncStride[0];
  const int32_t dec_stride = layer->iCsStride[0];
  PSampleSadSatdCostFunc cost_of =
      full ? t->pfSatd[BLOCK_4x4] : t->ppfMdCost[BLOCK_4x4];
  int32_t running = full ? 24 * lambda : 0;
  const int32_t extra = full ? 0 : 24 * lambda;
  // With SAD costs, a block with all its neighbours has its nine modes
  // costed in one pass; the winner is predicted at the end.
  const PIntraNineSadsFunc nine_sads = !full && t->ppfMdCost == t->pfSad
                                           ? IntraSadKernelsOf(t).i4x4_nine
                                           : nullptr;
  mb->uiCbp = 0;
  for (int block = 0; block < 16; ++block) {
    uint8_t code = NeighborIntraOfI4x4(cache->uiNeighborIntra, block);
    const uint8_t* src = cache->pEncMb[0] + enc_offset[block];
    uint8_t* rec = cache->pCsMb[0] + dec_offset[block];
    // A copy of the edge with the top-right samples substituted, so the
    // reconstruction of other blocks is never written.
    uint8_t edge[5 * 16];
    const uint8_t* ref = rec;
    int32_t ref_stride = dec_stride;
    if (full && (code & 0xA) == 2) {
      const uint8_t* above = rec - dec_stride;
      uint8_t* origin = edge + 16 + 4;
      if (code & 4)
        origin[-17] = above[-1];
      memcpy(origin - 16, above, 4);
      memset(origin - 12, above[3], 4);
      if (code & 1)
        for (int y = 0; y < 4; ++y)
          origin[16 * y - 1] = rec[y * dec_stride - 1];
      ref = origin;
      ref_stride = 16;
      code |= 8;
    }
    const int32_t cell = g_kuiCache48CountScan4Idx[block];
    const int32_t predicted =
        PredIntra4x4Mode(cache->iIntraPredMode, static_cast<int16_t>(cell));
    IntraBestPrediction best(cache->pMemPredBlk4, cache->pMemPredBlk4 + 16, 0);
    int32_t sads[9];
    const bool one_pass = nine_sads && (code & 7) == 7;
    if (one_pass)
      nine_sads(ref, ref_stride, src, enc_stride, (code & 8) != 0, sads);
    intra_nxn::TryModes(code, full, [&](uint8_t mode) {
      const int32_t bits = ModeBits(lambda, g_kiMapModeI4x4[mode], predicted);
      if (one_pass) {
        best.Note(sads[mode] + bits, mode);
        return sads[mode] + bits;
      }
      t->pfI4x4Pred[mode](best.current, ref, ref_stride);
      const int32_t cost = cost_of(best.current, 4, src, enc_stride) + bits;
      best.Offer(cost, mode);
      return cost;
    });
    running += best.cost;
    // The fast decision's 24 lambda comes on at the end, so it already
    // counts against the type it must beat.
    if (running + extra >= md->iCostLuma)
      return running + extra;
    if (!best.predicted)
      t->pfI4x4Pred[best.mode](best.best, ref, ref_stride);
    RecordI4x4Mode(cache, block, cell, predicted, best.mode);
    cache->pBestPredI4x4Blk4 = best.best;
    QvsEncRecI4x4Y(ctx, mb, cache, static_cast<uint8_t>(block));
  }
  StoreIntraNxNModes(cache, mb);
  return running + extra;
}

}  // namespace

int32_t QvsMdI4x4(TagQvsEncCtx* ctx, TagQvsMD* md, TagMB* mb, TagMbCache* c) {
  return DecideI4x4(ctx, md, mb, c, true);
}

int32_t QvsMdI4x4Fast(TagQvsEncCtx* ctx,
                      TagQvsMD* md,
                      TagMB* mb,
                      TagMbCache* c) {
  return DecideI4x4(ctx, md, mb, c, false);
}

int32_t QvsMdIntraFinePartition(TagQvsEncCtx* ctx,
                                TagQvsMD* md,
                                TagMB* mb,
                                TagMbCache* cache) {
  const int32_t cost = QvsMdI4x4(ctx, md, mb, cache);
  if (cost < md->iCostLuma) {
    mb->uiMbType = MB_TYPE_INTRA4x4;
    md->iCostLuma = cost;
  }
  return md->iCostLuma;
}

int32_t QvsMdIntraFinePartitionVaa(TagQvsEncCtx* ctx,
                                   TagQvsMD* md,
                                   TagMB* mb,
                                   TagMbCache* cache) {
  if (MdIntraAnalysisVaaInfo(ctx, cache->pEncMb[0])) {
    const int32_t cost = QvsMdI4x4Fast(ctx, md, mb, cache);
    if (cost < md->iCostLuma) {
      mb->uiMbType = MB_TYPE_INTRA4x4;
      md->iCostLuma = cost;
    }
  }
  return md->iCostLuma;
}

void QvsIMbChromaEncode(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  TagDqLayer* layer = CurrentLayer(ctx);
  for (int plane = 1; plane <= 2; ++plane) {
    int16_t* coefficients = cache->pCoeffLevel + 256 + 64 * (plane - 1);
    const uint8_t* pred = cache->pBestPredIntraChroma + 64 * (plane - 1);
    const ChromaCoded coded =
        QvsEncRecIntraUV(t, mb, cache, coefficients, cache->pEncMb[plane],
                         layer->iEncStride[plane], pred, plane);
    if (coded == ChromaCoded::kAc) {
      t->pfIdctFour4x4Rec(cache->pCsMb[plane], layer->iCsStride[plane], pred, 8,
                          coefficients);
    } else if (coded == ChromaCoded::kDcOnly) {
      t->pfIdctDcFour4x4Rec(cache->pCsMb[plane], layer->iCsStride[plane], pred,
                            8, coefficients);
    } else {
      t->pfCopy8x8(cache->pCsMb[plane], layer->iCsStride[plane], pred, 8);
    }
  }
}

void QvsMdIntraSecondaryModesEnc(TagQvsEncCtx* ctx,
                                 TagQvsMD* md,
                                 TagMB* mb,
                                 TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  // Intra 8x8 needs the 8x8 transform, which only CABAC streams carry.
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  if (param->bTransform8x8 && param->iEntropyCodingModeFlag) {
    const int32_t cost = param->iSpeedI8x8 < 1
                             ? QvsMdI8x8(ctx, md, mb, cache)
                             : QvsMdI8x8Fast(ctx, md, mb, cache);
    if (cost < md->iCostLuma) {
      mb->uiMbType = MB_TYPE_INTRA8x8;
      md->iCostLuma = cost;
    }
  }
  if (ctx->pSvcParam->bEnableFinePartition && t->pfIntraFinePartition) {
    reinterpret_cast<PIntraFinePartitionFunc>(t->pfIntraFinePartition)(
        ctx, md, mb, cache);
  }
  QvsMdIntraFinalEnc(ctx, md, mb, cache);
}

void QvsMdIntraFinalEnc(TagQvsEncCtx* ctx,
                        TagQvsMD* md,
                        TagMB* mb,
                        TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  if (mb->uiMbType == MB_TYPE_INTRA8x8)
    QvsRecodeI8x8(ctx, mb, cache);
  if (mb->uiMbType == MB_TYPE_INTRA16x16) {
    mb->uiCbp = 0;
    QvsEncRecI16x16Y(ctx, mb, cache);
  }
  md->iCostChroma = QvsMdIntraChroma(t, CurrentLayer(ctx), cache, md->iLambda);
  QvsIMbChromaEncode(ctx, mb, cache);
  mb->uiChromPredMode = g_kiMapModeIntraChroma[cache->uiChmaI8x8Mode];
  *mb->pSadCost = 0;
}

void QvsMdIntraMb(TagQvsEncCtx* ctx,
                  TagQvsMD* md,
                  TagMB* mb,
                  TagMbCache* cache) {
  md->iCostLuma =
      QvsMdI16x16(ctx->pFuncList, CurrentLayer(ctx), cache, md->iLambda);
  mb->uiMbType = MB_TYPE_INTRA16x16;
  QvsMdIntraSecondaryModesEnc(ctx, md, mb, cache);
}

void QvsInitIntraDecisionVariant(TagQvsEncCtx* ctx, uint32_t cpu) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  PIntraVaaVarianceFunc variance = &AnalysisVaaInfoIntra_c;
  if ((cpu & kQvsCpuSse2) && Sse2IntraVaaVariance())
    variance = Sse2IntraVaaVariance();
  t->pfIntraVaaVariance = reinterpret_cast<PStageHook>(variance);
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const bool low =
      (param->iUsageType == 0 || param->iUsageType == SCREEN_CONTENT_NEW) &&
      param->iComplexityMode == LOW_COMPLEXITY;
  t->pfIntraFinePartition =
      low ? reinterpret_cast<PStageHook>(&QvsMdIntraFinePartitionVaa)
          : reinterpret_cast<PStageHook>(&QvsMdIntraFinePartition);
  t->ppfMdCost = low ? t->pfSad : t->pfSatd;
}

}  // namespace Qv264Enc
