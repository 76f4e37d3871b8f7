#include "codec/h264_encoder/md_intra8x8.h"

#include <string.h>

#include "codec/h264_encoder/mb_transform.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/mv_pred.h"

namespace Qv264Enc {

namespace {

// Internal modes, as for 4x4 blocks.
enum : uint8_t {
  kV = 0,
  kH = 1,
  kDc = 2,
  kDdl = 3,
  kDdr = 4,
  kVr = 5,
  kHd = 6,
  kVl = 7,
  kHu = 8,
  kDcLeft = 9,
  kDcTop = 10,
  kDc128 = 11,
};

// Candidates by availability; the filter extends a missing top-right, so
// the top-only and top-left modes need no top-right.
constexpr uint8_t kNone[] = {kDc128};
constexpr uint8_t kLeft[] = {kDcLeft, kH, kHu};
constexpr uint8_t kTop[] = {kDcTop, kV, kDdl, kVl};
constexpr uint8_t kLeftTop[] = {kDc, kH, kV, kHu, kDdl, kVl};
constexpr uint8_t kAll[] = {kDc, kH, kV, kHu, kDdl, kVl, kDdr, kVr, kHd};

template <size_t N>
int32_t Pick(const uint8_t (&list)[N], const uint8_t** modes) {
  *modes = list;
  return static_cast<int32_t>(N);
}

int32_t Candidates(uint8_t code, const uint8_t** modes) {
  const bool left = code & 1, top = code & 2, top_left = code & 4;
  if (!left && !top)
    return Pick(kNone, modes);
  if (!top)
    return Pick(kLeft, modes);
  if (!left)
    return Pick(kTop, modes);
  return top_left ? Pick(kAll, modes) : Pick(kLeftTop, modes);
}

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

// The mapped mode in the four cache cells of an 8x8 block.
void SetBlockModes(TagMbCache* cache, int32_t block, int8_t mapped) {
  for (int k = 0; k < 4; ++k)
    cache->iIntraPredMode[g_kuiCache48CountScan4Idx[4 * block + k]] = mapped;
}

void StoreModes(const TagMbCache* cache, TagMB* mb) {
  const int8_t* m = cache->iIntraPredMode;
  int8_t* out = mb->pIntra4x4PredMode;
  for (int i = 0; i < 4; ++i)
    out[i] = m[33 + i];
  out[4] = m[12];
  out[5] = m[20];
  out[6] = m[28];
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
    uint8_t* current = cache->pMemPredBlk8 + 64 * (2 * block);
    uint8_t* best_pred = cache->pMemPredBlk8 + 64 * (2 * block + 1);
    int32_t best = INT32_MAX;
    uint8_t best_mode = 0;
    int32_t mode_cost[9];
    for (int32_t& c : mode_cost)
      c = INT32_MAX;
    auto evaluate = [&](uint8_t mode) {
      t->pfI8x8Pred[mode](current, edge, 8);
      const int32_t mapped = g_kiMapModeI4x4[mode];
      const int32_t cost = t->pfSa8d8x8(current, 8, src, enc_stride) +
                           (mapped == predicted ? lambda : 4 * lambda);
      if (mode < 9)
        mode_cost[mode] = cost;
      if (cost < best) {
        best = cost;
        best_mode = mode;
        uint8_t* swap = best_pred;
        best_pred = current;
        current = swap;
      }
    };
    if (!full && (code & 7) == 7) {
      evaluate(kDc);
      evaluate(kH);
      evaluate(kV);
      if (mode_cost[kV] < mode_cost[kH]) {
        evaluate(kVr);
        evaluate(kVl);
        if (mode_cost[kVr] < mode_cost[kV] || mode_cost[kVl] < mode_cost[kV])
          evaluate(mode_cost[kVr] < mode_cost[kVl] ? kDdr : kDdl);
      } else {
        evaluate(kHd);
        evaluate(kHu);
        if (mode_cost[kHd] < mode_cost[kH] || mode_cost[kHu] < mode_cost[kH])
          evaluate(mode_cost[kHd] < mode_cost[kHu] ? kDdr : kDdl);
      }
    } else {
      const uint8_t* modes;
      const int32_t count = Candidates(code, &modes);
      for (int i = 0; i < count; ++i)
        evaluate(modes[i]);
    }
    running += best;
    if (running >= md->iCostLuma)
      return running;
    const int8_t mapped = static_cast<int8_t>(g_kiMapModeI4x4[best_mode]);
    cache->pPrevIntra8x8PredModeFlag[block] = mapped == predicted;
    cache->pRemIntra8x8PredModeFlag[block] =
        mapped == predicted
            ? -1
            : static_cast<int8_t>(mapped - (mapped > predicted ? 1 : 0));
    cache->iIntra8x8PredMode[block] = mapped;
    SetBlockModes(cache, block, mapped);
    cache->pBestPredI8x8Blk8[block] = best_pred;
    QvsEncRecI8x8Y(ctx, mb, cache, static_cast<uint8_t>(block));
  }
  StoreModes(cache, mb);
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
  StoreModes(cache, mb);
}

}  // namespace Qv264Enc
