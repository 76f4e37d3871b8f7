// Rate control of the quality, bitrate, buffer-based and timestamp modes:
// one record per spatial layer (kept in the context's rate-control bytes)
// that turns the layer's bitrate and frame rate into a target per picture
// and a QP per picture and per group of macroblock rows. Picture hooks run
// on the frame thread; the macroblock hooks on the thread coding the slice,
// and touch only that slice's counters.
#ifndef CODEC_H264_ENCODER_RATE_CONTROL_H_
#define CODEC_H264_ENCODER_RATE_CONTROL_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

inline constexpr int kRcTemporalLevels = 4;
inline constexpr int kRcVGopSize = 8;

struct TagTemporalRc {
  int32_t iLevelMinBits;
  int32_t iLevelMaxBits;
  int32_t iLevelWeight;  // one GOP sums to 2000
  int32_t iLevelBitsUsed;
  int32_t iLevelBudget;
  int32_t iLevelDebt;
  int32_t iLevelFrameBits;
  uint8_t bLevelCoded;
  int64_t iLinearCmplx;
  int32_t iPCount;
  int64_t iFrameCmplxMean;
  int32_t iLevelMaxQp;
  int32_t iLevelMinQp;
};

struct TagQvsRc {
  bool bInitialised;
  int32_t iBitsVaryPct;
  int32_t iBitsVaryPctInUse;
  int32_t iIntraQp;
  int64_t iLayerBitrate;
  int32_t iSeenBitrate;
  double dLayerFrameRate;
  double dSeenFrameRate;
  int32_t iTlGopLength;
  int32_t iAvgFrameBits;
  int32_t iRefFrameBits;
  int32_t iPeakFrameBits;
  uint8_t bRateUpdated;
  int32_t iVGopBitsLeft;
  int32_t iMbBitsX100;
  int32_t iTargetBits;
  int32_t iIntraCount;
  int32_t iIntraInVGop;
  int64_t iIntraModel;
  int64_t iIntraModelMbs;
  int64_t iIntraSadMean;
  uint8_t uiWindowTids[kRcVGopSize];
  int32_t iVGopWeightLeft;
  int32_t iFrameDqBits;
  int32_t bGomQpActive;
  int32_t iPicAvgQp;
  int32_t iPicQpLow;
  int32_t iPicQpHigh;
  int32_t iPicMbs;
  int32_t iGomMbs;
  int32_t iGomCount;
  int32_t iWindowPos;
  int32_t iGopInVGop;
  int32_t iGopsPerVGop;
  int32_t iMinQp;
  int32_t iMaxQp;
  int32_t iSkipBufferPct;
  int32_t iQStep;
  int32_t iPicQpStepUp;
  int32_t iPicQpStepDown;
  int32_t iLastPicQp;
  int32_t iFramesSinceRefresh;
  int32_t iBufferSizeSkip;
  int64_t iBufferFullnessSkip;
  int32_t iTraceFrameBits;
  int32_t iPadBufferSize;
  int32_t iPadBufferFill;
  int32_t iPadBytes;
  int64_t iLastRcTimestamp;
  bool bHaveRcTimestamp;
  double dLevelShare[kRcTemporalLevels];
  double dLevelWeight[kRcTemporalLevels];
  double dIntraShare;
  TagTemporalRc pTemporalOverRc[kRcTemporalLevels];
};

// The layer's record inside the context.
TagQvsRc* RcOfLayer(TagQvsEncCtx* ctx, int32_t layer);

// round(100 * 2^((qp - 4) / 6)) for QP 0..51.
extern const int32_t g_kiQpToQstepTable[52];

int64_t GetTimestampForRc(int64_t timestamp, int64_t last, float frame_rate);
int32_t RcConvertQStep2Qp(int32_t qstep);

void RcInitSequenceParameter(TagQvsEncCtx* ctx);

void QvsRcPictureInitGom(TagQvsEncCtx* ctx, int64_t timestamp);
void QvsRcPictureInfoUpdateGom(TagQvsEncCtx* ctx, int32_t bytes);
void QvsRcPictureInfoUpdateGomTimeStamp(TagQvsEncCtx* ctx, int32_t bytes);
void QvsRcMbInitGom(TagQvsEncCtx* ctx, TagMB* mb, TagSlice* slice);
void QvsRcMbInfoUpdateGom(TagQvsEncCtx* ctx,
                          TagMB* mb,
                          int32_t cost,
                          TagSlice* slice);
void WelRcPictureInitBufferBasedQp(TagQvsEncCtx* ctx, int64_t timestamp);
// Drains the timestamp-mode buffer by the time since the last picture of
// layer `layer`.
void QvsRcFrameDelayJudgeTimeStamp(TagQvsEncCtx* ctx,
                                   int64_t timestamp,
                                   int32_t layer);
// Runs the frame-delay hook for `layer` under simulcast, else for every
// spatial layer.
void QvsRcCheckFrameStatus(TagQvsEncCtx* ctx,
                           int64_t timestamp,
                           int32_t layer_count,
                           int32_t layer);
// Starts a slice's counters from the picture's bits per macroblock.
void GomRCInitForOneSlice(TagSlice* slice, int32_t mb_bits_x100);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_RATE_CONTROL_H_
