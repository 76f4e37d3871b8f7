/*
 * Exercises RsFec from its field arithmetic up to full encode and decode rounds. The helpers make
 * repeatable random blocks, encode them, and drop chosen blocks before decoding. The codes are
 * checked against libjerasure when that is available, against a plain XOR, and over every loss
 * pattern of several small codes. The refusal tests fill output buffers with a known byte first,
 * so that any write by a refused call shows up.
 */
#include "vexa/fec/rs_fec.h"

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#if defined(VEXA_HAVE_JERASURE)
#include <jerasure.h>
#include <jerasure/cauchy.h>
#endif

namespace vexa {
namespace rs_fec_test {
namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

// The seed fixes the content, so a failure can be reproduced by running the test again.
Blocks RandomBlocks(int count, size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  Blocks blocks(count, std::vector<uint8_t>(length));
  for (auto& block : blocks) {
    for (auto& b : block)
      b = static_cast<uint8_t>(rng());
  }
  return blocks;
}

// The pointers refer to the blocks' own storage and hold only while `blocks` lives and no block is
// resized.
std::vector<const uint8_t*> ConstPointers(const Blocks& blocks) {
  std::vector<const uint8_t*> p;
  for (const auto& block : blocks)
    p.push_back(block.data());
  return p;
}

std::vector<uint8_t*> Pointers(Blocks& blocks) {
  std::vector<uint8_t*> p;
  for (auto& block : blocks)
    p.push_back(block.data());
  return p;
}

Blocks EncodeOrDie(const RsFec& fec, const Blocks& data, size_t length) {
  Blocks parity(fec.m(), std::vector<uint8_t>(length));
  auto in = ConstPointers(data);
  auto out = Pointers(parity);
  EXPECT_TRUE(fec.Encode(in, out, static_cast<uint32_t>(length)));
  return parity;
}

// Loses the blocks in `lost` (0..k-1 data, k..k+m-1 parity), whose buffers
// are filled with junk, and decodes. Returns the decode result; `data`
// holds the data blocks afterwards.
bool DecodeWithout(RsFec& fec,
                   const std::vector<int>& lost,
                   Blocks& data,
                   const Blocks& parity) {
  const int k = fec.k();
  std::vector<bool> gone(k + fec.m(), false);
  for (int b : lost)
    gone[b] = true;
  // Walking b upwards yields both lists in the strictly ascending order that Decode demands. With
  // k = 4, m = 2 and blocks 1 and 4 lost, the data indices are {0, 2, 3} and the parity indices
  // {1}.
  std::vector<uint32_t> data_indices, parity_indices;
  for (int b = 0; b < k + fec.m(); ++b) {
    if (gone[b]) {
      if (b < k)
        std::fill(data[b].begin(), data[b].end(), 0xa5);
    } else if (b < k) {
      data_indices.push_back(b);
    } else {
      parity_indices.push_back(b - k);
    }
  }
  auto d = Pointers(data);
  auto p = ConstPointers(parity);
  return fec.Decode(d, data_indices, p, parity_indices,
                    static_cast<uint32_t>(data.empty() ? 0 : data[0].size()));
}

TEST(RsFecTest, FieldArithmetic) {
  EXPECT_EQ(RsFec::GfMul(2, 0x80), 0x1d);
  EXPECT_EQ(RsFec::GfDiv(5, 0), 0);
  EXPECT_EQ(RsFec::GfDiv(0, 5), 0);
  EXPECT_EQ(RsFec::GfMul(0, 7), 0);
  // Division undoes multiplication, and 2 generates the whole group.
  std::vector<bool> seen(256, false);
  // The loop visits 2^0 to 2^254. If they are all different, and none can be zero without
  // repeating at the next step, they cover the 255 non-zero elements, and one more doubling must
  // come back to 1.
  uint8_t power = 1;
  for (int i = 0; i < 255; ++i) {
    EXPECT_FALSE(seen[power]) << i;
    seen[power] = true;
    power = RsFec::GfMul(power, 2);
  }
  EXPECT_EQ(power, 1);
  for (int a = 0; a < 256; ++a) {
    // b starts at 1 because division by zero gives 0 and cannot undo a product.
    for (int b = 1; b < 256; ++b) {
      uint8_t product = RsFec::GfMul(static_cast<uint8_t>(a),
                                     static_cast<uint8_t>(b));
      ASSERT_EQ(RsFec::GfDiv(product, static_cast<uint8_t>(b)), a)
          << a << " " << b;
    }
  }
}

TEST(RsFecTest, UpdateParamsLimits) {
  struct Case {
    uint8_t k, m;
    bool ok;
  };
  const Case kCases[] = {{0, 2, false},   {201, 2, false}, {2, 201, false},
                         {200, 200, true}, {1, 0, true},    {4, 2, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << int{c.k} << "/" << int{c.m});
    RsFec fec(false);
    // A valid 3/1 power code is set first, so that a refused call can be seen to keep the old
    // values. The kind starts as false, which is why cauchy() must equal c.ok afterwards.
    ASSERT_TRUE(fec.UpdateParams(3, 1, false));
    EXPECT_EQ(fec.UpdateParams(c.k, c.m, true), c.ok);
    EXPECT_EQ(fec.k(), c.ok ? c.k : 3);
    EXPECT_EQ(fec.m(), c.ok ? c.m : 1);
    EXPECT_EQ(fec.cauchy(), c.ok);
  }
  // A code never set has no values to confirm.
  RsFec fresh(true);
  // These arguments equal the initial fields, so the call is refused only because the range is
  // checked before the comparison with the current values.
  EXPECT_FALSE(fresh.UpdateParams(0, 0, false));
  // The same values again keep the matrix; a change of kind rebuilds it.
  RsFec fec(true);
  ASSERT_TRUE(fec.UpdateParams(4, 3, false));
  EXPECT_TRUE(fec.UpdateParams(4, 3, false));
  // Row 2, column 3 of the power matrix is 4^2. In the Cauchy matrix below, the column's point is
  // m + j = 3 + 3 = 6, so the entry is 1 / (2 XOR 6) = 1 / 4.
  EXPECT_EQ(fec.Coefficient(2, 3), RsFec::GfMul(4, 4));
  ASSERT_TRUE(fec.UpdateParams(4, 3, true));
  EXPECT_EQ(fec.Coefficient(2, 3), RsFec::GfDiv(1, 2 ^ 6));
}

TEST(RsFecTest, CauchyParityMatchesJerasure) {
#if !defined(VEXA_HAVE_JERASURE)
  GTEST_SKIP() << "libjerasure-dev not installed";
#else
  struct Case {
    int k, m;
    size_t length;
  };
  // The lengths are all multiples of 8, since jerasure works on whole machine words. 200/56
  // reaches k + m = 256, the largest sum for which the Cauchy points do not wrap.
  const Case kCases[] = {{1, 1, 16},  {4, 2, 1200},  {10, 4, 1200},
                         {20, 2, 8},  {50, 4, 2048}, {10, 6, 1000},
                         {200, 56, 64}, {100, 100, 40}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.k << "/" << c.m << " " << c.length);
    RsFec fec(true);
    ASSERT_TRUE(fec.UpdateParams(c.k, c.m, true));
    Blocks data = RandomBlocks(c.k, c.length, c.k * 131 + c.m);
    Blocks parity = EncodeOrDie(fec, data, c.length);

    // The matrix comes back as k * m ints in row-major order, allocated with malloc and released
    // by the caller. Comparing the coefficients first separates a matrix mismatch from an error in
    // the block arithmetic.
    int* matrix = cauchy_original_coding_matrix(c.k, c.m, 8);
    ASSERT_NE(matrix, nullptr);
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.k; ++j)
        ASSERT_EQ(fec.Coefficient(i, j), matrix[i * c.k + j]) << i << "," << j;
    }
    Blocks want(c.m, std::vector<uint8_t>(c.length));
    std::vector<char*> d, p;
    for (auto& block : data)
      d.push_back(reinterpret_cast<char*>(block.data()));
    for (auto& block : want)
      p.push_back(reinterpret_cast<char*>(block.data()));
    jerasure_matrix_encode(c.k, c.m, 8, matrix, d.data(), p.data(),
                           static_cast<int>(c.length));
    free(matrix);
    EXPECT_EQ(parity, want);
  }
