// RsFec: the systematic Reed-Solomon erasure code of video frame groups over
// GF(2^8). From k equal data blocks it computes m parity blocks; from any k
// of the k + m blocks it rebuilds the missing data blocks (the power matrix
// leaves a few patterns undecodable; Decode then returns false).
//
// Parity block i is the sum over j of F[i][j] * data block j. F is either
// the Cauchy matrix F[i][j] = 1 / (i XOR (m + j)) (every square submatrix
// invertible while k + m <= 256; senders always use it) or the power matrix
// F[i][j] = (j + 1)^i, which a received FEC kind of 0 selects.
//
// Owned by one packetizer or packet group and used on its sequence; not
// thread-safe. The field tables it reads are shared and read-only.
#ifndef VEXA_FEC_RS_FEC_H_
#define VEXA_FEC_RS_FEC_H_

#include <stdint.h>

#include <span>
#include <vector>

#include "vexa/fec/gf_region.h"

namespace vexa {

class RsFec {
 public:
  static constexpr int kMaxDataBlocks = 200;
  static constexpr int kMaxParityBlocks = 200;
  static constexpr uint32_t kMaxBlockLength = 2048;

  // An encode-only code keeps no decode matrices and refuses Decode.
  explicit RsFec(bool encode_only);
  RsFec(const RsFec&) = delete;
  RsFec& operator=(const RsFec&) = delete;
  ~RsFec();

  // Sets k (1 to 200), m (0 to 200) and the matrix. Returns false with
  // nothing changed for a k or m out of range; true at once, nothing
  // rebuilt, for the values already set.
  bool UpdateParams(uint8_t k, uint8_t m, bool cauchy);

  int k() const { return k_; }
  int m() const { return m_; }
  bool cauchy() const { return cauchy_; }
  // F[row][column], for row < m and column < k.
  uint8_t Coefficient(int row, int column) const {
    return f_[row * k_ + column];
  }

  // parity[i] = sum over j of F[i][j] * data[j], over `length` bytes. False,
  // nothing written, before UpdateParams, when the spans do not hold k and m
  // pointers, when a pointer is null or when `length` exceeds 2,048.
  bool Encode(std::span<const uint8_t* const> data,
              std::span<uint8_t* const> parity,
              uint32_t length) const;

  // Rebuilds the data blocks missing from `data_indices`. `data` holds k
  // pointers: the received blocks and, at the missing numbers, buffers that
  // receive them. `parity` holds m pointers, indexed by parity number; only
  // those named in `parity_indices` are read. The indices come from packet
  // headers and are checked: each list strictly ascending, data indices
  // below k, parity indices below m, at least k blocks in all, every pointer
  // named non-null, `length` at most 2,048. A failed check, an encode-only
  // code or a pattern the matrix cannot decode give false with nothing
  // written.
  bool Decode(std::span<uint8_t* const> data,
              std::span<const uint32_t> data_indices,
              std::span<const uint8_t* const> parity,
              std::span<const uint32_t> parity_indices,
              uint32_t length);

  static uint8_t GfMul(uint8_t a, uint8_t b);
  // 0 when a or b is 0.
  static uint8_t GfDiv(uint8_t a, uint8_t b);

  // Inverts the n x n matrix `a` (row-major, destroyed) into `result` by
  // Gauss-Jordan elimination with row exchanges, so that a zero on the
  // diagonal only fails a singular matrix. False when `a` is singular.
  static bool Inverse(uint8_t* a, uint8_t* result, int n);

 private:
  void SetupMatrixF();
  // destination[n] ^= c * source[n].
  void Caculate(uint8_t* destination,
                const uint8_t* source,
                uint8_t c,
                uint32_t length) const;
  // Each missing data block j = sum over t of inverse[j][t] * source t.
  void Recover(const uint8_t* const* sources,
               std::span<uint8_t* const> data,
               std::span<const int> missing,
               uint32_t length) const;

  const bool encode_only_;
  const GfRegion region_;
  int k_ = 0;
  int m_ = 0;
  bool cauchy_ = false;
  // m rows of k bytes, in storage for the largest code.
  std::vector<uint8_t> f_;
  // k x k each; empty for an encode-only code.
  std::vector<uint8_t> decode_;
  std::vector<uint8_t> inverse_;
};

}  // namespace vexa

#endif  // VEXA_FEC_RS_FEC_H_
