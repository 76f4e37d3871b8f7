// TagQvsFuncPointerList: every pixel operation of the encoder and the
// strategy hooks the frame and slice drivers re-point per slice, one table
// per encoder context. The processor probe chooses SSE2 or AVX2 forms of
// the kernels that have them; a slot meant for an accelerated kernel that
// no kernel fills stays empty, which callers read as "not available".
// Filled once at initialisation on the encoder's thread; slice tasks only
// read it (pfInterMbDecision aside, which every P-slice coder sets to the
// same value).
#ifndef CODEC_H264_ENCODER_FUNC_POINTER_LIST_H_
#define CODEC_H264_ENCODER_FUNC_POINTER_LIST_H_

#include <stdint.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

class IQvsParametersetStrategy;

// Block-size index of every per-size array.
enum EBlockSizeIndex {
  BLOCK_16x16 = 0,
  BLOCK_16x8 = 1,
  BLOCK_8x16 = 2,
  BLOCK_8x8 = 3,
  BLOCK_4x4 = 4,
  BLOCK_8x4 = 5,
  BLOCK_4x8 = 6,
  BLOCK_SIZE_ALL = 7,
};

using PExpandPictureFunc = void (*)(uint8_t*, int32_t, int32_t, int32_t);
using PSampleSadSatdCostFunc = int32_t (*)(const uint8_t*,
                                           int32_t,
                                           const uint8_t*,
                                           int32_t);
using PSample4SadCostFunc =
    void (*)(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
using PAcEnergyFunc = int32_t (*)(const uint8_t*,
                                  int32_t,
                                  const uint8_t*,
                                  const uint8_t*,
                                  int32_t);
using PGetIntraPredFunc = PIntraPred;
using PPredict8x8FilterFunc = void (*)(const uint8_t*,
                                       uint8_t*,
                                       int32_t,
                                       int32_t);
using PCopyFunc = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t);
using PDctFunc =
    void (*)(int16_t*, const uint8_t*, int32_t, const uint8_t*, int32_t);
using PCalculateSingleCtrFunc = int32_t (*)(const int16_t*);
using PScanFunc = void (*)(int16_t*, const int16_t*);
using PQuantizationFunc = void (*)(int16_t*, const int16_t*, const int16_t*);
using PQuant8x8Func = void (*)(int16_t*, const int16_t*, const int32_t*);
using PQuantizationDcFunc = void (*)(int16_t*, int16_t, int16_t);
using PQuantizationMaxFunc = void (*)(int16_t*,
                                      const int16_t*,
                                      const int16_t*,
                                      int16_t*);
using PQuantizationHadamardFunc =
    int32_t (*)(int16_t*, int16_t, int16_t, int16_t*, int16_t*);
using PQuantizationSkipFunc = int32_t (*)(const int16_t*, int16_t, int16_t);
using PTransformHadamard4x4Func = void (*)(int16_t*, int16_t*);
using PGetNoneZeroCount = int32_t (*)(const int16_t*);
// A scan that returns the non-zero levels it stored.
using PScanCountFunc = int32_t (*)(int16_t*, const int16_t*);
using PDeQuantizationFunc = void (*)(int16_t*, const uint16_t*);
using PDeQuant8x8Func = void (*)(int16_t*, const uint16_t*, int32_t);
using PDeQuantizationHadamardFunc = void (*)(int16_t*, uint16_t);
using PIDctFunc =
    void (*)(uint8_t*, int32_t, const uint8_t*, int32_t, const int16_t*);
using PNonZeroCountFunc = void (*)(int8_t*);
using PSetMemoryZero = void (*)(void*, int32_t);
using PLumaDeblockingLT4Func =
    void (*)(uint8_t*, int32_t, int32_t, int32_t, const int8_t*);
using PLumaDeblockingEQ4Func = void (*)(uint8_t*, int32_t, int32_t, int32_t);
using PChromaDeblockingLT4Func =
    void (*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t, const int8_t*);
using PChromaDeblockingEQ4Func =
    void (*)(uint8_t*, uint8_t*, int32_t, int32_t, int32_t);
using PMcFunc = void (*)(const uint8_t*,
                         int32_t,
                         uint8_t*,
                         int32_t,
                         int16_t,
                         int16_t,
                         int32_t,
                         int32_t);