#endif
}

TEST(RsFecTest, SinglePowerParityIsTheXor) {
  // Row 0 of the power matrix is all ones, so with m = 1 each data block is added once, and
  // addition in this field is XOR. The length 333 is odd, so it is no multiple of a vector width.
  RsFec fec(true);
  ASSERT_TRUE(fec.UpdateParams(7, 1, false));
  Blocks data = RandomBlocks(7, 333, 3);
  Blocks parity = EncodeOrDie(fec, data, 333);
  std::vector<uint8_t> x(333, 0);
  for (const auto& block : data) {
    for (size_t n = 0; n < x.size(); ++n)
      x[n] ^= block[n];
  }
  EXPECT_EQ(parity[0], x);
}

// Every way to lose m of the k + m blocks: the data comes back exactly or,
// for the power matrix on a singular pattern only, Decode refuses and writes
// nothing. Row exchanges in the inversion keep the failures to the singular
// patterns (without them the power code at 10/6 fails 274 of 8,008).
TEST(RsFecTest, EveryErasurePatternOfSmallCodes) {
  struct Case {
    int k, m;
    bool cauchy;
    int patterns, failures;
  };
  // The pattern count is the number of ways to choose m of k + m blocks, for example 15 for 2 of 6
  // and 8,008 for 6 of 16. The failure counts are exact, so both a lost and a gained pattern fail
  // the test. 3/5 covers more parity than data, where all data blocks can be missing at once.
  const Case kCases[] = {{4, 2, true, 15, 0},       {4, 2, false, 15, 0},
                         {10, 4, true, 1001, 0},    {10, 4, false, 1001, 12},
                         {10, 6, true, 8008, 0},    {10, 6, false, 8008, 86},
                         {3, 5, true, 56, 0}};
  constexpr size_t kLength = 24;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.k << "/" << c.m
                                    << (c.cauchy ? " cauchy" : " power"));
    RsFec fec(false);
    ASSERT_TRUE(fec.UpdateParams(c.k, c.m, c.cauchy));
    const Blocks original = RandomBlocks(c.k, kLength, 11);
    const Blocks parity = EncodeOrDie(fec, original, kLength);
    int patterns = 0, failures = 0;
    std::vector<int> lost(c.m);
    for (int i = 0; i < c.m; ++i)
      lost[i] = i;
    for (;;) {
      ++patterns;
      Blocks data = original;
      // Exactly k blocks survive each pattern, so Decode has no spare parity to fall back on.
      if (DecodeWithout(fec, lost, data, parity)) {
        ASSERT_EQ(data, original);
      } else {
        ++failures;
        for (int b : lost) {
          if (b < c.k) {
            ASSERT_EQ(data[b], std::vector<uint8_t>(kLength, 0xa5));
          }
        }
      }
      // Next combination in lexicographic order.
      int i = c.m - 1;
      // Position i can go no higher than k + i. With k = 4 and m = 2, {1, 5} has its last entry at
      // the limit, so the first is raised and the rest follow it: {2, 3}. After {4, 5} no position
      // can move and the loop ends.
      while (i >= 0 && lost[i] == c.k + i)
        --i;
      if (i < 0)
        break;
      ++lost[i];
      for (int t = i + 1; t < c.m; ++t)
        lost[t] = lost[t - 1] + 1;
    }
    EXPECT_EQ(patterns, c.patterns);
    EXPECT_EQ(failures, c.failures);
  }
}

