#include "codec/h264_encoder/bit_writer.h"

#include <assert.h>

namespace Qv264Enc {
namespace {

inline void StoreWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

}  // namespace

void BsInit(TagBitStringAux* bs, uint8_t* buffer, int32_t size) {
  bs->pStartBuf = buffer;
  bs->pEndBuf = buffer + size;
  bs->pCurBuf = buffer;
  bs->uiCurBits = 0;
  bs->iLeftBits = 32;
  bs->bOverflow = false;
}

int32_t BsGetBitsPos(const TagBitStringAux* bs) {
  return static_cast<int32_t>(bs->pCurBuf - bs->pStartBuf) * 8 + 32 -
         bs->iLeftBits;
}

int32_t BsGetBytePos(const TagBitStringAux* bs) {
  return BsGetBitsPos(bs) / 8;
}

void BsWriteBitsStoring(TagBitStringAux* bs, int32_t n, uint32_t value) {
  assert(n >= 0 && n <= 32);
  assert(n == 32 || (value >> n) == 0);
  assert(n >= bs->iLeftBits);
  // Exactly full stores too, so the accumulator never sits at 0 free bits.
  const int32_t rest = n - bs->iLeftBits;
  const uint64_t wide =
      (static_cast<uint64_t>(bs->uiCurBits) << bs->iLeftBits) |
      (static_cast<uint64_t>(value) >> rest);
  BsStoreWord(bs, static_cast<uint32_t>(wide));
  bs->uiCurBits = rest == 0 ? 0 : value & ((1u << rest) - 1);
  bs->iLeftBits = 32 - rest;
}

void BsWrite32(TagBitStringAux* bs, uint32_t value) {
  BsWriteBits(bs, 16, value >> 16);
  BsWriteBits(bs, 16, value & 0xffff);
}

void BsWriteUE(TagBitStringAux* bs, uint32_t value) {
  const int32_t len = BsSizeOfUE(value);
  const uint64_t code = static_cast<uint64_t>(value) + 1;
  if (len <= 32) {
    BsWriteBits(bs, len, static_cast<uint32_t>(code));
    return;
  }
  // Leading zeros first; the code itself then fits in one write.
  const int32_t zeros = len / 2;
  BsWriteBits(bs, zeros, 0);
  const int32_t tail = len - zeros;
  if (tail <= 32) {
    BsWriteBits(bs, tail, static_cast<uint32_t>(code));
  } else {
    BsWriteBits(bs, tail - 32, static_cast<uint32_t>(code >> 32));
    BsWrite32(bs, static_cast<uint32_t>(code));
  }
}

void BsWriteSE(TagBitStringAux* bs, int32_t value) {
  const int64_t v = value;
  const uint32_t mapped = static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v);
  BsWriteUE(bs, mapped);
}

void BsWriteTE(TagBitStringAux* bs, int32_t range, uint32_t value) {
  if (range == 1)
    BsWriteOneBit(bs, !value);
  else
    BsWriteUE(bs, value);
}

void BsFlush(TagBitStringAux* bs) {
  if (bs->pEndBuf - bs->pCurBuf < 4) {
    bs->bOverflow = true;
    bs->uiCurBits = 0;
    bs->iLeftBits = 32;
    return;
  }
  const uint32_t word =
      bs->iLeftBits == 32 ? 0 : bs->uiCurBits << bs->iLeftBits;
  StoreWord(bs->pCurBuf, word);
  bs->pCurBuf += 4 - bs->iLeftBits / 8;
  bs->uiCurBits = 0;
  bs->iLeftBits = 32;
}

void BsRbspTrailingBits(TagBitStringAux* bs) {
  BsWriteOneBit(bs, 1);
  BsFlush(bs);
}

}  // namespace Qv264Enc
