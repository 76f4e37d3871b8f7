// TagBitStringAux, the big-endian bit writer every syntax writer of the
// encoder uses, with the exp-Golomb codes of the coded syntax. Whole 32-bit
// words are stored as they fill; a flush stores four bytes but advances
// only over the bytes holding written bits, so every output buffer keeps
// four bytes of slack beyond its last payload byte. One writer per staging
// record or slice, used by one thread at a time.
#ifndef CODEC_H264_ENCODER_BIT_WRITER_H_
#define CODEC_H264_ENCODER_BIT_WRITER_H_

#include <stdint.h>

namespace Qv264Enc {

struct TagBitStringAux {
  uint8_t* pStartBuf;
  uint8_t* pEndBuf;
  uint8_t* pCurBuf;    // the next whole word is stored here
  uint32_t uiCurBits;  // bits not yet stored, right-aligned
  int32_t iLeftBits;   // free bits in uiCurBits, 1 to 32
  // Set once a word found no room: what follows is dropped, never stored
  // past the buffer, and the NAL being written must be refused.
  bool bOverflow;
};

// `size` bytes at `buffer`, of which the last four are the flush slack.
// The bounds are checked in every build (on the word store, not per bit).
void BsInit(TagBitStringAux* bs, uint8_t* buffer, int32_t size);
// Whole bytes written so far; after a flush, every written bit.
int32_t BsGetBytePos(const TagBitStringAux* bs);
// Bits written so far.
int32_t BsGetBitsPos(const TagBitStringAux* bs);

// BsWriteBits when the bits fill the accumulator: stores the word.
void BsWriteBitsStoring(TagBitStringAux* bs, int32_t n, uint32_t value);

// Appends the `n` low bits of `value` (n 0 to 32; value fits in n bits).
// Inline: the entropy writers call it for nearly every syntax element, and
// most calls only shift the accumulator.
inline void BsWriteBits(TagBitStringAux* bs, int32_t n, uint32_t value) {
  if (n < bs->iLeftBits) {
    bs->uiCurBits = (bs->uiCurBits << n) | value;
    bs->iLeftBits -= n;
    return;
  }
  BsWriteBitsStoring(bs, n, value);
}
inline void BsWriteOneBit(TagBitStringAux* bs, uint32_t bit) {
  BsWriteBits(bs, 1, bit & 1);
}
void BsWrite32(TagBitStringAux* bs, uint32_t value);
void BsWriteUE(TagBitStringAux* bs, uint32_t value);
void BsWriteSE(TagBitStringAux* bs, int32_t value);
// te(v): one inverted bit for a range of 1, else ue(v).
void BsWriteTE(TagBitStringAux* bs, int32_t range, uint32_t value);
// Stop bit, then a flush to the byte boundary.
void BsRbspTrailingBits(TagBitStringAux* bs);
void BsFlush(TagBitStringAux* bs);
// Code length of ue(v): 2 floor(log2(v + 1)) + 1. Inline: the intra
// decision asks for it per candidate mode.
inline int32_t BsSizeOfUE(uint32_t value) {
  return 2 * (63 - __builtin_clzll(static_cast<uint64_t>(value) + 1)) + 1;
}

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_BIT_WRITER_H_