TEST(RsFecTest, InverseExchangesRowsOnAZeroPivot) {
  // [[0 1 0] [1 0 0] [0 0 3]] is invertible but starts with a zero pivot.
  uint8_t a[9] = {0, 1, 0, 1, 0, 0, 0, 0, 3};
  uint8_t b[9];
  ASSERT_TRUE(RsFec::Inverse(a, b, 3));
  // The upper left 2 x 2 part only swaps two rows and is its own inverse, while the lone 3 turns
  // into 1 / 3.
  const uint8_t want[9] = {0, 1, 0, 1, 0, 0, 0, 0, RsFec::GfDiv(1, 3)};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 9), std::vector<uint8_t>(want, want + 9));
  // The first row is twice the second, so clearing column 0 leaves the second row all zero and no
  // pivot for column 1.
  uint8_t singular[4] = {2, 4, 1, 2};
  EXPECT_FALSE(RsFec::Inverse(singular, b, 2));
}

TEST(RsFecTest, EncodeRefusesBadInputAndWritesNothing) {
  // The buffers are one byte longer than the limit, so the case with length 2049 still names valid
  // memory.
  constexpr size_t kLength = 2049;
  Blocks data = RandomBlocks(3, kLength, 5);
  Blocks parity(2, std::vector<uint8_t>(kLength, 0x5a));
  struct Case {
    const char* name;
    int k;  // 0: no UpdateParams
    uint32_t length;
    int null_data, null_parity;  // index to null out, or -1
    size_t data_count, parity_count;
  };
  const Case kCases[] = {
      {"length above 2048", 3, 2049, -1, -1, 3, 2},
      {"no params", 0, 100, -1, -1, 3, 2},
      {"null data", 3, 100, 2, -1, 3, 2},
      {"null parity", 3, 100, -1, 1, 3, 2},
      {"short data span", 3, 100, -1, -1, 2, 2},
      {"short parity span", 3, 100, -1, -1, 3, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RsFec fec(true);
    if (c.k) {
      ASSERT_TRUE(fec.UpdateParams(c.k, 2, true));
    }
    auto in = ConstPointers(data);
    auto out = Pointers(parity);
    if (c.null_data >= 0)
      in[c.null_data] = nullptr;
    if (c.null_parity >= 0)
      out[c.null_parity] = nullptr;
    EXPECT_FALSE(fec.Encode(std::span(in).first(c.data_count),
                            std::span(out).first(c.parity_count), c.length));
    // One parity buffer serves all the cases, so the whole of it is compared after each, including
    // the bytes past c.length.
    for (const auto& block : parity)
      ASSERT_EQ(block, std::vector<uint8_t>(kLength, 0x5a));
  }
}

// Decode's indices come off the network: each bad input gives false and
// leaves the missing blocks' buffers untouched.
TEST(RsFecTest, DecodeRefusesBadInputAndWritesNothing) {
  constexpr int kK = 4, kM = 2;
  constexpr uint32_t kLength = 64;
  struct Case {
    const char* name;
    std::vector<uint32_t> data_indices, parity_indices;
    uint32_t length = kLength;
    int null_data = -1, null_parity = -1;
    size_t data_count = kK, parity_count = kM;
    bool encode_only = false;
  };
  // Each row breaks one rule and leaves the rest at their defaults. In "data repeated" the four
  // indices do reach k, so only the strict order refuses them. In "parity repeated" one parity
  // block would be enough, yet the whole list is checked.
  const Case kCases[] = {
      {"data not ascending", {2, 0}, {0, 1}},
      {"data repeated", {0, 0}, {0, 1}},
      {"data index >= k", {0, 4}, {0, 1}},
      {"parity not ascending", {0, 1}, {1, 0}},
      {"parity repeated", {0, 1, 2}, {1, 1}},
      {"parity index >= m", {0, 1}, {0, 2}},
      {"fewer than k blocks", {0, 1}, {1}},
      {"length above 2048", {0, 1}, {0, 1}, 2049},
      {"null missing buffer", {0, 1}, {0, 1}, kLength, 3},
      {"null received data", {0, 1}, {0, 1}, kLength, 0},
      {"null received parity", {0, 1}, {0, 1}, kLength, -1, 1},
      {"short data span", {0, 1}, {0, 1}, kLength, -1, -1, 3},
      {"short parity span", {0, 1}, {0, 1}, kLength, -1, -1, kK, 1},
      {"encode-only code", {0, 1}, {0, 1}, kLength, -1, -1, kK, kM, true},
  };
  // Blocks one byte longer than the limit, so that the length case reads
  // only valid memory.
  constexpr size_t kBuffer = RsFec::kMaxBlockLength + 1;
  const Blocks original = RandomBlocks(kK, kBuffer, 9);
  RsFec encoder(true);
  ASSERT_TRUE(encoder.UpdateParams(kK, kM, true));
  Blocks parity(kM, std::vector<uint8_t>(kBuffer));
  {
    auto in = ConstPointers(original);
    auto out = Pointers(parity);
    // Encoding stops at the limit because a length of kBuffer would be refused. The last byte of
    // each parity block stays zero.
    ASSERT_TRUE(encoder.Encode(in, out, RsFec::kMaxBlockLength));
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RsFec fec(c.encode_only);
    ASSERT_TRUE(fec.UpdateParams(kK, kM, true));
    Blocks data = original;
    std::fill(data[2].begin(), data[2].end(), 0xa5);
    std::fill(data[3].begin(), data[3].end(), 0xa5);
    const Blocks before = data;
    auto d = Pointers(data);
    auto p = ConstPointers(parity);
    // Only the pointer is nulled. The block stays in `data`, so the comparison after the call
    // still covers it.
    if (c.null_data >= 0)
      d[c.null_data] = nullptr;
    if (c.null_parity >= 0)
      p[c.null_parity] = nullptr;
    EXPECT_FALSE(fec.Decode(std::span(d).first(c.data_count),
                            c.data_indices,
                            std::span(p).first(c.parity_count),
                            c.parity_indices, c.length));
    EXPECT_EQ(data, before);
  }
  // The same shape with good indices decodes.
  RsFec fec(false);
  ASSERT_TRUE(fec.UpdateParams(kK, kM, true));
  Blocks data = original;
  std::fill(data[2].begin(), data[2].end(), 0xa5);
  std::fill(data[3].begin(), data[3].end(), 0xa5);
  auto d = Pointers(data);
  auto p = ConstPointers(parity);
  const uint32_t data_indices[] = {0, 1};
  const uint32_t parity_indices[] = {0, 1};
  EXPECT_TRUE(fec.Decode(d, data_indices, p, parity_indices,
                         RsFec::kMaxBlockLength));
  for (int j = 0; j < kK; ++j) {
    // Byte 2,049 lies outside the decoded length and still holds junk in blocks 2 and 3, so the
    // comparison stops before it.
    EXPECT_TRUE(std::equal(original[j].begin(),
                           original[j].begin() + RsFec::kMaxBlockLength,
                           data[j].begin()))
        << j;
  }
}

}  // namespace
}  // namespace rs_fec_test
}  // namespace vexa