using PHalfPelFunc =
    void (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
using PPixelAvgFunc = void (*)(uint8_t*,
                               int32_t,
                               const uint8_t*,
                               int32_t,
                               const uint8_t*,
                               int32_t,
                               int32_t,
                               int32_t);
using PPlaneCopyDeinterleaveFunc = void (*)(uint8_t*,
                                            int32_t,
                                            uint8_t*,
                                            int32_t,
                                            const uint8_t*,
                                            int32_t,
                                            int32_t,
                                            int32_t);
// A hook whose operation belongs to a later stage of the encoder (mode
// decision, motion search, rate control, entropy coding, slices); each
// stage gives its slot its own type when it fills it.
using PStageHook = void (*)();
// The Intra 16x16 luma's forward transform (source, stride, prediction,
// stride), the quantisation of its sixteen blocks' AC (factors as
// PQuantizationMaxFunc; the levels in coefficient order with each DC
// cleared, each block's largest level in the first of the two int16_t
// outputs) and the Hadamard of its DCs quantised with twice ff[0] and half
// mf[0] (the second output, raster order, as PTransformHadamard4x4Func
// then PQuantizationDcFunc); answers whether a DC level is not zero.
using PDctQuantI16x16Func = int32_t (*)(int16_t*,
                                        const uint8_t*,
                                        int32_t,
                                        const uint8_t*,
                                        int32_t,
                                        const int16_t*,
                                        const int16_t*,
                                        int16_t*,
                                        int16_t*);
// An intra chroma plane's forward transform (as PDctFunc) and the
// quantisation of its AC (as PQuantizationMaxFunc), each DC cleared in the
// levels, then the DCs' transform and quantisation (with twice ff[0] and half
// mf[0]) into the last output; answers how many DC levels are not zero.
using PDctQuantChromaFunc = int32_t (*)(int16_t*,
                                        const uint8_t*,
                                        int32_t,
                                        const uint8_t*,
                                        int32_t,
                                        const int16_t*,
                                        const int16_t*,
                                        int16_t*,
                                        int16_t*);
// One 4x4 block's forward transform (as PDctFunc) and quantisation (as
// PQuantizationFunc) in one call; answers whether a level is not zero.
using PDctQuant4x4Func = int32_t (*)(int16_t*,
                                     const uint8_t*,
                                     int32_t,
                                     const uint8_t*,
                                     int32_t,
                                     const int16_t*,
                                     const int16_t*);
// The SADs against `source` of a block's three predictions from its left
// and top neighbours (V, H and DC), by internal mode number, in one pass:
// the type of the combined 16x16 and chroma SAD slots.
using PIntraThreeSadsFunc = void (*)(const uint8_t* block,
                                     int32_t stride,
                                     const uint8_t* source,
                                     int32_t source_stride,
                                     int32_t* sads);

struct TagMcFunc {
  PHalfPelFunc pfLumaHalfPelHor;
  PHalfPelFunc pfLumaHalfPelVer;
  PHalfPelFunc pfLumaHalfPelCentre;
  PMcFunc pfChromaMc;
  PMcFunc pfLumaMc;
  PPixelAvgFunc pfPixelAverage;
  PPlaneCopyDeinterleaveFunc pfPlaneCopyDeinterleave;
};

struct tagDeblockingFunc {
  PLumaDeblockingLT4Func pfLumaLt4Ver;
  PLumaDeblockingEQ4Func pfLumaEq4Ver;
  PLumaDeblockingLT4Func pfLumaLt4Hor;
  PLumaDeblockingEQ4Func pfLumaEq4Hor;
  PChromaDeblockingLT4Func pfChromaLt4Ver;
  PChromaDeblockingEQ4Func pfChromaEq4Ver;
  PChromaDeblockingLT4Func pfChromaLt4Hor;
  PChromaDeblockingEQ4Func pfChromaEq4Hor;
  PStageHook pfBoundaryStrength;
};

struct TagQvsFuncPointerList {
  PExpandPictureFunc pfExpandLumaPicture;
  // [1] serves chroma widths that are a multiple of 16.
  PExpandPictureFunc pfExpandChromaPicture[2];
  PStageHook pfFillInterNeighbourCache;
  PStageHook pfIntraVaaVariance;
  PStageHook pfInterVaaMbSign;
  PStageHook pfUpdateMbMotionVector;
  PStageHook pfFirstIntraModeInInter;
  PStageHook pfIntraFinePartition;
  PStageHook pfInterFinePartition;
  PStageHook pfInterMbDecision;
  PStageHook pfBackgroundSkipDecision;
  PStageHook pfBackgroundInfoUpdate;
  TagMcFunc sMcFunc;
  PSampleSadSatdCostFunc pfSad[BLOCK_SIZE_ALL];
  PSampleSadSatdCostFunc pfSatd[BLOCK_SIZE_ALL];
  PSample4SadCostFunc pfSadFour[BLOCK_SIZE_ALL];
  PSampleSadSatdCostFunc pfSa8d8x8;
  // Combined prediction-and-cost kernels. The two SAD ones hold
  // PIntraThreeSadsFunc kernels; the others are empty.
  PStageHook pfI4x4PredSatd;
  PStageHook pfI16x16PredSatd;
  PStageHook pfI16x16PredSad;
  PStageHook pfChromaPredSatd;
  PStageHook pfChromaPredSad;
  PStageHook pfI8x8CombinedCostA;
  PStageHook pfI8x8CombinedCostB;
  PSampleSadSatdCostFunc* ppfMdCost;
  PSampleSadSatdCostFunc* ppfMeCost;
  PStageHook pfI16x16PredCost;
  PStageHook pfChromaPredCost;
  PStageHook pfI4x4PredCost;
  PStageHook pfLowresIntraCost;
  PAcEnergyFunc pfAcEnergyMb;
  PGetIntraPredFunc pfI16x16Pred[7];
  PGetIntraPredFunc pfI4x4Pred[14];
  PGetIntraPredFunc pfI8x8Pred[14];
  PGetIntraPredFunc pfChromaPred[7];
  PPredict8x8FilterFunc pfI8x8RefFilter;
  void* pReserved0[2];
  PStageHook pfMotionSearch[3];
  PStageHook pfSearchMethod[BLOCK_SIZE_ALL];
  PStageHook pfCalculateSatdCost;
  PStageHook pfCheckDirectionalMv;
  PStageHook pfInitFeatureHash;
  PStageHook pfFillQpelLocationByFeature;
  PStageHook pfBlockFeatureOfFrame[2];
  PStageHook pfSingleBlockFeature[2];
  PStageHook pfVerticalLineSearch;
  PStageHook pfHorizontalLineSearch;
  PStageHook pfUpdateFmeSwitch;
  PCopyFunc pfCopy16x16;
  PCopyFunc pfCopy16x16Unaligned;
  PCopyFunc pfCopy8x8;
  PCopyFunc pfCopy16x8Unaligned;
  PCopyFunc pfCopy8x16;
  PCopyFunc pfCopy4x4;
  PCopyFunc pfCopy8x4;
  PCopyFunc pfCopy4x8;
  PDctFunc pfDct4x4;
  PDctFunc pfDctFour4x4;
  PDctFunc pfDct8x8;
  PCalculateSingleCtrFunc pfSingleCoeffCost4x4;
  PScanFunc pfScan4x4DcAc;
  PScanFunc pfScan4x4Ac;
  PScanFunc pfScan8x8;
  PQuantizationFunc pfQuant4x4;
  PQuant8x8Func pfQuant8x8;
  PQuantizationFunc pfQuantFour4x4;
  PQuantizationDcFunc pfQuantDc4x4;
  PQuantizationMaxFunc pfQuantFour4x4Max;
  PQuantizationHadamardFunc pfHadamardQuant2x2;
  PQuantizationSkipFunc pfHadamardQuant2x2Skip;
  PTransformHadamard4x4Func pfHadamard4x4Dc;
  PGetNoneZeroCount pfNonZeroCount4x4;
  PGetNoneZeroCount pfNonZeroCount8x8;
  PDeQuantizationFunc pfDequant4x4;
  PDeQuantizationFunc pfDequantFour4x4;
  PDeQuantizationHadamardFunc pfDequantIHadamard4x4;
  PDeQuant8x8Func pfDequant8x8;
  PIDctFunc pfIdctFour4x4Rec;
  PIDctFunc pfIdct4x4Rec;
  PIDctFunc pfIdct8x8Rec;
  PIDctFunc pfIdctI16x16DcRec;
  tagDeblockingFunc sDeblockingFunc;
  PStageHook pfDeblockSlice;
  PNonZeroCountFunc pfNonZeroCountToFlags;
  PStageHook pfRcPictureInit;
  PStageHook pfRcFrameDelayJudge;
  PStageHook pfRcPictureInfoUpdate;
  PStageHook pfRcMbInit;
  PStageHook pfRcMbInfoUpdate;
  PStageHook pfRcUpdateMaxBrWindow;
  void* pReserved1;
  PSetMemoryZero pfZeroMem8;
  PSetMemoryZero pfZeroMem64Aligned16;
  PSetMemoryZero pfZeroMem64;
  PStageHook pfCavlcParamCal;
  PStageHook pfWriteMbSyntax;
  PStageHook pfGetBsPosition;
  PStageHook pfStashMbStatus;
  PStageHook pfStashPopMbStatus;
  IQvsParametersetStrategy* pParameterSetStrategy;
  PQuantizationMaxFunc pfQuantFour4x4AcMax;
  PScanCountFunc pfScan4x4DcAcCount;
  PScanCountFunc pfScan4x4AcCount;
  PDctQuantI16x16Func pfDctQuantI16x16Ac;
  PDctQuantChromaFunc pfDctQuantChroma;
  PDctQuant4x4Func pfDctQuant4x4;
  // The reconstruction of four 4x4 blocks (an 8x8 area) as
  // pfIdctFour4x4Rec when each keeps only its DC.
  PIDctFunc pfIdctDcFour4x4Rec;
};
using SQvsFuncPtrList = TagQvsFuncPointerList;

inline constexpr int kQvsFuncPointerListEntries = 189;

// Processor features, as Qv264CPUFeatureDetect reports them.
inline constexpr uint32_t kQvsCpuSse2 = 1u << 0;
// AVX2 with the system saving the YMM registers.
inline constexpr uint32_t kQvsCpuAvx2 = 1u << 1;

// The processor features the kernels use, less those a test disabled.
uint32_t Qv264CPUFeatureDetect(int32_t* logical_cores);
// Leaves `flags` out of what Qv264CPUFeatureDetect reports (0: none), so
// a test can run the encoder on its portable kernels.
void Qv264DisableCpuFeaturesForTesting(uint32_t flags);

// The initialisers fill each entry with the fastest kernel the feature
// word allows; the portable kernels with 0.
void QvsInitIntraPredFuncs(TagQvsFuncPointerList* table, uint32_t cpu);
void QvsInitSampleSadFunc(TagQvsFuncPointerList* table, uint32_t cpu);
void QvsInitEncodingFuncs(TagQvsFuncPointerList* table, uint32_t cpu);
void QvsInitReconstructionFuncs(TagQvsFuncPointerList* table, uint32_t cpu);
void InitMcFunc(TagMcFunc* mc, uint32_t cpu);
void Qv264InitExpandPictureFunc(TagQvsFuncPointerList* table, uint32_t cpu);
void DeblockingInit(tagDeblockingFunc* deblocking, uint32_t cpu);
void QvsBlockFuncInit(PNonZeroCountFunc* entry, uint32_t cpu);
// The three zero-fill entries.
void QvsInitZeroMemFuncs(TagQvsFuncPointerList* table);

// Expands the three planes of a reference picture; a luma width below 32
// uses the plain chroma kernel.
void Qv264ExpandReferencingPicture(uint8_t* planes[3],
                                   int32_t width,
                                   int32_t height,
                                   const int32_t strides[3],
                                   PExpandPictureFunc luma,
                                   const PExpandPictureFunc chroma[2]);

// Offsets 0..15 of the luma 4x4 blocks in coefficient order, 16..23 of
// the chroma 4x4 blocks (Cb then Cr, raster).
void QvsGetEncBlockStrideOffset(int32_t* offsets,
                                int32_t luma_stride,
                                int32_t chroma_stride);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_FUNC_POINTER_LIST_H_
