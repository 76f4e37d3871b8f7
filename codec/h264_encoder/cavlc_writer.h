// CAVLC macroblock syntax and residual blocks, the end of a slice for
// both entropy modes, and the writer state saved before a macroblock so a
// loop can undo it. Works on one slice's writer and cache, on the thread
// coding that slice.
#ifndef CODEC_H264_ENCODER_CAVLC_WRITER_H_
#define CODEC_H264_ENCODER_CAVLC_WRITER_H_

#include <stdint.h>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/cabac_coder.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// Result of a level the code cannot carry or of a nearly full buffer.
inline constexpr int32_t kEncReturnVlcOverflow = 0x40;
// A slice buffer with this many bytes or fewer left takes no macroblock.
inline constexpr int32_t kSliceBufferReserve = 800;

// Residual block kinds; they choose the coefficient count of the block.
enum EResidualBlockCat : int32_t {
  LUMA_DC = 0,
  LUMA_AC = 1,
  LUMA_4x4 = 2,
  CHROMA_DC = 3,
  CHROMA_AC = 4,
  LUMA_8x8 = 5,
};

// The writer state before a macroblock.
struct TagDynamicSlicingStack {
  int32_t iStartPos;
  int32_t iCurrentPos;
  uint8_t* pBsStackBufPtr;
  uint32_t uiBsStackCurBits;
  int32_t iBsStackLeftBits;
  int32_t iMbSkipRunStack;
  uint8_t uiLastMbQp;
  // CABAC: the coder before the macroblock and the written bytes a carry
  // out of it could change.
  TagCabacCtx sStackCabacCtx;
  uint8_t uiCarryBytes[32];
  int32_t iCarryBytes;
  bool bLastMbQpDeltaNonZero;
};

// A block's coefficients as three bit masks in reverse scan order: bit k
// stands for coefficient `top` - k, where `top` is 3 for a block whose
// `end_index` is below 4 (chroma DC) and 15 otherwise; coefficients past
// `end_index` are left out. The CAVLC block writer takes its TotalCoeff,
// trailing ones, total_zeros and runs from these and reads only the levels
// it codes.
struct CavlcMasks {
  uint32_t non_zero;
  uint32_t ones;  // level 1 or -1
  uint32_t negative;
};
CavlcMasks Qv264CavlcMasks_c(const int16_t* coefficients, int32_t end_index);
using PCavlcMasksFunc = CavlcMasks (*)(const int16_t*, int32_t);

// `nc` -1 for chroma DC; `masks` is the kernel above (or a faster equal
// one). 0, or 64 for a level beyond the escape code.
int32_t WriteBlockResidualCavlc(const int16_t* coefficients,
                                int32_t end_index,
                                int32_t non_zero,
                                int32_t category,
                                int32_t nc,
                                PCavlcMasksFunc masks,
                                TagBitStringAux* bs);

// A macroblock of an I or P slice; 0, or 64 when it did not fit. The
// portable form; InitCoeffFunc puts the one built on the processor's mask
// kernel in the table.
int32_t QvsSpatialWriteMbSyn(TagQvsEncCtx* ctx, TagSlice* slice, TagMB* mb);

// CAVLC: stop bit, alignment and flush.
int32_t QvsWriteSliceEndSyn(TagSlice* slice, bool cabac);

int32_t GetBsPosCavlc(const TagSlice* slice);
void StashMBStatusCavlc(TagDynamicSlicingStack* stack,
                        TagSlice* slice,
                        int32_t value);
int32_t StashPopMBStatusCavlc(TagDynamicSlicingStack* stack, TagSlice* slice);

using PWriteMbSyntaxFunc = int32_t (*)(TagQvsEncCtx*, TagSlice*, TagMB*);
using PGetBsPositionFunc = int32_t (*)(const TagSlice*);
using PStashMbStatusFunc = void (*)(TagDynamicSlicingStack*,
                                    TagSlice*,
                                    int32_t);
using PStashPopMbStatusFunc = int32_t (*)(TagDynamicSlicingStack*, TagSlice*);

// The entropy-mode slots of the table; CABAC's come with its coder.
void InitCoeffFunc(TagQvsFuncPointerList* table, bool cabac, uint32_t cpu);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_CAVLC_WRITER_H_
