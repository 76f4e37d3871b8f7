#include "codec/h264_encoder/md_intra8x8.h"

#include <string.h>

#include "codec/h264_encoder/mb_transform.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/mv_pred.h"

namespace Qv264Enc {

namespace {

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

// The mapped mode in the four cache cells of an 8x8 block.
void SetBlockModes(TagMbCache* cache, int32_t block, int8_t mapped) {
  for (int k = 0; k < 4; ++k)
    cache->iIntraPredMode[g_kuiCache48CountScan4Idx[4 * block + k]] = mapped;
}

int32_t Decide(TagQvsEncCtx* ctx,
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
  int32_t running = 24 * lambda;
  mb->uiCbp = 0;
  for (int block = 0; block < 4; ++block) {
    const uint8_t code = NeighborIntraOfI8x8(cache->uiNeighborIntra, block);
    const int32_t first = 4 * block;
    const uint8_t* src = cache->pEncMb[0] + enc_offset[first];
    const uint8_t* rec = cache->pCsMb[0] + dec_offset[first];
    uint8_t edge[33];
    t->pfI8x8RefFilter(rec, edge, code, dec_stride);
    const int32_t predicted = PredIntra4x4Mode(
        cache->iIntraPredMode,
        static_cast<int16_t>(g_kuiCache48CountScan4Idx[first]));
    IntraBestPrediction best(cache->pMemPredBlk8 + 64 * (2 * block),
                             cache->pMemPredBlk8 + 64 * (2 * block + 1), 0);
    // The filter extends a missing top-right, so the modes are those of a
    // 4x4 block that has it.
    intra_nxn::TryModes(
        static_cast<uint8_t>(code | 8), full, [&](uint8_t mode) {
          t->pfI8x8Pred[mode](best.current, edge, 8);
          const int32_t mapped = g_kiMapModeI4x4[mode];
          const int32_t cost = t->pfSa8d8x8(best.current, 8, src, enc_stride) +
                               (mapped == predicted ? lambda : 4 * lambda);
          best.Offer(cost, mode);
          return cost;
        });
    running += best.cost;
    if (running >= md->iCostLuma)
      return running;
    const int8_t mapped = static_cast<int8_t>(g_kiMapModeI4x4[best.mode]);
    cache->pPrevIntra8x8PredModeFlag[block] = mapped == predicted;
    cache->pRemIntra8x8PredModeFlag[block] =
        intra_nxn::RemMode(mapped, predicted);
    cache->iIntra8x8PredMode[block] = mapped;
    SetBlockModes(cache, block, mapped);
    cache->pBestPredI8x8Blk8[block] = best.best;
    QvsEncRecI8x8Y(ctx, mb, cache, static_cast<uint8_t>(block));
  }
  StoreIntraNxNModes(cache, mb);
  return running;
}

}  // namespace

uint8_t NeighborIntraOfI8x8(uint8_t mb_code, int32_t block) {
  const bool left = (block & 1) || (mb_code & 1);
  const bool top = (block & 2) || (mb_code & 2);
  bool top_left, top_right;
  switch (block) {
    case 0:
      top_left = mb_code & 4;
      top_right = mb_code & 2;
      break;
    case 1:
      top_left = mb_code & 2;
      top_right = mb_code & 8;
      break;
    case 2:
      top_left = mb_code & 1;
      top_right = true;
      break;
    default:
      top_left = true;
      top_right = false;
      break;
  }
  return static_cast<uint8_t>((left ? 1 : 0) | (top ? 2 : 0) |
                              (top_left ? 4 : 0) | (top_right ? 8 : 0));
}

int32_t QvsMdI8x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagMB* mb, TagMbCache* c) {
  return Decide(ctx, md, mb, c, true);
}

int32_t QvsMdI8x8Fast(TagQvsEncCtx* ctx,
                      TagQvsMD* md,
                      TagMB* mb,
                      TagMbCache* c) {
  return Decide(ctx, md, mb, c, false);
}

void QvsRecodeI8x8(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  mb->uiCbp = 0;
  for (int block = 0; block < 4; ++block) {
    SetBlockModes(cache, block, cache->iIntra8x8PredMode[block]);
    QvsEncRecI8x8Y(ctx, mb, cache, static_cast<uint8_t>(block));
  }
  StoreIntraNxNModes(cache, mb);
}

}  // namespace Qv264Enc
