#include "codec/h264_encoder/mb_cache.h"

#include <string.h>

#include <initializer_list>

#include "codec/h264_encoder/mv_pred.h"

namespace Qv264Enc {

const uint8_t g_kuiCache30ScanIdx[16] = {7,  8,  13, 14, 9,  10, 15, 16,
                                         19, 20, 25, 26, 21, 22, 27, 28};
const uint8_t g_kuiCache48CountScan4Idx[24] = {9,  10, 17, 18, 11, 12, 19, 20,
                                               25, 26, 33, 34, 27, 28, 35, 36,
                                               14, 15, 22, 23, 38, 39, 46, 47};
const uint8_t g_kuiMbCountScan4Idx[24] = {0,  1,  4,  5,  2,  3,  6,  7,
                                          8,  9,  12, 13, 10, 11, 14, 15,
                                          16, 17, 20, 21, 18, 19, 22, 23};

void FillNeighborCacheIntra(TagMbCache* cache,
                            const TagMB* mb,
                            int32_t mb_width) {
  const uint8_t avail = mb->uiNeighborAvail;
  int8_t* counts = cache->iNonZeroCoeffCount;
  int8_t* modes = cache->iIntraPredMode;
  uint8_t intra = 0;
  if (avail & LEFT_MB_POS) {
    const TagMB* left = mb - 1;
    const int8_t* c = left->pNonZeroCount;
    counts[8] = c[3];
    counts[16] = c[7];
    counts[24] = c[11];
    counts[32] = c[15];
    counts[13] = c[17];
    counts[21] = c[21];
    counts[37] = c[19];
    counts[45] = c[23];
    if (IsIntra4x4Or8x8(left->uiMbType)) {
      const int8_t* m = left->pIntra4x4PredMode;
      modes[8] = m[4];
      modes[16] = m[5];
      modes[24] = m[6];
      modes[32] = m[3];
    } else {
      modes[8] = modes[16] = modes[24] = modes[32] = 2;
    }
    intra |= 1;
  } else {
    for (int i : {8, 16, 24, 32, 13, 21, 37, 45})
      counts[i] = -1;
    modes[8] = modes[16] = modes[24] = modes[32] = -1;
  }
  if (avail & TOP_MB_POS) {
    const TagMB* top = mb - mb_width;
    const int8_t* c = top->pNonZeroCount;
    for (int i = 0; i < 4; ++i)
      counts[1 + i] = c[12 + i];
    counts[6] = c[20];
    counts[7] = c[21];
    counts[30] = c[22];
    counts[31] = c[23];
    const bool coded = IsIntra4x4Or8x8(top->uiMbType);
    for (int i = 0; i < 4; ++i)
      modes[1 + i] = coded ? top->pIntra4x4PredMode[i] : 2;
    intra |= 2;
  } else {
    for (int i : {1, 2, 3, 4, 6, 7, 30, 31})
      counts[i] = -1;
    for (int i = 1; i <= 4; ++i)
      modes[i] = -1;
  }
  if (avail & TOPLEFT_MB_POS)
    intra |= 4;
  if (avail & TOPRIGHT_MB_POS)
    intra |= 8;
  cache->uiNeighborIntra = intra;
}

namespace {

// One neighbour's motion into the cache; `cells` and `sources` pair cache
// cells with the neighbour's 4x4 vectors, `refs` its 8x8 reference slots.
void FillNeighbour(TagMbCache* cache,
                   const TagMB* n,
                   bool exists,
                   const int* cells,
                   const int* sources,
                   const int* refs,
                   int count,
                   int slot,
                   const int32_t* skip_sad,
                   bool skip_counts) {
  TagMVComponentUnit& u = cache->sMvComponents;
  const bool usable = exists && IsInterMb(n->uiMbType);
  for (int i = 0; i < count; ++i) {
    if (usable) {
      u.sMotionVectorCache[cells[i]] = n->sMv[sources[i]];
      u.iRefIndexCache[cells[i]] = n->pRefIndex[refs[i]];
    } else {
      u.sMotionVectorCache[cells[i]] = SMVUnitXY{0, 0};
      u.iRefIndexCache[cells[i]] = exists ? kRefNotInList : kRefNotAvailable;
    }
  }
  cache->iSadCost[slot] = usable ? *n->pSadCost : 0;
  const bool skip = usable && (n->uiMbType & MB_TYPE_SKIP) && skip_counts;
  cache->bMbTypeSkip[slot] = skip;
  cache->iSadCostSkip[slot] = skip && skip_sad ? *skip_sad : 0;
}

void FillInter(TagMbCache* cache,
               const TagMB* mb,
               int32_t mb_width,
               const int8_t* background_flags) {
  const uint8_t avail = mb->uiNeighborAvail;
  const int32_t* sad = cache->pEncSad;
  auto counts_as_skip = [&](const TagMB* n, bool exists) {
    return !background_flags || !exists || background_flags[n->iMbXY] == 0;
  };
  {
    static constexpr int kCells[] = {6, 12, 18, 24};
    static constexpr int kSources[] = {3, 7, 11, 15};
    static constexpr int kRefs[] = {1, 1, 3, 3};
    const TagMB* n = mb - 1;
    const bool e = avail & LEFT_MB_POS;
    FillNeighbour(cache, n, e, kCells, kSources, kRefs, 4, 3,
                  sad ? sad - 1 : nullptr, counts_as_skip(n, e));
  }
  {
    static constexpr int kCells[] = {1, 2, 3, 4};
    static constexpr int kSources[] = {12, 13, 14, 15};
    static constexpr int kRefs[] = {2, 2, 3, 3};
    const TagMB* n = mb - mb_width;
    const bool e = avail & TOP_MB_POS;
    FillNeighbour(cache, n, e, kCells, kSources, kRefs, 4, 1,
                  sad ? sad - mb_width : nullptr, counts_as_skip(n, e));
  }
  {
    static constexpr int kCells[] = {0};
    static constexpr int kSources[] = {15};
    static constexpr int kRefs[] = {3};
    const TagMB* n = mb - mb_width - 1;
    const bool e = avail & TOPLEFT_MB_POS;
    FillNeighbour(cache, n, e, kCells, kSources, kRefs, 1, 0,
                  sad ? sad - mb_width - 1 : nullptr, counts_as_skip(n, e));
  }
  {
    static constexpr int kCells[] = {5};
    static constexpr int kSources[] = {12};
    static constexpr int kRefs[] = {2};
    const TagMB* n = mb - mb_width + 1;
    const bool e = avail & TOPRIGHT_MB_POS;
    FillNeighbour(cache, n, e, kCells, kSources, kRefs, 1, 2,
                  sad ? sad + 1 - mb_width : nullptr, counts_as_skip(n, e));
  }
  // Right of inner blocks: never available.
  for (int cell : {9, 11, 17, 21, 23}) {
    cache->sMvComponents.sMotionVectorCache[cell] = SMVUnitXY{0, 0};
    cache->sMvComponents.iRefIndexCache[cell] = kRefNotAvailable;
  }
}

}  // namespace

void FillNeighborCacheInterWithoutBGD(TagMbCache* cache,
                                      const TagMB* mb,
                                      int32_t mb_width,
                                      const int8_t* background_flags) {
  FillInter(cache, mb, mb_width, nullptr);
}

void FillNeighborCacheInterWithBGD(TagMbCache* cache,
                                   const TagMB* mb,
                                   int32_t mb_width,
                                   const int8_t* background_flags) {
  FillInter(cache, mb, mb_width, background_flags);
}

void InitFillNeighborCacheInterFunc(TagQvsFuncPointerList* table,
                                    bool background_detection) {
  const PFillInterNeighbourCacheFunc fill =
      background_detection ? FillNeighborCacheInterWithBGD
                           : FillNeighborCacheInterWithoutBGD;
  table->pfFillInterNeighbourCache = reinterpret_cast<PStageHook>(fill);
}

void QvsInitInterMDStruc(const TagMB* mb,
                         uint16_t* mvd_cost_centre,
                         int32_t mvd_row_length,
                         TagQvsMD* md) {
  md->iLambda = g_kiQpCostTable[mb->uiLumaQp];
  md->pMvdCost = mvd_cost_centre + mb->uiLumaQp * mvd_row_length;
  md->iMbPixX = mb->iMbX << 4;
  md->iMbPixY = mb->iMbY << 4;
  memset(md->iBlock8x8StaticIdc, 0, sizeof(md->iBlock8x8StaticIdc));
}

namespace {

// Writes `ref` and `mv` over a w x h area (in 4x4 blocks) starting at
// coefficient-order block `block`, into the cache and optionally the MB.
void WriteMotion(TagMbCache* cache,
                 TagMB* mb,
                 int32_t block,
                 int w,
                 int h,
                 int8_t ref,
                 const SMVUnitXY* mv) {
  TagMVComponentUnit& u = cache->sMvComponents;
  const int cell0 = g_kuiCache30ScanIdx[block];
  const int raster0 = g_kuiMbCountScan4Idx[block];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cell = cell0 + y * 6 + x;
      u.sMotionVectorCache[cell] = *mv;
      u.iRefIndexCache[cell] = ref;
      if (mb) {
        const int raster = raster0 + y * 4 + x;
        mb->sMv[raster] = *mv;
        mb->pRefIndex[((raster >> 3) << 1) + ((raster & 3) >> 1)] = ref;
      }
    }
}

}  // namespace

