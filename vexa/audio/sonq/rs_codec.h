// The audio group code: a systematic Reed-Solomon erasure code over
// GF(2^8) (polynomial 0x11D, generator 2) on a Cauchy matrix. A group is k
// source blocks (1 to 10, each a whole Sonq packet padded with zeros in a
// 2,048-byte block) and up to 20 parity blocks over the first L bytes; any k
// of the k + m blocks rebuild the k sources. The FEC frame carries one
// parity block with its group shape between the sync words "RS" and "CD".
//
// Design note. The field arithmetic and the multiply-accumulate loop are the
// room transport's (vexa/fec: shared read-only tables built once, and the
// vectorised GfRegion kernel) rather than per-call table set-up and a byte
// loop; audio_fec_bench compares encode and decode with libjerasure on the
// same data. The Cauchy rows are cached per (k, m).
//
// Engines hold fixed arrays and allocate nothing; each object is used on one
// sequence (the sending channel's, or its jitter buffer's lock).
#ifndef VEXA_AUDIO_SONQ_RS_CODEC_H_
#define VEXA_AUDIO_SONQ_RS_CODEC_H_

#include <stddef.h>
#include <stdint.h>

#include "vexa/fec/gf_region.h"

namespace zymavel {

inline constexpr int kRsMaxSources = 10;
inline constexpr int kRsMaxParities = 20;
inline constexpr int kRsBlockSize = 2048;
inline constexpr int kRsMaxFrameLength = 2035;
inline constexpr int kRsFrameOverhead = 12;

enum : int {
  kRsOk = 0,
  kRsErrFewBlocks = 0x8003,
  kRsErrDuplicate = 0x8006,
  kRsErrParameters = 0x8008,
  // The chosen rows did not invert (never for rows of [unit; Cauchy]).
  kRsErrSingular = 0x800A,
  kRsErrEncodeArguments = 0x800F,
};

// One audio FEC frame's header (or a source block's stand-in entry).
struct FECHeader {
  uint16_t length = 0;
  uint8_t block_index = 0;
  uint8_t k = 0;
  uint8_t m = 0;
  uint16_t first_sequence = 0;
  uint8_t frame_type = 0;
  uint32_t timestamp_ms = 0;
};

class CRSEngine {
 public:
  CRSEngine();

  // Field set-up (shared tables) and arithmetic; 0 when either operand is 0.
  static void vSetupTables();
  static uint8_t lMult(uint8_t a, uint8_t b);
  static uint8_t lDiv(uint8_t a, uint8_t b);

  // The m x k Cauchy matrix, element (i, j) = 1 / ((m + j) XOR i).
  void vInitialMatrix(int k, int m);
  // The same plus the k x k unit matrix of the source rows.
  void vInitialCauchyMatrix(int k, int m);

  uint8_t Cauchy(int row, int column) const {
    return cauchy_[row][column];
  }

 protected:
  const vexa::GfRegion region_;
  int matrix_k_ = -1;
  int matrix_m_ = -1;
  // Rows with a stride of 10.
  uint8_t cauchy_[kRsMaxParities][kRsMaxSources] = {};
  uint8_t unit_[kRsMaxSources][kRsMaxSources] = {};
};

class CRSEncoder : public CRSEngine {
 public:
  // `source`: k blocks of 2,048 bytes; `parity`: room for m blocks of
  // 2,048 bytes, of which the first L bytes each are written.
  int enRSEncodeProcess(const uint8_t* source,
                        uint8_t* parity,
                        int k,
                        int m,
                        int length);
};

class CRSDecoder : public CRSEngine {
 public:
  // `received` and `blocks` (2,048 bytes apart) list `count` received
  // blocks in ascending index order; on success `output` holds the k
  // source blocks back to back, L bytes each.
  int enRSDecodeProcess(const FECHeader& group,
                        const FECHeader* received,
                        const uint8_t* blocks,
                        int count,
                        uint8_t* output);
  static int CheckRSParameters(const FECHeader& header);

 private:
  uint8_t matrix_[kRsMaxSources * kRsMaxSources];
  uint8_t inverse_[kRsMaxSources * kRsMaxSources];
  const uint8_t* rows_[kRsMaxSources];
};

class CRSDataGroupSend {
 public:
  // Writes the L + 12-byte frame of `parity`: the header's block index, k
  // and m, and its first_sequence field as the sequence number in bytes
  // 8-9 (the sender puts there the sequence number of the source packet at
  // this block's parity number).
  static void vFmtEncodeHeader(const FECHeader& header,
                               int flag,
                               int length,
                               uint8_t* frame,
                               const uint8_t* parity);
};

}  // namespace zymavel

#endif  // VEXA_AUDIO_SONQ_RS_CODEC_H_
