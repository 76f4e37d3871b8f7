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

// 0 with `*out` set, or -2 (no object form named, or no `out`).
int32_t Qv264CreateVpInterface(IQvsVP** out, int32_t version);
// 0, or -2 when `version` names no form.
int32_t Qv264DestroyVpInterface(IQvsVP* vp, int32_t version);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VP_INTERFACE_H_