void UpdateP16x16MotionInfo(TagMbCache* cache,
                            TagMB* mb,
                            int8_t ref,
                            const SMVUnitXY* mv) {
  WriteMotion(cache, mb, 0, 4, 4, ref, mv);
}
void UpdateP16x8MotionInfo(TagMbCache* cache,
                           TagMB* mb,
                           int32_t block,
                           int8_t ref,
                           const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 4, 2, ref, mv);
}
void update_P8x16_motion_info(TagMbCache* cache,
                              TagMB* mb,
                              int32_t block,
                              int8_t ref,
                              const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 2, 4, ref, mv);
}
void UpdateP8x8MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 2, 2, ref, mv);
}
void UpdateP8x4MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 2, 1, ref, mv);
}
void UpdateP4x8MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 1, 2, ref, mv);
}
void UpdateP4x4MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv) {
  WriteMotion(cache, mb, block, 1, 1, ref, mv);
}
void UpdateP16x8Motion2Cache(TagMbCache* cache,
                             int32_t block,
                             int8_t ref,
                             const SMVUnitXY* mv) {
  WriteMotion(cache, nullptr, block, 4, 2, ref, mv);
}
void UpdateP8x16Motion2Cache(TagMbCache* cache,
                             int32_t block,
                             int8_t ref,
                             const SMVUnitXY* mv) {
  WriteMotion(cache, nullptr, block, 2, 4, ref, mv);
}
void UpdateP8x8Motion2Cache(TagMbCache* cache,
                            int32_t block,
                            int8_t ref,
                            const SMVUnitXY* mv) {
  WriteMotion(cache, nullptr, block, 2, 2, ref, mv);
}

