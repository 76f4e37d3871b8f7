// TagBitStringAux, the big-endian bit writer every syntax writer of the
// encoder uses, with the exp-Golomb codes of the coded syntax. Whole 32-bit
// words are stored as they fill; a flush stores four bytes but advances
// only over the bytes holding written bits, so every output buffer keeps
// four bytes of slack beyond its last payload byte. One writer per staging
// record or slice, used by one thread at a time.
#ifndef CODEC_H264_ENCODER_BIT_WRITER_H_
#define CODEC_H264_ENCODER_BIT_WRITER_H_

#include <stdint.h>
#include <string.h>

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

// Code length of ue(v): 2 floor(log2(v + 1)) + 1. Inline: the intra
// decision asks for it per candidate mode.
inline int32_t BsSizeOfUE(uint32_t value) {
  return 2 * (63 - __builtin_clzll(static_cast<uint64_t>(value) + 1)) + 1;
}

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
void BsWriteUE(TagBitStringAux* bs, uint32_t value);

// Stores one whole word at the write position, big-endian, when it and
// the four bytes a later flush stores fit in the buffer; else sets
// bOverflow and drops it. The one bounds check of every word store.
inline void BsStoreWord(TagBitStringAux* bs, uint32_t word) {
  if (bs->pEndBuf - bs->pCurBuf >= 8) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint32_t big = __builtin_bswap32(word);
#else
    const uint32_t big = word;
#endif
    memcpy(bs->pCurBuf, &big, 4);
    bs->pCurBuf += 4;
  } else {
    bs->bOverflow = true;
  }
}

// The writer's accumulator held in a 64-bit register over a run of codes
// (one macroblock's syntax), written back by Commit() or when it goes out
// of scope; the writer is not used directly in between. Design: a coded
// macroblock writes tens of codes, and BsWriteBits pays a compare, a
// branch and loads and stores of the writer's fields for each; here a code
// of up to 32 bits is a shift, an or and one compare in registers, and a
// word is stored (through BsStoreWord, so the bounds stay checked) each
// time 32 bits are pending. Guarded by bit_writer_test.cc (equal to the
// plain writer) and h264_encoder_bench's intra case.
class BsCursor {
 public:
  explicit BsCursor(TagBitStringAux* bs)
      : bs_(bs), acc_(bs->uiCurBits), pending_(32 - bs->iLeftBits) {}
  BsCursor(const BsCursor&) = delete;
  BsCursor& operator=(const BsCursor&) = delete;
  ~BsCursor() { Commit(); }

  // The `n` low bits of `value` (n 0 to 32; value fits in n bits).
  void Put(int32_t n, uint32_t value) {
    // pending_ stays below 32, so at most 63 bits are held.
    acc_ = (acc_ << n) | value;
    pending_ += n;
    if (pending_ >= 32) {
      pending_ -= 32;
      BsStoreWord(bs_, static_cast<uint32_t>(acc_ >> pending_));
    }
  }
  void PutUE(uint32_t value) {
    const int32_t len = BsSizeOfUE(value);
    if (len <= 32) {
      Put(len, value + 1);
      return;
    }
    Commit();
    BsWriteUE(bs_, value);
    Reload();
  }
  void PutSE(int32_t value) {
    const int64_t v = value;
    PutUE(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
  }
  void Commit() {
    bs_->uiCurBits =
        static_cast<uint32_t>(acc_) & ((uint32_t{1} << pending_) - 1);
    bs_->iLeftBits = 32 - pending_;
  }
  TagBitStringAux* writer() const { return bs_; }

 private:
  void Reload() {
    acc_ = bs_->uiCurBits;
    pending_ = 32 - bs_->iLeftBits;
  }

  TagBitStringAux* bs_;
  uint64_t acc_;
  int32_t pending_;  // bits held not yet stored, 0 to 31
};

void BsWrite32(TagBitStringAux* bs, uint32_t value);
void BsWriteSE(TagBitStringAux* bs, int32_t value);
// te(v): one inverted bit for a range of 1, else ue(v).
void BsWriteTE(TagBitStringAux* bs, int32_t range, uint32_t value);
// Stop bit, then a flush to the byte boundary.
void BsRbspTrailingBits(TagBitStringAux* bs);
void BsFlush(TagBitStringAux* bs);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_BIT_WRITER_H_
