/*
 * Turns a group of equal-length data blocks into parity and rebuilds lost data blocks by solving a
 * linear system over GF(2^8). UpdateParams must succeed first: it fixes k, m and the matrix kind
 * and fills f_, which Encode and Decode both read. Encode multiplies f_ by the data. Decode builds
 * a k x k matrix in decode_ from the blocks that arrived, has Inverse turn it into inverse_, and
 * lets Recover multiply the rows of the missing blocks by the sources. Both check their arguments
 * before the first write to a caller's buffer.
 */
#include "vexa/fec/rs_fec.h"

#include <string.h>

#include <utility>

#include "vexa/fec/gf256.h"

namespace vexa {

namespace {

constexpr size_t kMatrixBytes =
    RsFec::kMaxDataBlocks * RsFec::kMaxDataBlocks;

// True when `indices` is strictly ascending and below `limit`.
bool AscendingBelow(std::span<const uint32_t> indices, int limit) {
  // An empty list passes. Strict ascent also rules out duplicates, so a list that passes has at
  // most `limit` entries.
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= static_cast<uint32_t>(limit))
      return false;
    if (i > 0 && indices[i] <= indices[i - 1])
      return false;
  }
  return true;
}

}  // namespace

RsFec::RsFec(bool encode_only)
    : encode_only_(encode_only),
      f_(RsFec::kMaxParityBlocks * RsFec::kMaxDataBlocks) {
  if (!encode_only_) {
    decode_.resize(kMatrixBytes);
    inverse_.resize(kMatrixBytes);
  }
}

RsFec::~RsFec() = default;

bool RsFec::UpdateParams(uint8_t k, uint8_t m, bool cauchy) {
  // The range comes first, so that a code never set reports no success.
  if (k == 0 || k > kMaxDataBlocks || m > kMaxParityBlocks)
    return false;
  if (k == k_ && m == m_ && cauchy == cauchy_)
    return true;
  // SetupMatrixF reads these three fields, so they are set before it runs. k_ starts at 0, which
  // the range check refuses, so the first accepted call always builds the matrix.
  k_ = k;
  m_ = m;
  cauchy_ = cauchy;
  SetupMatrixF();
  return true;
}

// Rows are packed k_ bytes apart, not kMaxDataBlocks, so every reader of f_ has to index with the
// same k_. With k = 4 and m = 2, the Cauchy entry F[1][3] is 1 / (1 XOR 5) = 1 / 4.
void RsFec::SetupMatrixF() {
  for (int i = 0; i < m_; ++i) {
    uint8_t* row = &f_[i * k_];
    for (int j = 0; j < k_; ++j) {
      if (cauchy_) {
        // Points wrap modulo 256 past k + m = 256; a zero denominator then
        // gives 0, the same on both sides.
        uint8_t x = static_cast<uint8_t>(i);
        uint8_t y = static_cast<uint8_t>(m_ + j);
        row[j] = GfDiv(1, x ^ y);
      } else {
        // Each row is the one above times j + 1, so rows must be filled from the top. Column 3
        // runs 1, 4, 16.
        row[j] = i == 0 ? 1 : GfMul(f_[(i - 1) * k_ + j],
                                    static_cast<uint8_t>(j + 1));
      }
    }
  }
}

bool RsFec::Encode(std::span<const uint8_t* const> data,
                   std::span<uint8_t* const> parity,
                   uint32_t length) const {
  if (k_ == 0 || length > kMaxBlockLength ||
      data.size() != static_cast<size_t>(k_) ||
      parity.size() != static_cast<size_t>(m_)) {
    return false;
  }
  for (const uint8_t* block : data) {
    if (!block)
      return false;
  }
  for (uint8_t* block : parity) {
    if (!block)
      return false;
  }
  for (int i = 0; i < m_; ++i) {
    // Caculate adds into its destination, so the block has to start at zero.
    memset(parity[i], 0, length);
    for (int j = 0; j < k_; ++j)
      Caculate(parity[i], data[j], Coefficient(i, j), length);
  }
  return true;
}

