// The binary arithmetic coder of CABAC slices: context states, decisions,
// bypass and terminate bins, and the flush that ends the slice data. The
// low register is 64 bits wide and written out six bytes at a time; one
// coder per slice, used by the thread coding that slice.
#ifndef CODEC_H264_ENCODER_CABAC_CODER_H_
#define CODEC_H264_ENCODER_CABAC_CODER_H_

#include <stdint.h>

#include "codec/h264_encoder/cabac_tables.h"

namespace Qv264Enc {

struct TagCabacCtx {
  // The code value's bits not yet written, the newest at the bottom; a
  // bit at position iLowBitCnt is a carry into the bytes already written.
  uint64_t uiLow;
  int32_t iLowBitCnt;
  uint32_t uiRange;
  // (pStateIdx << 1) | valMPS per context.
  uint8_t sStateCtx[kCabacContextCount];
  uint8_t* pBufStart;
  uint8_t* pBufEnd;
  uint8_t* pBufCur;
};

// Initial states of every model and QP: [model][qp][context].
struct TagCabacInitStates {
  uint8_t uiState[4][52][kCabacContextCount];
};

void QvsCabacInit(TagCabacInitStates* states);
// `model` 0 for I slices, cabac_init_idc + 1 otherwise.
void QvsCabacContextInit(const TagCabacInitStates* states,
                         TagCabacCtx* cabac,
                         int32_t model,
                         int32_t qp);
void QvsCabacEncodeInit(TagCabacCtx* cabac, uint8_t* start, uint8_t* end);

void QvsCabacEncodeDecision(TagCabacCtx* cabac, int32_t ctx, uint32_t bin);
void QvsCabacEncodeBypassOne(TagCabacCtx* cabac, uint32_t bin);
void QvsCabacEncodeTerminate(TagCabacCtx* cabac, uint32_t bin);
// k-th order Exp-Golomb code of `value` in bypass bins.
void QvsCabacEncodeUeBypass(TagCabacCtx* cabac, int32_t k, uint32_t value);
// end_of_slice_flag 1 with the stop bit, then every pending byte.
void QvsCabacEncodeFlush(TagCabacCtx* cabac);
uint8_t* QvsCabacEncodeGetPtr(const TagCabacCtx* cabac);
// Bits the coded value has taken so far, pending ones included.
int32_t QvsCabacBitsWritten(const TagCabacCtx* cabac);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_CABAC_CODER_H_
