/*
 * Builds parity blocks from source blocks, rebuilds lost sources and writes the frame around a
 * parity block. Encoder and decoder share the matrix set-up in their base class and must arrive at
 * the same m, because the Cauchy elements depend on it. The decoder takes the code's shape from
 * the first block it is given, turns the blocks into k equations and solves them only if a source
 * is absent.
 */
#include "vexa/audio/sonq/rs_codec.h"

#include <string.h>

#include <algorithm>

#include "vexa/fec/gf256.h"
#include "vexa/fec/rs_fec.h"

namespace zymavel {

CRSEngine::CRSEngine() {
  vSetupTables();
}

void CRSEngine::vSetupTables() {
  vexa::GetGf256Tables();
}

uint8_t CRSEngine::lMult(uint8_t a, uint8_t b) {
  return vexa::Gf256Mul(a, b);
}

uint8_t CRSEngine::lDiv(uint8_t a, uint8_t b) {
  return vexa::Gf256Div(a, b);
}

void CRSEngine::vInitialMatrix(int k, int m) {
  if (k == matrix_k_ && m == matrix_m_)
    return;
  k = std::clamp(k, 0, kRsMaxSources);
  m = std::clamp(m, 0, kRsMaxParities);
  for (int i = 0; i < m; ++i) {
    // Since i < m <= m + j, the XOR is never 0 and neither is the divisor. For k = 2 and m = 2 the
    // rows are 1/2, 1/3 and 1/3, 1/2.
    for (int j = 0; j < k; ++j)
      cauchy_[i][j] = lDiv(1, static_cast<uint8_t>((m + j) ^ i));
  }
  matrix_k_ = k;
  matrix_m_ = m;
}

void CRSEngine::vInitialCauchyMatrix(int k, int m) {
  vInitialMatrix(k, m);
  memset(unit_, 0, sizeof(unit_));
  for (int i = 0; i < kRsMaxSources; ++i)
    unit_[i][i] = 1;
}

int CRSEncoder::enRSEncodeProcess(const uint8_t* source,
                                  uint8_t* parity,
                                  int k,
                                  int m,
                                  int length) {
  if (!source || !parity || k < 1 || k > kRsMaxSources || m < 0 ||
      m > kRsMaxParities || length < 0 || length > kRsBlockSize) {
    return kRsErrEncodeArguments;
  }
  vInitialMatrix(k, m);
  const size_t n = static_cast<size_t>(length);
  for (int i = 0; i < m; ++i) {
    uint8_t* out = parity + i * kRsBlockSize;
    // MulAdd adds onto what is there, so the row must start from zero; bytes past n keep their old
    // content.
    memset(out, 0, n);
    for (int j = 0; j < k; ++j)
      region_.MulAdd(cauchy_[i][j], source + j * kRsBlockSize, out, n);
  }
  return kRsOk;
}

int CRSDecoder::CheckRSParameters(const FECHeader& h) {
  // The limit on the sum is tighter than the two separate ones: k = 10 passes with m = 19 but not
  // with m = 20. Source entries go through this check too, so they also need frame_type 1.
  if (h.frame_type != 1 || h.length < 1 || h.length > kRsMaxFrameLength ||
      h.block_index > 29 || h.k < 1 || h.k > kRsMaxSources ||
      h.m > kRsMaxParities || h.k + h.m > 29) {
    return kRsErrParameters;
  }
  return kRsOk;
}

int CRSDecoder::enRSDecodeProcess(const FECHeader& group,
                                  const FECHeader* received,
                                  const uint8_t* blocks,
                                  int count,
                                  uint8_t* output) {
  if (!received || !blocks || !output || CheckRSParameters(group) != kRsOk)
    return kRsErrParameters;
  const int k = std::min<int>(group.k, kRsMaxSources);
  const size_t length = std::min<size_t>(group.length, kRsBlockSize);
  // Rebuilt sources are accumulated into this buffer below, so it must start at zero.
  memset(output, 0, static_cast<size_t>(k) * length);
  bool used[30] = {};
  bool present[kRsMaxSources] = {};
  int taken = 0;
  int code_k = 0;
  int code_m = 0;
  for (int n = 0; n < count && taken < k; ++n) {
    const FECHeader& h = received[n];
    if (CheckRSParameters(h) != kRsOk)
      return kRsErrParameters;
    const int index = std::min<int>(h.block_index, 29);
    if (used[index])
      return kRsErrDuplicate;
    used[index] = true;
    if (taken == 0) {
      code_k = h.k;
      code_m = std::min<int>(h.m, kRsMaxParities);
      vInitialCauchyMatrix(code_k, code_m);
    }
    const uint8_t* data = blocks + static_cast<size_t>(n) * kRsBlockSize;
    uint8_t* row = matrix_ + taken * k;
    // A source block is copied straight to its place and gives a unit row. With k = 2, m = 2 and
    // blocks 0 and 3 received, the rows are 1, 0 and 1/3, 1/2.
    if (index < k) {
      memcpy(output + index * length, data, length);
      present[index] = true;
      memset(row, 0, static_cast<size_t>(k));
      row[index] = 1;
    } else {
      // Cauchy row i over the group's columns; the element formula holds
      // for any row, also one past the first block's m.
      const int i = (index - k) % kRsMaxParities;
      for (int j = 0; j < k; ++j) {
        row[j] = (i < code_m && j < code_k)
                     ? cauchy_[i][j]
                     : lDiv(1, static_cast<uint8_t>((code_m + j) ^ i));
      }
    }
    rows_[taken++] = data;
  }
  // The sources that did arrive are already in output at this point.
  if (taken < k)
    return kRsErrFewBlocks;
  bool all_present = true;
  for (int j = 0; j < k; ++j)
    all_present = all_present && present[j];
  if (all_present)
    return kRsOk;
  if (!vexa::RsFec::Inverse(matrix_, inverse_, k))
    return kRsErrSingular;
  // Row j of the inverse holds the weights that turn the k received blocks back into source j.
  for (int j = 0; j < k; ++j) {
    if (present[j])
      continue;
    uint8_t* out = output + j * length;
    for (int r = 0; r < k; ++r)
      region_.MulAdd(inverse_[j * k + r], rows_[r], out, length);
  }
  return kRsOk;
}

void CRSDataGroupSend::vFmtEncodeHeader(const FECHeader& header,
                                        int flag,
                                        int length,
                                        uint8_t* frame,
                                        const uint8_t* parity) {
  // The frame needs room for length + 12 bytes; the sender's limit of 2,035 gives 2,047, which
  // fits its 2,048-byte slots.
  if (!frame || length < 0 || length > kRsBlockSize)
    return;
  frame[0] = static_cast<uint8_t>(flag);
  frame[1] = 'R';
  frame[2] = 'S';
  // High byte first: a length of 300 is written as 1, 44.
  frame[3] = static_cast<uint8_t>(length >> 8);
  frame[4] = static_cast<uint8_t>(length);
  frame[5] = header.block_index;
  frame[6] = header.k;
  frame[7] = header.m;
  frame[8] = static_cast<uint8_t>(header.first_sequence >> 8);
  frame[9] = static_cast<uint8_t>(header.first_sequence);
  if (parity && length)
    memcpy(frame + 10, parity, static_cast<size_t>(length));
  frame[length + 10] = 'C';
  frame[length + 11] = 'D';
}

}  // namespace zymavel
