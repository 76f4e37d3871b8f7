/*
 * Checks the Reed-Solomon codec by encoding random source blocks into parity, dropping some blocks
 * and rebuilding the group from the rest. Blocks lie kRsBlockSize apart in one buffer, of which
 * only the first `length` bytes take part. Sources are numbered 0 to k - 1 and parities from k up,
 * and a FECHeader per block tells the decoder which one it has. Where Jerasure is available, the
 * matrix and the parity are also compared with that library. The last test pins the bytes of a
 * frame on the wire.
 */
#include "vexa/audio/sonq/rs_codec.h"

#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "gtest/gtest.h"

#if defined(VEXA_HAVE_JERASURE)
#include <jerasure.h>
#include <jerasure/cauchy.h>
#endif

namespace zymavel {
namespace rs_codec_test {
namespace {

using Bytes = std::vector<uint8_t>;

// `count` blocks of 2,048 bytes, the first `length` random.
Bytes RandomBlocks(int count, int length, uint32_t seed) {
  Bytes b(static_cast<size_t>(count) * kRsBlockSize, 0);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    for (int n = 0; n < length; ++n)
      b[i * kRsBlockSize + n] = static_cast<uint8_t>(rng());
  }
  return b;
}

FECHeader Header(int length, int index, int k, int m) {
  FECHeader h;
  h.length = static_cast<uint16_t>(length);
  h.block_index = static_cast<uint8_t>(index);
  h.k = static_cast<uint8_t>(k);
  h.m = static_cast<uint8_t>(m);
  // CheckRSParameters accepts frame type 1 and refuses 2, so headers built here pass unless a test
  // spoils another field.
  h.frame_type = 1;
  return h;
}

TEST(RsCodecTest, ParityMatchesJerasure) {
#if !defined(VEXA_HAVE_JERASURE)
  GTEST_SKIP() << "libjerasure-dev not installed";
#else
  struct Case {
    int k, m, length;
  };
  const Case kCases[] = {{1, 1, 16}, {4, 1, 200}, {4, 4, 200},
                         {10, 9, 2035}, {10, 20, 300}, {3, 2, 7}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.k << ":" << c.m << " " << c.length);
    const Bytes source = RandomBlocks(c.k, c.length, c.k * 31 + c.m);
    // Filled with 0xEE so that a write past `length` shows up in the check at the end of the loop.
    Bytes parity(static_cast<size_t>(c.m) * kRsBlockSize, 0xEE);
    CRSEncoder encoder;
    ASSERT_EQ(encoder.enRSEncodeProcess(source.data(), parity.data(), c.k,
                                        c.m, c.length),
              kRsOk);
    // One row per parity and one column per source, over 8-bit symbols. The library allocates the
    // matrix with malloc, hence the free() below.
    int* matrix = cauchy_original_coding_matrix(c.k, c.m, 8);
    ASSERT_NE(matrix, nullptr);
    // Coefficients are compared before the parity, so a wrong matrix is reported as such and not
    // as a puzzling difference in bytes.
    for (int i = 0; i < c.m; ++i) {
      for (int j = 0; j < c.k; ++j)
        ASSERT_EQ(encoder.Cauchy(i, j), matrix[i * c.k + j]);
    }
    // These blocks are packed to `length` bytes, unlike the codec's parity blocks, which start
    // kRsBlockSize apart.
    std::vector<Bytes> want(c.m, Bytes(c.length));
    std::vector<char*> d, p;
    // Jerasure takes non-const char pointers, so it gets a copy and the source stays const.
    Bytes copy = source;
    for (int j = 0; j < c.k; ++j)
      d.push_back(reinterpret_cast<char*>(copy.data() + j * kRsBlockSize));
    for (auto& block : want)
      p.push_back(reinterpret_cast<char*>(block.data()));
    jerasure_matrix_encode(c.k, c.m, 8, matrix, d.data(), p.data(),
                           c.length);
    free(matrix);
    for (int i = 0; i < c.m; ++i) {
      EXPECT_EQ(Bytes(parity.begin() + i * kRsBlockSize,
                      parity.begin() + i * kRsBlockSize + c.length),
                want[i]);
      // Only the first L bytes are written.
      EXPECT_EQ(parity[i * kRsBlockSize + c.length], 0xEE);
    }
  }
#endif
}

// Parity of a single source is that source times one coefficient, so the two are equal only if the
// coefficient is 1. The encoder test for packet sizes relies on this too.
TEST(RsCodecTest, SingleSourceParityIsTheSource) {
  const Bytes source = RandomBlocks(1, 100, 5);
  Bytes parity(kRsBlockSize);
  CRSEncoder encoder;
  ASSERT_EQ(encoder.enRSEncodeProcess(source.data(), parity.data(), 1, 1, 100),
            kRsOk);
  EXPECT_EQ(memcmp(source.data(), parity.data(), 100), 0);
}

TEST(RsCodecTest, EncoderRefusesBadArguments) {
  // Each call below spoils one argument and keeps the rest valid: a null source, 11 sources, 21
  // parities, then one byte more than a block holds.
  Bytes a(kRsBlockSize * 20);
  CRSEncoder e;
  EXPECT_EQ(e.enRSEncodeProcess(nullptr, a.data(), 1, 1, 1),
            kRsErrEncodeArguments);
  EXPECT_EQ(e.enRSEncodeProcess(a.data(), a.data(), 11, 1, 1),
            kRsErrEncodeArguments);
  EXPECT_EQ(e.enRSEncodeProcess(a.data(), a.data(), 1, 21, 1),
            kRsErrEncodeArguments);
  EXPECT_EQ(e.enRSEncodeProcess(a.data(), a.data(), 1, 1, 2049),
            kRsErrEncodeArguments);
}

// Rebuilds a group from the blocks whose indexes are in `keep`.
int DecodeKeeping(const Bytes& source, const Bytes& parity, int k, int m,
                  int length, const std::vector<int>& keep, Bytes* out) {
  std::vector<FECHeader> headers;
  Bytes blocks;
  // Headers and blocks are appended together, so header n describes block n whatever the order in
  // `keep`.
  for (int index : keep) {
    headers.push_back(Header(length, index, k, m));
    // With k = 4, index 2 is the third source and index 5 is the second parity, 5 - 4 = 1.
    const uint8_t* b = index < k ? &source[index * kRsBlockSize]
                                 : &parity[(index - k) * kRsBlockSize];
    blocks.insert(blocks.end(), b, b + kRsBlockSize);
  }
  // The decoder writes k pieces of `length` bytes with no gaps, 800 bytes for 4 x 200. The 0xEE
  // filling exposes bytes it fails to write.
  out->assign(static_cast<size_t>(k) * length, 0xEE);
  CRSDecoder decoder;
  return decoder.enRSDecodeProcess(Header(length, k, k, m), headers.data(),
                                   blocks.data(),
                                   static_cast<int>(headers.size()),
                                   out->data());
}

TEST(RsCodecTest, AnyKBlocksRebuildTheGroup) {
  struct Case {
    int k, m, length;
  };
  for (const Case& c : {Case{4, 1, 200}, Case{4, 4, 33}, Case{10, 9, 2035},
                        Case{1, 1, 5}, Case{3, 3, 64}}) {
    SCOPED_TRACE(testing::Message() << c.k << ":" << c.m);
    const Bytes source = RandomBlocks(c.k, c.length, 77 + c.k);
    Bytes parity(static_cast<size_t>(c.m) * kRsBlockSize);
    CRSEncoder encoder;
    ASSERT_EQ(encoder.enRSEncodeProcess(source.data(), parity.data(), c.k,
                                        c.m, c.length),
              kRsOk);
    // Sources cut to `length` and joined, the same packed form that the decoder writes.
    Bytes want;
    for (int j = 0; j < c.k; ++j) {
      want.insert(want.end(), source.begin() + j * kRsBlockSize,
                  source.begin() + j * kRsBlockSize + c.length);
    }
    // Lose the first `lost` sources (up to m), and also each single one.
    std::vector<std::vector<int>> patterns;
    // Losing at most m sources always leaves k blocks to pick. For 4:1, one loss keeps 1, 2, 3 and
    // 4, the last being the parity.
    for (int lost = 0; lost <= std::min(c.k, c.m); ++lost) {
      std::vector<int> keep;
      for (int i = lost; i < c.k + c.m && static_cast<int>(keep.size()) < c.k;
           ++i)
        keep.push_back(i);
      patterns.push_back(keep);
    }
    // Only the first parity stands in here. For k = 4 with source 2 gone, the blocks are 0, 1, 3
    // and 4, so the gap can be at any position.
    for (int gone = 0; gone < c.k; ++gone) {
      std::vector<int> keep;
      for (int i = 0; i <= c.k; ++i) {
        if (i != gone)
          keep.push_back(i);
      }
      patterns.push_back(keep);
    }
    for (const auto& keep : patterns) {
      Bytes out;
      ASSERT_EQ(DecodeKeeping(source, parity, c.k, c.m, c.length, keep, &out),
                kRsOk);
      EXPECT_EQ(out, want);
    }
  }
}

TEST(RsCodecTest, DecoderErrors) {
  const Bytes source = RandomBlocks(4, 50, 1);
  Bytes parity(kRsBlockSize * 2);
  CRSEncoder encoder;
  ASSERT_EQ(
      encoder.enRSEncodeProcess(source.data(), parity.data(), 4, 2, 50), 0);
  Bytes out;
  // Four blocks arrive but only three differ. This has its own status, apart from the one for too
  // few blocks.
  EXPECT_EQ(DecodeKeeping(source, parity, 4, 2, 50, {0, 1, 1, 4}, &out),
            kRsErrDuplicate);
  EXPECT_EQ(DecodeKeeping(source, parity, 4, 2, 50, {0, 1, 4}, &out),
            kRsErrFewBlocks);
  EXPECT_EQ(DecodeKeeping(source, parity, 4, 2, 2036, {0, 1, 2, 4}, &out),
            kRsErrParameters);
  // 10 + 19 blocks pass and 10 + 20 fail, although the encoder accepts 10:20. Frames from
  // FecEncoder stay within the limit because their m counts distinct parities, at most k.
  EXPECT_EQ(CRSDecoder::CheckRSParameters(Header(2035, 5, 10, 19)), kRsOk);
  EXPECT_EQ(CRSDecoder::CheckRSParameters(Header(2036, 5, 10, 1)),
            kRsErrParameters);
  EXPECT_EQ(CRSDecoder::CheckRSParameters(Header(10, 5, 10, 20)),
            kRsErrParameters);
  EXPECT_EQ(CRSDecoder::CheckRSParameters(Header(10, 30, 1, 1)),
            kRsErrParameters);
  // Valid in every field but the frame type, so the refusal can come from nothing else.
  FECHeader bad = Header(10, 1, 1, 1);
  bad.frame_type = 2;
  EXPECT_EQ(CRSDecoder::CheckRSParameters(bad), kRsErrParameters);
}

TEST(RsCodecTest, FrameLayout) {
  const uint8_t parity[3] = {7, 8, 9};
  uint8_t frame[15];
  FECHeader h = Header(3, 5, 4, 2);
  // Two different bytes show that the sequence is written high byte first.
  h.first_sequence = 0xABCD;
  CRSDataGroupSend::vFmtEncodeHeader(h, 1, 3, frame, parity);
  // Type, the letters RS, length 3 in two bytes, index, k, m and sequence make 10 bytes; 3 of
  // parity and the closing CD bring the frame to 15.
  const Bytes want = {1, 'R', 'S', 0, 3, 5, 4, 2, 0xAB, 0xCD, 7, 8, 9,
                      'C', 'D'};
  EXPECT_EQ(Bytes(frame, frame + 15), want);
}

}  // namespace
}  // namespace rs_codec_test
}  // namespace zymavel
