// The macroblock records of mode decision: TagMB (one per macroblock of a
// layer, in the context's macroblock list), TagMbCache (the per-slice
// working cache of the current macroblock and its neighbours), TagQvsMD
// and TagQvsME (per-macroblock decision state, one ME record per
// partition), with the neighbour fills and the motion write-back. A
// slice's cache and decision records are used by the one thread coding
// that slice.
#ifndef CODEC_H264_ENCODER_MB_CACHE_H_
#define CODEC_H264_ENCODER_MB_CACHE_H_

#include <stdint.h>

#include "codec/h264_encoder/func_pointer_list.h"

namespace Qv264Enc {

// One motion vector in quarter samples, x then y; compared and copied as
// one 32-bit word, 0 being the zero vector.
struct SMVUnitXY {
  int16_t iMvX;
  int16_t iMvY;
};
static_assert(sizeof(SMVUnitXY) == 4);

inline uint32_t MvWord(SMVUnitXY mv) {
  return static_cast<uint16_t>(mv.iMvX) |
         (static_cast<uint32_t>(static_cast<uint16_t>(mv.iMvY)) << 16);
}

// Macroblock types: a bit set.
enum : uint32_t {
  MB_TYPE_INTRA4x4 = 0x1,
  MB_TYPE_INTRA16x16 = 0x2,
  MB_TYPE_INTRA8x8 = 0x4,
  MB_TYPE_16x16 = 0x8,
  MB_TYPE_16x8 = 0x10,
  MB_TYPE_8x16 = 0x20,
  MB_TYPE_8x8 = 0x40,
  MB_TYPE_SKIP = 0x100,
  MB_TYPE_INTRA_PCM = 0x200,
  MB_TYPE_INTRA_BL = 0x400,
  MB_TYPE_BACKGROUND = 0x10000,
  MB_TYPE_INTRA_MASK = 0x207,
  MB_TYPE_INTER_MASK = 0x9F8,
};
inline bool IsInterMb(uint32_t type) {
  return (type & MB_TYPE_INTER_MASK) != 0;
}
inline bool IsIntra4x4Or8x8(uint32_t type) {
  return (type & (MB_TYPE_INTRA4x4 | MB_TYPE_INTRA8x8)) != 0;
}

// Neighbour availability bits of TagMB.
enum : uint8_t {
  LEFT_MB_POS = 0x01,
  TOP_MB_POS = 0x02,
  TOPRIGHT_MB_POS = 0x04,
  TOPLEFT_MB_POS = 0x08,
};

// Reference-index values of the cache for missing motion.
inline constexpr int8_t kRefNotInList = -1;
inline constexpr int8_t kRefNotAvailable = -2;

// 4x4 block in coefficient order to the 6x5 motion cache.
extern const uint8_t g_kuiCache30ScanIdx[16];
// Block in coefficient order (luma, Cb, Cr) to the 8x6 count cache.
extern const uint8_t g_kuiCache48CountScan4Idx[24];
// Block in coefficient order to its raster count entry.
extern const uint8_t g_kuiMbCountScan4Idx[24];

struct TagMB {
  uint32_t uiMbType;
  uint8_t uiSubMbType[4];
  int32_t iMbXY;
  int16_t iMbX;
  int16_t iMbY;
  uint8_t uiNeighborAvail;
  uint8_t uiCbp;
  SMVUnitXY* sMv;             // 16, raster 4x4 order
  int8_t* pRefIndex;          // 4, one per 8x8
  int32_t* pSadCost;          // 1
  int8_t* pIntra4x4PredMode;  // 8: bottom row 0-3, right column 4-6
  int8_t* pNonZeroCount;      // 24, raster order
  SMVUnitXY sP16x16Mv;
  uint8_t uiLumaQp;
  uint8_t uiChromaQp;
  uint16_t uiSliceIdc;
  uint32_t uiChromPredMode;
  // Rate control and QP offsets of the macroblock.
  int8_t iMbQpDelta;
  float fQpOffset;
  // What CABAC contexts of later macroblocks read: kCabac* bits and the
  // absolute motion vector differences (x, y) of each 4x4 block, capped.
  uint8_t uiCabacFlags;
  uint8_t uiMvdAbs[16][2];
};

enum : uint8_t {
  kCabacLumaDcCoded = 0x01,
  kCabacCbDcCoded = 0x02,
  kCabacCrDcCoded = 0x04,
  kCabacTransform8x8 = 0x08,
};

struct TagMVComponentUnit {
  SMVUnitXY sMotionVectorCache[29];
  int8_t iRefIndexCache[30];
};

struct TagMbCache {
  TagMVComponentUnit sMvComponents;
  int8_t iNonZeroCoeffCount[48];
  int8_t iIntraPredMode[48];
  int32_t iSadCost[4];  // top-left, top, top-right, left
  SMVUnitXY sMbMvp[16];
  int16_t* pCoeffLevel;  // 384
  uint8_t* pSkipMb;      // 384: luma 16x16, Cb at 256, Cr at 320
  // The skip prediction of each plane: in the reference itself where the
  // skip vector is whole-sample, else in pSkipMb.
  const uint8_t* pSkipPred[3];
  int32_t iSkipPredStride[3];
  uint8_t* pMemPredMb;   // 512: two 16x16 luma predictions
  uint8_t* pMemPredLuma;
  uint8_t* pMemPredChroma;
  uint8_t* pBestPredIntraChroma;
  uint8_t* pMemPredBlk4;  // two 4x4
  uint8_t* pBestPredI4x4Blk4;
  uint8_t* pMemPredBlk8;  // eight 8x8
  uint8_t* pBestPredI8x8Blk8[4];
  int8_t iIntra8x8PredMode[4];
  uint8_t* pBufferInterPredMe;  // 2560: four sub-sample planes
  bool* pPrevIntra4x4PredModeFlag;
  int8_t* pRemIntra4x4PredModeFlag;
  bool* pPrevIntra8x8PredModeFlag;
  int8_t* pRemIntra8x8PredModeFlag;
  int32_t iSadCostSkip[4];
  bool bMbTypeSkip[4];
  int32_t* pEncSad;
  int16_t* pDct;  // the level store, 1328 bytes
  uint8_t uiNeighborIntra;
  uint8_t uiLumaI16x16Mode;
  uint8_t uiChmaI8x8Mode;
  bool bCollocatedPredFlag;
  int32_t uiRefMbType;
  uint8_t* pEncMb[3];
  uint8_t* pDecMb[3];
  uint8_t* pRefMb[3];
  uint8_t* pCsMb[3];
};

// Offsets of the level store (int16 units).
inline constexpr int kLevelLuma4x4 = 0;
inline constexpr int kLevelLuma8x8 = 256;
inline constexpr int kLevelLumaDc = 512;
inline constexpr int kLevelChromaAc = 528;  // Cb 4 x 16, then Cr
inline constexpr int kLevelChromaDc = 656;  // Cb 4, then Cr 4
inline constexpr int kLevelStoreBytes = 1328;

struct TagScreenBlockFeatureStorage;

struct TagQvsME {
  uint16_t* pMvdCost;
  uint32_t uiSadPred;  // the SATD of the final vector on output
  uint32_t uiSadCost;
  uint32_t uiSatdCost;
  uint32_t uiSadCostThreshold;
  int32_t iCurMeBlockPixX;
  int32_t iCurMeBlockPixY;
  uint8_t uiBlockSize;
  uint8_t* pEncMb;
  uint8_t* pRefMb;
  uint8_t* pColoRefMb;
  SMVUnitXY sMvp;
  SMVUnitXY sMvBase;
  SMVUnitXY sDirectionalMv;
  TagScreenBlockFeatureStorage* pRefFeatureStorage;
  SMVUnitXY sMv;
  // How far `pMvdCost` reaches either side of its centre.
  int32_t iMvdCostRange;
};

struct TagQvsMD {
  int32_t iLambda;
  uint16_t* pMvdCost;
  int32_t iCostLuma;
  int32_t iCostChroma;
  int32_t iSadPredMb;
  uint8_t uiRef;
  bool bMdUsingSad;
  int32_t iCostSkipMb;
  bool bPskipDecidedEarly;
  int32_t iSadPredSkip;
  int32_t iMbPixX;
  int32_t iMbPixY;
  int32_t iBlock8x8StaticIdc[4];
  TagQvsME sMe16x16;
  TagQvsME sMe8x8[4];
  TagQvsME sMe16x8[2];
  TagQvsME sMe8x16[2];
  TagQvsME sMe4x4[4][4];
  TagQvsME sMe8x4[4][2];
  TagQvsME sMe4x8[4][2];
};

// Neighbour fills of the current macroblock `mb` of a row `mb_width`
// macroblocks wide (its neighbours are mb[-1], mb[-mb_width] and so on).
void FillNeighborCacheIntra(TagMbCache* cache,
                            const TagMB* mb,
                            int32_t mb_width);
void FillNeighborCacheInterWithoutBGD(TagMbCache* cache,
                                      const TagMB* mb,
                                      int32_t mb_width,
                                      const int8_t* background_flags);
void FillNeighborCacheInterWithBGD(TagMbCache* cache,
                                   const TagMB* mb,
                                   int32_t mb_width,
                                   const int8_t* background_flags);
using PFillInterNeighbourCacheFunc = void (*)(TagMbCache*,
                                              const TagMB*,
                                              int32_t,
                                              const int8_t*);
void InitFillNeighborCacheInterFunc(TagQvsFuncPointerList* table,
                                    bool background_detection);

// λ of the MB's QP, the MVD cost row of its QP, its position in samples.
void QvsInitInterMDStruc(const TagMB* mb,
                         uint16_t* mvd_cost_centre,
                         int32_t mvd_row_length,
                         TagQvsMD* md);

// Writes the chosen motion into the macroblock and the cache; `block` is
// the first 4x4 block in coefficient order.
void UpdateP16x16MotionInfo(TagMbCache* cache,
                            TagMB* mb,
                            int8_t ref,
                            const SMVUnitXY* mv);
void UpdateP16x8MotionInfo(TagMbCache* cache,
                           TagMB* mb,
                           int32_t block,
                           int8_t ref,
                           const SMVUnitXY* mv);
void update_P8x16_motion_info(TagMbCache* cache,
                              TagMB* mb,
                              int32_t block,
                              int8_t ref,
                              const SMVUnitXY* mv);
void UpdateP8x8MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv);
void UpdateP8x4MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv);
void UpdateP4x8MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv);
void UpdateP4x4MotionInfo(TagMbCache* cache,
                          TagMB* mb,
                          int32_t block,
                          int8_t ref,
                          const SMVUnitXY* mv);
void UpdateP16x8Motion2Cache(TagMbCache* cache,
                             int32_t block,
                             int8_t ref,
                             const SMVUnitXY* mv);
void UpdateP8x16Motion2Cache(TagMbCache* cache,
                             int32_t block,
                             int8_t ref,
                             const SMVUnitXY* mv);
void UpdateP8x8Motion2Cache(TagMbCache* cache,
                            int32_t block,
                            int8_t ref,
                            const SMVUnitXY* mv);
void UpdateMbMv_c(SMVUnitXY* mvs, SMVUnitXY mv);

// After a P macroblock's decision: its skip SAD (0 unless skip) and type.
void QvsMdInterSaveSadAndRefMbType(int32_t* ref_mb_types,
                                   const TagMbCache* cache,
                                   const TagMB* mb,
                                   const TagQvsMD* md);

// Copies the 24 counts into the cache's neighbour layout.
void UpdateNonZeroCountCache(const TagMB* mb, TagMbCache* cache);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MB_CACHE_H_
