#include "codec/h264_encoder/cabac_coder.h"

#include <string.h>

#include <algorithm>

namespace Qv264Enc {

namespace {

// The register is written out once this many bits are pending, leaving
// room for a shift of up to seven and its carry bit.
constexpr int32_t kLowWriteThreshold = 57;
constexpr int32_t kLowWriteBits = 48;

void PropagateCarry(TagCabacCtx* c) {
  uint8_t* p = c->pBufCur;
  while (p > c->pBufStart) {
    --p;
    if (*p != 0xFF) {
      ++*p;
      return;
    }
    *p = 0;
  }
}

void WriteLow(TagCabacCtx* c) {
  if ((c->uiLow >> c->iLowBitCnt) & 1) {
    PropagateCarry(c);
    c->uiLow &= (uint64_t{1} << c->iLowBitCnt) - 1;
  }
  const int32_t rest = c->iLowBitCnt - kLowWriteBits;
  const uint64_t out = c->uiLow >> rest;
  for (int i = 0; i < 6; ++i)
    c->pBufCur[i] = static_cast<uint8_t>(out >> (40 - 8 * i));
  c->pBufCur += 6;
  c->uiLow &= (uint64_t{1} << rest) - 1;
  c->iLowBitCnt = rest;
}

inline void Shift(TagCabacCtx* c, int32_t bits) {
  c->uiLow <<= bits;
  c->iLowBitCnt += bits;
  if (c->iLowBitCnt >= kLowWriteThreshold)
    WriteLow(c);
}

// Left shifts that bring a range of 2 to 255 back to 256 or more.
inline int32_t RenormShift(uint32_t range) {
  int32_t shift = 0;
  while ((range << shift) < 256)
    ++shift;
  return shift;
}

}  // namespace

void QvsCabacInit(TagCabacInitStates* states) {
  for (int model = 0; model < 4; ++model) {
    const int8_t* mn = g_kiCabacInitMN[model];
    for (int qp = 0; qp < 52; ++qp) {
      for (int i = 0; i < kCabacContextCount; ++i) {
        const int32_t pre =
            std::clamp(((mn[2 * i] * qp) >> 4) + mn[2 * i + 1], 1, 126);
        states->uiState[model][qp][i] = static_cast<uint8_t>(
            pre <= 63 ? (63 - pre) << 1 : ((pre - 64) << 1) | 1);
      }
    }
  }
}

void QvsCabacContextInit(const TagCabacInitStates* states,
                         TagCabacCtx* cabac,
                         int32_t model,
                         int32_t qp) {
  memcpy(cabac->sStateCtx, states->uiState[model][std::clamp(qp, 0, 51)],
         kCabacContextCount);
}

void QvsCabacEncodeInit(TagCabacCtx* cabac, uint8_t* start, uint8_t* end) {
  cabac->uiLow = 0;
  cabac->iLowBitCnt = 9;
  cabac->uiRange = 510;
  cabac->pBufStart = start;
  cabac->pBufEnd = end;
  cabac->pBufCur = start;
}

void QvsCabacEncodeDecision(TagCabacCtx* c, int32_t ctx, uint32_t bin) {
  const uint8_t s = c->sStateCtx[ctx];
  const int32_t state = s >> 1;
  const uint32_t mps = s & 1;
  const uint32_t lps = g_kuiCabacRangeLps[state][(c->uiRange >> 6) & 3];
  c->uiRange -= lps;
  if (bin == mps) {
    c->sStateCtx[ctx] =
        static_cast<uint8_t>((std::min(state + 1, 62) << 1) | mps);
    if (c->uiRange < 256) {
      c->uiRange <<= 1;
      Shift(c, 1);
    }
    return;
  }
  c->uiLow += c->uiRange;
  const uint32_t next_mps = state == 0 ? 1 - mps : mps;
  c->sStateCtx[ctx] =
      static_cast<uint8_t>((g_kuiCabacTransLps[state] << 1) | next_mps);
  const int32_t shift = RenormShift(lps);
  c->uiRange = lps << shift;
  Shift(c, shift);
}

void QvsCabacEncodeBypassOne(TagCabacCtx* c, uint32_t bin) {
  // The range joins low before any write, so that what stays in the
  // register can take at most one carry.
  c->uiLow <<= 1;
  ++c->iLowBitCnt;
  if (bin)
    c->uiLow += c->uiRange;
  if (c->iLowBitCnt >= kLowWriteThreshold)
    WriteLow(c);
}

void QvsCabacEncodeTerminate(TagCabacCtx* c, uint32_t bin) {
  c->uiRange -= 2;
  if (!bin) {
    if (c->uiRange < 256) {
      c->uiRange <<= 1;
      Shift(c, 1);
    }
    return;
  }
  c->uiLow += c->uiRange;
  c->uiRange = 256;
  Shift(c, 7);
}

void QvsCabacEncodeUeBypass(TagCabacCtx* c, int32_t k, uint32_t value) {
  while (value >= (1u << k)) {
    QvsCabacEncodeBypassOne(c, 1);
    value -= 1u << k;
    ++k;
  }
  QvsCabacEncodeBypassOne(c, 0);
  while (k-- > 0)
    QvsCabacEncodeBypassOne(c, (value >> k) & 1);
}

void QvsCabacEncodeFlush(TagCabacCtx* c) {
  QvsCabacEncodeTerminate(c, 1);
  if ((c->uiLow >> c->iLowBitCnt) & 1) {
    PropagateCarry(c);
    c->uiLow &= (uint64_t{1} << c->iLowBitCnt) - 1;
  }
  // The code ends at bit 7, which becomes the stop bit; what follows it in
  // its byte is alignment zeros.
  const int32_t bits = c->iLowBitCnt - 7;
  const uint64_t code = (c->uiLow >> 7) | 1;
  const int32_t bytes = (bits + 7) / 8;
  const uint64_t aligned = code << (bytes * 8 - bits);
  for (int i = 0; i < bytes; ++i)
    c->pBufCur[i] = static_cast<uint8_t>(aligned >> (8 * (bytes - 1 - i)));
  c->pBufCur += bytes;
  c->uiLow = 0;
  c->iLowBitCnt = 9;
}

uint8_t* QvsCabacEncodeGetPtr(const TagCabacCtx* cabac) {
  return cabac->pBufCur;
}

int32_t QvsCabacBitsWritten(const TagCabacCtx* cabac) {
  return static_cast<int32_t>(cabac->pBufCur - cabac->pBufStart) * 8 +
         cabac->iLowBitCnt - 9;
}

}  // namespace Qv264Enc