void UpdateMbMv_c(SMVUnitXY* mvs, SMVUnitXY mv) {
  for (int i = 0; i < 16; ++i)
    mvs[i] = mv;
}

void QvsMdInterSaveSadAndRefMbType(int32_t* ref_mb_types,
                                   const TagMbCache* cache,
                                   const TagMB* mb,
                                   const TagQvsMD* md) {
  *cache->pEncSad = (mb->uiMbType & MB_TYPE_SKIP) ? md->iCostSkipMb : 0;
  ref_mb_types[mb->iMbXY] = static_cast<int32_t>(mb->uiMbType);
}

void UpdateNonZeroCountCache(const TagMB* mb, TagMbCache* cache) {
  // The two scan tables' mapping as row copies: each raster row of four
  // luma counts is a cache row, and the chroma counts come in pairs.
  const int8_t* from = mb->pNonZeroCount;
  int8_t* to = cache->iNonZeroCoeffCount;
  for (int row = 0; row < 4; ++row)
    memcpy(to + 9 + 8 * row, from + 4 * row, 4);
  memcpy(to + 14, from + 16, 2);
  memcpy(to + 38, from + 18, 2);
  memcpy(to + 22, from + 20, 2);
  memcpy(to + 46, from + 22, 2);
}

}  // namespace Qv264Enc
