// IQvsVP: the encoder's video-processing library as its users see it. A
// caller names a method (statistics, background detection, complexity,
// ...) and hands over picture maps; the framework dispatches to the
// method's strategy. Created and destroyed through Qv264CreateVpInterface
// / Qv264DestroyVpInterface; the encoder's preprocessing owns one and calls
// it on the encoder's thread.
#ifndef CODEC_H264_ENCODER_VP_VP_INTERFACE_H_
#define CODEC_H264_ENCODER_VP_VP_INTERFACE_H_

#include <stdint.h>

namespace Qv264VP {

enum EMethods {
  METHOD_NULL = 0,
  METHOD_COLORSPACE_CONVERT = 1,
  METHOD_DENOISE = 2,
  METHOD_SCENE_CHANGE_DETECTION = 3,
  METHOD_DOWNSAMPLE = 4,
  METHOD_VAA_STATISTICS = 5,
  METHOD_BACKGROUND_DETECTION = 6,
  METHOD_COMPLEXITY_ANALYSIS = 7,
  METHOD_IMAGE_ROTATE = 8,
  METHOD_SCROLL_DETECTION = 9,
  METHOD_MASK = 0xff,
};

enum EResult {
  RET_SUCCESS = 0,
  RET_INVALIDPARAM = -2,
  RET_NOTSUPPORTED = -4,
};

inline constexpr int32_t kVpFormatI420 = 23;
inline constexpr int32_t kVpFormatYV12 = 24;
// The version the encoder asks for: bit 0x8000 names the object form.
inline constexpr int32_t kVpObjectVersion = 0x8101;
inline constexpr int32_t kVpMaxPixels = 0x900000;

struct SRect {
  int32_t iRectTop;
  int32_t iRectLeft;
  int32_t iRectWidth;
  int32_t iRectHeight;
};

struct SPixMap {
  void* pPixel[3];
  int32_t iSizeInBits;  // per sample
  int32_t iStride[3];
  SRect sRect;
  int32_t eFormat;
};

// Passed by value to Process; bit 32 flags the lowres form of the
// statistics, the low 32 bits then carry its frame SAD.
struct SProcessParam {
  uint64_t uiValue;
};

// Results of the visual-analysis statistics (method 5), per 16x16
// macroblock of the picture in raster order.
struct SVAACalcResult {
  uint8_t* pCurY;
  uint8_t* pRefY;
  int32_t (*pSad8x8)[4];
  int32_t* pSsd16x16;
  int32_t* pSum16x16;
  int32_t* pSumOfSquare16x16;
  int32_t (*pSumOfDiff8x8)[4];
  uint8_t (*pMad8x8)[4];
  int32_t iFrameSad;
};

// Set for method 5: which statistics are wanted and where they go.
struct SVAACalcParam {
  int32_t iCalcVar;
  int32_t iCalcBgd;
  int32_t iCalcSsd;
  SVAACalcResult* pCalcResult;
};

// Set for method 6: one flag byte per macroblock (1 background) and the
// statistics it works from.
struct SBGDInterface {
  int8_t* pBackgroundMbFlag;
  SVAACalcResult* pCalcRes;
};

// Get/Set for method 3: how much changed (0 little, 1 medium, 2 large)
// and the count of 8x8 blocks that did.
struct SSceneChangeResult {
  int32_t eSceneChangeIdc;
  int32_t iMotionBlockNum;
};

// Set for method 7: what to measure and where the figures go.
struct SComplexityAnalysisParam {
  int32_t iComplexityAnalysisMode;  // 0, 1, -1 per GOM SAD, -2 per GOM var
  int32_t iCalcBgd;
  int32_t iMbNumInGom;
  int64_t iFrameComplexity;         // the result
  int32_t* pGomComplexity;          // per GOM
  int32_t* pGomForegroundBlockNum;  // per GOM
  int8_t* pBackgroundMbFlag;
  uint32_t* uiRefMbType;
  SVAACalcResult* pCalcResult;
};

// Get/Set for method 9: the optional mask region, and the vertical
// offset found (reference row minus picture row).
struct SScrollDetectionParam {
  int32_t iMaskTop;
  int32_t iMaskLeft;
  int32_t iMaskWidth;
  int32_t iMaskHeight;
  uint8_t bMaskInfoAvailable;
  int32_t iScrollMvX;  // always 0
  int32_t iScrollMvY;
  int32_t bScrollDetectFlag;
};

class IQvsVP {
 public:
  virtual ~IQvsVP() = default;
  virtual EResult Init(int32_t method, void* config) = 0;
  virtual EResult Uninit(int32_t method) = 0;
  virtual EResult Flush(int32_t method) = 0;
  virtual EResult Process(int32_t method,
                          SPixMap* source,
                          SPixMap* destination,
                          SProcessParam param) = 0;
  virtual EResult Get(int32_t method, void* out) = 0;
  virtual EResult Set(int32_t method, void* in) = 0;
  virtual EResult SpecialFeature(int32_t method, void* in, void* out) = 0;
};

// The C form: the object and its operations as plain functions, each
// taking the record first (-2 for a null record).
struct IQvsVPc {
  void* pCtx;
  EResult (*Init)(IQvsVPc* vp, int32_t method, void* config);
  EResult (*Uninit)(IQvsVPc* vp, int32_t method);
  EResult (*Flush)(IQvsVPc* vp, int32_t method);
  EResult (*Process)(IQvsVPc* vp,
                     int32_t method,
                     SPixMap* source,
                     SPixMap* destination,
                     SProcessParam param);
  EResult (*Get)(IQvsVPc* vp, int32_t method, void* out);
  EResult (*Set)(IQvsVPc* vp, int32_t method, void* in);
  EResult (*SpecialFeature)(IQvsVPc* vp, int32_t method, void* in, void* out);
};

// Rotation takes its angle (90, 180, 270 clockwise) in the bits above the
// method's low byte.
inline constexpr int32_t VpRotateMethod(int32_t angle) {
  return METHOD_IMAGE_ROTATE | (angle << 8);
}

// 0 with `*out` set, or -2 (no object form named, or no `out`).
int32_t Qv264CreateVpInterface(IQvsVP** out, int32_t version);
// Either form: bit 0x8000 of `version` gives an IQvsVP, any other of the
// low 15 bits an IQvsVPc; neither is -2.
int32_t Qv264CreateVpInterface(void** out, int32_t version);
// 0, or -2 when `version` names no form.
int32_t Qv264DestroyVpInterface(IQvsVP* vp, int32_t version);
int32_t Qv264DestroyVpInterface(void* vp, int32_t version);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VP_INTERFACE_H_
