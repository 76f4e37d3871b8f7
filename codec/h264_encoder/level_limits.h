// The H.264 level limits (ITU-T H.264 Table A-1) that bit-rate checks,
// level adjustment and motion-vector ranges are read from.
#ifndef CODEC_H264_ENCODER_LEVEL_LIMITS_H_
#define CODEC_H264_ENCODER_LEVEL_LIMITS_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"

namespace Qv264Enc {

struct TagLevelLimits {
  ELevelIdc uiLevelIdc;
  // Macroblocks per second, per frame, in the decoded picture buffer.
  uint32_t uiMaxMBPS;
  uint32_t uiMaxFS;
  uint32_t uiMaxDPBMbs;
  // In units of 1200 bit/s (Table A-1 gives 1000 x cpbBrVclFactor).
  uint32_t uiMaxBR;
  uint32_t uiMaxCPB;
  // Vertical motion-vector component range in quarter samples.
  int16_t iMinVmv;
  int16_t iMaxVmv;
  int16_t iMinCR;
  int16_t iMaxMvsPer2Mb;
};

constexpr int kLevelNumber = 17;
// The rows in the order 1, 1b, 1.1, 1.2, 1.3, 2, ..., 5.2.
extern const TagLevelLimits g_ksLevelLimits[kLevelNumber];
// Bit rates compare against MaxBR in these units.
constexpr int64_t kLevelBitRateUnit = 1200;

// Null for a value that is no level_idc of the table.
const TagLevelLimits* FindLevelLimits(int level_idc);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_LEVEL_LIMITS_H_