bool RsFec::Decode(std::span<uint8_t* const> data,
                   std::span<const uint32_t> data_indices,
                   std::span<const uint8_t* const> parity,
                   std::span<const uint32_t> parity_indices,
                   uint32_t length) {
  if (encode_only_ || k_ == 0 || length > kMaxBlockLength ||
      data.size() != static_cast<size_t>(k_) ||
      parity.size() != static_cast<size_t>(m_) ||
      data_indices.size() + parity_indices.size() <
          static_cast<size_t>(k_) ||
      !AscendingBelow(data_indices, k_) ||
      !AscendingBelow(parity_indices, m_)) {
    return false;
  }
  for (uint8_t* block : data) {
    if (!block)
      return false;
  }
  for (uint32_t p : parity_indices) {
    if (!parity[p])
      return false;
  }

  // Row j of D is e_j for a received data block, else the row of F of the
  // next received parity block, which becomes source j.
  const uint8_t* sources[kMaxDataBlocks];
  int missing[kMaxDataBlocks];
  int missing_count = 0;
  // The matrix of an earlier call, which Inverse overwrote, is still here, and a received row
  // below sets just its single 1.
  memset(decode_.data(), 0, static_cast<size_t>(k_) * k_);
  size_t next_data = 0;
  size_t next_parity = 0;
  for (int j = 0; j < k_; ++j) {
    uint8_t* row = &decode_[j * k_];
    if (next_data < data_indices.size() &&
        data_indices[next_data] == static_cast<uint32_t>(j)) {
      row[j] = 1;
      sources[j] = data[j];
      ++next_data;
    } else {
      // This stays in range: the data indices are distinct and below k, so k minus their count are
      // missing, and the check above ensured at least that many parity indices. With k = 4, data
      // {0, 2} and parity {0, 1}, row 1 takes parity 0 and row 3 takes parity 1. Surplus parity is
      // ignored.
      uint32_t p = parity_indices[next_parity++];
      memcpy(row, &f_[p * k_], k_);
      sources[j] = parity[p];
      missing[missing_count++] = j;
    }
  }
  if (missing_count == 0)
    return true;
  // Inversion comes before Recover clears any buffer, so a singular pattern leaves the data
  // untouched.
  if (!Inverse(decode_.data(), inverse_.data(), k_))
    return false;

  Recover(sources, data, std::span<const int>(missing, missing_count),
          length);
  return true;
}

void RsFec::Caculate(uint8_t* destination,
                     const uint8_t* source,
                     uint8_t c,
                     uint32_t length) const {
  if (c != 0)
    region_.MulAdd(c, source, destination, length);
}

void RsFec::Recover(const uint8_t* const* sources,
                    std::span<uint8_t* const> data,
                    std::span<const int> missing,
                    uint32_t length) const {
  for (int j : missing) {
    const uint8_t* row = &inverse_[j * k_];
    memset(data[j], 0, length);
    for (int t = 0; t < k_; ++t)
      Caculate(data[j], sources[t], row[t], length);
  }
}

// static
uint8_t RsFec::GfMul(uint8_t a, uint8_t b) {
  return Gf256Mul(a, b);
}

// static
uint8_t RsFec::GfDiv(uint8_t a, uint8_t b) {
  return Gf256Div(a, b);
}

// static
bool RsFec::Inverse(uint8_t* a, uint8_t* result, int n) {
  const auto& mul = GetGf256Tables().mul;
  memset(result, 0, static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    result[i * n + i] = 1;
  for (int c = 0; c < n; ++c) {
    // A zero pivot is exchanged with a row below that has a non-zero entry
    // in this column; over a field any non-zero entry will do.
    int pivot = c;
    while (pivot < n && a[pivot * n + c] == 0)
      ++pivot;
    if (pivot == n)
      return false;
    if (pivot != c) {
      for (int t = 0; t < n; ++t) {
        std::swap(a[pivot * n + t], a[c * n + t]);
        std::swap(result[pivot * n + t], result[c * n + t]);
      }
    }
    uint8_t* a_c = &a[c * n];
    uint8_t* r_c = &result[c * n];
    // The pivot is read before the loop below turns it into 1. The search above made it non-zero,
    // so the division yields a true inverse.
    const uint8_t* scale = mul[GfDiv(1, a_c[c])];
    for (int t = 0; t < n; ++t) {
      a_c[t] = scale[a_c[t]];
      r_c[t] = scale[r_c[t]];
    }
    for (int r = 0; r < n; ++r) {
      // The factor is saved first because the loop below zeroes this entry: subtraction is XOR
      // here, and f XOR f * 1 = 0.
      uint8_t f = a[r * n + c];
      if (r == c || f == 0)
        continue;
      const uint8_t* row = mul[f];
      uint8_t* a_r = &a[r * n];
      uint8_t* r_r = &result[r * n];
      for (int t = 0; t < n; ++t) {
        a_r[t] ^= row[a_c[t]];
        r_r[t] ^= row[r_c[t]];
      }
    }
  }
  return true;
}

}  // namespace vexa
