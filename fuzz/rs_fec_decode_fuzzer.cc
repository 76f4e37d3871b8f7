// The erasure decoder on block indices as packet headers may carry them.
//
// Input: k, m, matrix kind, the count of data and of parity indices, then
// the indices (one byte each, so repeats, disorder and values past k or m
// all occur), then the block length (two bytes). The code word comes from a
// fixed seed. Decode either refuses and leaves every missing block as it
// was, or rebuilds exactly the encoded data.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/logging.h"
#include "vexa/fec/rs_fec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 7)
    return 0;
  const int k = 1 + in[0] % 24;
  const int m = in[1] % 24;
  const bool cauchy = (in[2] & 1) == 0;
  const size_t data_count = in[3] % 32;
  const size_t parity_count = in[4] % 32;
  if (size < 5 + data_count + parity_count + 2)
    return 0;
  const uint8_t* p = in + 5;
  std::vector<uint32_t> data_indices(p, p + data_count);
  p += data_count;
  std::vector<uint32_t> parity_indices(p, p + parity_count);
  p += parity_count;
  const uint32_t length = (uint32_t{p[0]} << 8 | p[1]) % 2100;
  const size_t buffer = 2100;

  vexa::RsFec fec(false);
  CHECK(fec.UpdateParams(static_cast<uint8_t>(k), static_cast<uint8_t>(m),
                         cauchy));
  std::mt19937 rng(static_cast<uint32_t>(k * 31 + m));
  std::vector<std::vector<uint8_t>> original(k, std::vector<uint8_t>(buffer));
  for (auto& block : original) {
    for (auto& b : block)
      b = static_cast<uint8_t>(rng());
  }
  std::vector<std::vector<uint8_t>> parity(m, std::vector<uint8_t>(buffer));
  std::vector<const uint8_t*> in_ptrs;
  std::vector<uint8_t*> parity_ptrs;
  for (auto& block : original)
    in_ptrs.push_back(block.data());
  for (auto& block : parity)
    parity_ptrs.push_back(block.data());
  const uint32_t encode_length = length > 2048 ? 2048 : length;
  CHECK(fec.Encode(in_ptrs, parity_ptrs, encode_length));

  // Blocks not named as received are junk the decoder must fill or leave.
  std::vector<std::vector<uint8_t>> data = original;
  std::vector<bool> named(k, false);
  for (uint32_t j : data_indices) {
    if (j < static_cast<uint32_t>(k))
      named[j] = true;
  }
  for (int j = 0; j < k; ++j) {
    if (!named[j])
      std::fill(data[j].begin(), data[j].end(), 0xa5);
  }
  const auto before = data;
  std::vector<uint8_t*> data_ptrs;
  for (auto& block : data)
    data_ptrs.push_back(block.data());
  std::vector<const uint8_t*> parity_in(parity_ptrs.begin(),
                                        parity_ptrs.end());
  if (fec.Decode(data_ptrs, data_indices, parity_in, parity_indices,
                 length)) {
    CHECK_LE(length, 2048u);
    for (int j = 0; j < k; ++j) {
      CHECK(std::equal(data[j].begin(), data[j].begin() + length,
                       original[j].begin()));
    }
  } else {
    CHECK(data == before);
  }
  return 0;
}
