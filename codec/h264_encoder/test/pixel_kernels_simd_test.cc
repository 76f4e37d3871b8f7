/*
 * Runs the SIMD kernels of a video encoder next to their portable counterparts on the same input
 * and requires identical results, down to the bit. Helpers take a kernel set, build deterministic
 * input from a linear congruential generator and compare both sets; the tests choose the set and
 * skip when its getter returns null or, for AVX2, when the processor lacks the feature. These
 * checks must come before the first kernel call. Output buffers often start with a marker value
 * and are compared beyond the block, so that missing and stray writes show up too. The last test
 * initialises function tables with given feature flags and compares the pointers they hold.
 */
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/cavlc_levels_sse2.h"
#include "codec/h264_encoder/kernels/deblock_avx2.h"
#include "codec/h264_encoder/kernels/deblock_chroma_sse2.h"
#include "codec/h264_encoder/kernels/deblock_sse2.h"
#include "codec/h264_encoder/kernels/dequant_sse2.h"
#include "codec/h264_encoder/kernels/intra_pred_sse2.h"
#include "codec/h264_encoder/kernels/intra_sads_avx2.h"
#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/intra_vaa_sse2.h"
#include "codec/h264_encoder/kernels/motion_comp_sse2.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/kernels/sample_cost_avx2.h"
#include "codec/h264_encoder/kernels/sample_cost_sse2.h"
#include "codec/h264_encoder/kernels/scan_count.h"
#include "codec/h264_encoder/kernels/transform_avx2.h"
#include "codec/h264_encoder/kernels/transform_sse2.h"
#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/vp/vaa_calculation.h"
#include "codec/h264_encoder/vp/vaa_sad_sse2.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// Indexed by block size and read in step with kHeights below, so both lists must keep the
// enumeration's order: entry 1 is 16x8, entry 4 is 4x4, entry 5 is 8x4 and entry 6 is 4x8. A size
// added to the enumeration without an entry here would silently become 0 wide and 0 high.
constexpr int kWidths[BLOCK_SIZE_ALL] = {16, 16, 8, 8, 4, 8, 4};
constexpr int kHeights[BLOCK_SIZE_ALL] = {16, 8, 16, 8, 4, 4, 8};

// Two planes with room for a block at any offset and its four neighbour
// positions, filled as `kind` says.
struct Planes {
  // 67 = 4 * 16 + 3, so successive rows move three bytes on against a 16-byte boundary and a block
  // of 16 rows meets all 16 alignments. The 40 rows leave room for such a block to start some rows
  // down, plus the rows around it.
  static constexpr int kStride = 64 + 3;  // odd: no row is aligned
  std::vector<uint8_t> a = std::vector<uint8_t>(kStride * 40);
  std::vector<uint8_t> b = std::vector<uint8_t>(kStride * 40);
};

// Contents picked for the ends of the arithmetic as well as its middle: the two full-against-empty
// patterns give a constant difference of -255 or 255, where a sum of absolute differences peaks
// (16 * 16 * 255 = 65280 for the largest block), and kStripes changes the sign from sample to
// sample.
enum class Fill {
  kRandom,
  kZeroAgainstFull,
  kFullAgainstZero,
  kEqual,
  kStripes
};

// Fills both planes from one generator. The seed is taken by value and the random contents depend
// on it alone, so a seed printed by a failing test rebuilds the same planes. With seed 1 the first
// step gives 1103527590, or 0x41C67EA6: under kRandom a[0] becomes 0xC6 = 198 and b[0] becomes
// 0x41 = 65.
void FillPlanes(Fill kind, uint32_t seed, Planes* p) {
  for (size_t i = 0; i < p->a.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on. A
    // modulus that is a power of two leaves the low bits with short periods (the lowest merely
    // alternates), so the bytes are taken from bit 16 upwards.
    seed = seed * 1103515245u + 12345u;
    const uint8_t r = static_cast<uint8_t>(seed >> 16);
    switch (kind) {
      case Fill::kRandom:
        p->a[i] = r;
        // Bits 24 to 31, next to the bits 16 to 23 in r, so one step feeds the two planes with
        // different bytes.
        p->b[i] = static_cast<uint8_t>(seed >> 24);
        break;
      case Fill::kZeroAgainstFull:
        p->a[i] = 0;
        p->b[i] = 255;
        break;
      case Fill::kFullAgainstZero:
        p->a[i] = 255;
        p->b[i] = 0;
        break;
      case Fill::kEqual:
        p->a[i] = p->b[i] = r;
        break;
      case Fill::kStripes:
        // Extremes in alternating samples: the largest transform values.
        p->a[i] = (i & 1) ? 255 : 0;
        // The inverse of a at the same index. As a row has an odd 67 samples, the pattern flips
        // from one row to the next and a block sees a checkerboard instead of columns. Two
        // pointers into a and b meet opposite extremes only while their indices differ by an even
        // number.
        p->b[i] = (i & 1) ? 0 : 255;
        break;
    }
  }
}

// Every sample-cost kernel of `simd` against the portable one.
void ExpectSampleCostsEqualThePortableOnes(const SampleCostKernels* simd) {
  // The portable set is the reference. An ASSERT macro returns from the function it stands in, so
  // the first mismatch ends this helper and the trace names the one input that caused it.
  const SampleCostKernels& c = PortableSampleCostKernels();
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  for (const Fill fill : kFills) {
    // Only kRandom is repeated with 20 seeds. The constant patterns ignore the seed, and kEqual
    // runs with the one.
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
         ++seed) {
      FillPlanes(fill, seed, &p);
      for (int size = 0; size < BLOCK_SIZE_ALL; ++size) {
        // Offsets of every alignment, away from the edges the four
        // neighbour positions read.
        for (int offset = 0; offset < 16; ++offset) {
          const uint8_t* a = p.a.data() + Planes::kStride * 2 + 1 + offset;
          // Index 203 + offset, against 135 + offset for a: the distance of 68 is even, so
          // kStripes puts 255 against 0 at each sample. An odd distance would line the stripes up
          // and make the differences zero. Row 3, column 2 also leaves a row above and a column to
          // the left for the neighbour positions.
          const uint8_t* b = p.b.data() + Planes::kStride * 3 + 2 + offset;
          const int sa = Planes::kStride, sb = Planes::kStride;
          SCOPED_TRACE(testing::Message()
                       << "size " << size << " (" << kWidths[size] << "x"
                       << kHeights[size] << ") offset " << offset << " fill "
                       << static_cast<int>(fill) << " seed " << seed);
          ASSERT_EQ(c.sad[size](a, sa, b, sb), simd->sad[size](a, sa, b, sb));
          ASSERT_EQ(c.satd[size](a, sa, b, sb), simd->satd[size](a, sa, b, sb));
          int32_t want[4], got[4];
          c.sad_four[size](a, sa, b, sb, want);
          simd->sad_four[size](a, sa, b, sb, got);
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(want[k], got[k]) << "neighbour " << k;
          // sa8d8x8 is a single function and not a table by size, so it is compared once per
          // offset, in the pass for 8x8.
          if (size == BLOCK_8x8) {
            ASSERT_EQ(c.sa8d8x8(a, sa, b, sb), simd->sa8d8x8(a, sa, b, sb));
          }
        }
      }
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2SampleCostsEqualThePortableOnes) {
  // The getter returns null in a build without these kernels, and the helper dereferences its
  // argument unchecked, so this has to come first. GTEST_SKIP returns from the test.
  if (!Sse2SampleCostKernels())
    GTEST_SKIP() << "no SSE2 kernels in this build";
  ExpectSampleCostsEqualThePortableOnes(Sse2SampleCostKernels());
}

TEST(PixelKernelsSimdTest, Avx2SampleCostsEqualThePortableOnes) {
  if (!Avx2SampleCostKernels())
    GTEST_SKIP() << "no AVX2 kernels in this build";
  // A build can contain AVX2 code that the processor at hand cannot execute; a call would then end
  // the program with an illegal instruction. Hence a second check at run time, before the first
  // kernel call.
  if (!(Qv264CPUFeatureDetect(nullptr) & kQvsCpuAvx2))
    GTEST_SKIP() << "the processor or the system lacks AVX2";
  ExpectSampleCostsEqualThePortableOnes(Avx2SampleCostKernels());
}

// Every transform kernel of `simd` against the portable one.
void ExpectTransformsEqualThePortableOnes(const TransformKernels* simd) {
  // Works in two parts: sample blocks go through the forward transforms, then random coefficients
  // through quantisation, scans, Hadamard and inverse transforms. The planes keep the last fill of
  // the first part, kStripes, and serve as prediction in the second, so the order of kFills
  // matters there.
  const TransformKernels& c = PortableTransformKernels();
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  for (const Fill fill : kFills) {
    FillPlanes(fill, 5, &p);
    for (int offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "fill " << static_cast<int>(fill)
                                      << " offset " << offset);
      const uint8_t* src = p.a.data() + Planes::kStride + offset;
      // Index 137 + offset, against 67 + offset for src: an even distance of 70, so the stripes
      // stay opposed here too and the residual alternates between 255 and -255.
      const uint8_t* pred = p.b.data() + 2 * Planes::kStride + 3 + offset;
      int16_t want[64], got[64];
      c.dct4x4(want, src, Planes::kStride, pred, Planes::kStride);
      simd->dct4x4(got, src, Planes::kStride, pred, Planes::kStride);
      // Only 16 values are compared, since dct4x4 fills one block and the rest of both arrays is
      // still uninitialised at this point.
      ASSERT_TRUE(std::equal(want, want + 16, got));
      c.dct_four4x4(want, src, Planes::kStride, pred, Planes::kStride);
      simd->dct_four4x4(got, src, Planes::kStride, pred, Planes::kStride);
      ASSERT_TRUE(std::equal(want, want + 64, got));
      // The transforms and quantisations in one pass, with the tables'
      // factors (which quantise zero to zero) at every QP.
      for (int qp = 0; qp < 52; ++qp) {
        // Both rounding tables go with the same multipliers, so the 52 QPs give 104 sets of
        // factors for a fill and offset.
        for (const int16_t* ff : {g_kiQuantIntraFF[qp], g_kiQuantInterFF[qp]}) {
          int16_t max_want[4], max_got[4];
          // A whole Intra 16x16 luma: levels, maxima, the DCs' Hadamard
          // (the extremes give its largest sums) quantised, and whether a
          // DC level is not zero.
          int16_t mb_want[256], mb_got[256];
          int16_t mb_max_want[16], mb_max_got[16];
          int16_t dc_want[16], dc_got[16];
          // Only the SIMD outputs get markers. An entry that the SIMD kernel fails to write keeps
          // its 7 or -1 and then differs from the portable result, unless that happens to be the
          // same number.
          std::fill(mb_got, mb_got + 256, 7);
          std::fill(mb_max_got, mb_max_got + 16, -1);
          std::fill(dc_got, dc_got + 16, 7);
          const int32_t dc_any_want = c.dct_quant_i16x16_ac(
              mb_want, src, Planes::kStride, pred, Planes::kStride, ff,
              g_kiQuantMF[qp], mb_max_want, dc_want);
          const int32_t dc_any_got = simd->dct_quant_i16x16_ac(
              mb_got, src, Planes::kStride, pred, Planes::kStride, ff,
              g_kiQuantMF[qp], mb_max_got, dc_got);
          // ASSERT_EQ asks for the same number, not merely for both being zero or non-zero, so a
          // SIMD kernel has to return exactly what the portable one returns.
          ASSERT_EQ(dc_any_want, dc_any_got) << "16x16 qp " << qp;
          ASSERT_TRUE(std::equal(mb_want, mb_want + 256, mb_got))
              << "16x16 qp " << qp;
          ASSERT_TRUE(std::equal(mb_max_want, mb_max_want + 16, mb_max_got))
              << "16x16 qp " << qp;
          ASSERT_TRUE(std::equal(dc_want, dc_want + 16, dc_got))
              << "16x16 qp " << qp;
          // One 4x4 block: levels and whether one is not zero.
          std::fill(got, got + 64, 7);
          const int32_t any_want =
              c.dct_quant4x4(want, src, Planes::kStride, pred, Planes::kStride,
                             ff, g_kiQuantMF[qp]);
          const int32_t any_got =
              simd->dct_quant4x4(got, src, Planes::kStride, pred,
                                 Planes::kStride, ff, g_kiQuantMF[qp]);
          ASSERT_EQ(any_want, any_got) << "4x4 qp " << qp;
          ASSERT_TRUE(std::equal(want, want + 16, got)) << "4x4 qp " << qp;
          // An intra chroma plane: AC levels, maxima and DC levels.
          int16_t dc_levels_want[4], dc_levels_got[4] = {7, 7, 7, 7};
          // The 4x4 kernel above has just left levels in the first 16 entries. Resetting them
          // keeps those stale levels from passing for the output of a chroma kernel that writes
          // nothing there.
          std::fill(got, got + 64, 7);
          std::fill(max_got, max_got + 4, -1);
          const int32_t count_want = c.dct_quant_chroma(
              want, src, Planes::kStride, pred, Planes::kStride, ff,
              g_kiQuantMF[qp], max_want, dc_levels_want);
          const int32_t count_got = simd->dct_quant_chroma(
              got, src, Planes::kStride, pred, Planes::kStride, ff,
              g_kiQuantMF[qp], max_got, dc_levels_got);
          ASSERT_EQ(count_want, count_got) << "chroma qp " << qp;
          ASSERT_TRUE(std::equal(want, want + 64, got)) << "chroma qp " << qp;
          ASSERT_TRUE(std::equal(max_want, max_want + 4, max_got))
              << "chroma qp " << qp;
          ASSERT_TRUE(
              std::equal(dc_levels_want, dc_levels_want + 4, dc_levels_got))
              << "chroma qp " << qp;
        }
      }
    }
  }
  // Quantisation over the whole coefficient range, every QP, intra and
  // inter rounding; the inverse transform over coefficients of every size.
  uint32_t seed = 11;
  // Returns the upper 24 bits of the state, so a result is below 2^24 and can be cast to int
  // without turning negative. The state is captured by reference: the calls share one sequence,
  // and an extra call changes the input of everything after it.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // The round number selects the kind of coefficients (modulo 4), the QP (modulo 52), the rounding
  // table (odd or even) and the 8x8 factors (modulo 3). Round 55, for example, takes small values
  // from -4 to 4, QP 3, intra rounding and raised 8x8 multipliers.
  for (int round = 0; round < 200; ++round) {
    int16_t coefficients[64];
    for (int16_t& v : coefficients) {
      switch (round % 4) {
        case 0:
          // Keeps the low 16 of the 24 bits, which covers the whole range of int16_t.
          v = static_cast<int16_t>(next());
          break;
        case 1:
          // The remainder becomes an int before the subtraction, so that 0 gives -1000 and 2000
          // gives 1000 in plain signed arithmetic.
          v = static_cast<int16_t>(static_cast<int>(next() % 2001) - 1000);
          break;
        case 2:
          // The magnitude of -32768 does not fit in int16_t, so absolute values, sums and
          // saturation meet their hardest case here, and both sets have to agree on the outcome.
          v = (next() & 1) ? 32767 : -32768;
          break;
        default:
          v = static_cast<int16_t>(static_cast<int>(next() % 9) - 4);
          break;
      }
    }
    const int qp = round % 52;
    const int16_t* ff =
        (round & 1) ? g_kiQuantIntraFF[qp] : g_kiQuantInterFF[qp];
    const int16_t* mf = g_kiQuantMF[qp];
    int16_t want[64], got[64];
    // Quantisation replaces the coefficients in place, so both sets start from copies of their
    // own.
    std::copy(coefficients, coefficients + 64, want);
    std::copy(coefficients, coefficients + 64, got);
    c.quant4x4(want, ff, mf);
    simd->quant4x4(got, ff, mf);
    ASSERT_TRUE(std::equal(want, want + 16, got)) << "round " << round;
    // The first 16 entries hold levels by now, so both copies are renewed before the four-block
    // kernels run.
    std::copy(coefficients, coefficients + 64, want);
    std::copy(coefficients, coefficients + 64, got);
    c.quant_four4x4(want, ff, mf);
    simd->quant_four4x4(got, ff, mf);
    ASSERT_TRUE(std::equal(want, want + 64, got)) << "round " << round;
    // The 8x8 quantisation with the tables' factors, and with factors
    // outside them (negative rounding, multipliers past 16 bits).
    {
      // The tables for the same QP. The 8x8 multipliers are 32 bits wide, while those of the 4x4
      // kernels are 16.
      const int16_t* ff8 = g_kiQuantIntraFF8x8[qp];
      const int32_t* mf8 = g_kiQuantMF8x8[qp];
      int16_t odd_ff[64];
      int32_t odd_mf[64];
      for (int i = 0; i < 64; ++i) {
        // Rounds divisible by 3 lower the rounding by 700, those with remainder 1 raise the
        // multipliers by 70000, and remainder 2 leaves both as they are. The two changes are never
        // combined in one round.
        odd_ff[i] = static_cast<int16_t>(ff8[i] - (round % 3 == 0 ? 700 : 0));
        odd_mf[i] = mf8[i] + (round % 3 == 1 ? 70000 : 0);
      }
      const bool odd = round % 3 != 2;
      std::copy(coefficients, coefficients + 64, want);
      std::copy(coefficients, coefficients + 64, got);
      c.quant8x8(want, odd ? odd_ff : ff8, odd ? odd_mf : mf8);
      simd->quant8x8(got, odd ? odd_ff : ff8, odd ? odd_mf : mf8);
      ASSERT_TRUE(std::equal(want, want + 64, got)) << "8x8 round " << round;
      // A second run, with the plain table factors whatever the round. Its portable result stays
      // in want until the end of the round: the counts and the inverse transforms below take it as
      // a block of levels.
      std::copy(coefficients, coefficients + 64, want);
      std::copy(coefficients, coefficients + 64, got);
      c.quant8x8(want, ff8, mf8);
      simd->quant8x8(got, ff8, mf8);
      ASSERT_TRUE(std::equal(want, want + 64, got)) << "8x8 round " << round;
    }
    int16_t max_want[4], max_got[4];
    // A separate array for the portable result, because want has to keep the 8x8 levels.
    int16_t with_max[64];
    std::copy(coefficients, coefficients + 64, with_max);
    c.quant_four4x4_max(with_max, ff, mf, max_want);
    std::copy(coefficients, coefficients + 64, got);
    simd->quant_four4x4_max(got, ff, mf, max_got);
    ASSERT_TRUE(std::equal(with_max, with_max + 64, got)) << "round " << round;
    ASSERT_TRUE(std::equal(max_want, max_want + 4, max_got))
        << "round " << round;
    std::copy(coefficients, coefficients + 64, with_max);
    c.quant_four4x4_ac_max(with_max, ff, mf, max_want);
    std::copy(coefficients, coefficients + 64, got);
    simd->quant_four4x4_ac_max(got, ff, mf, max_got);
    // All 64 entries are compared, so whatever the AC variant does with the four DC positions must
    // be the same in both sets.
    ASSERT_TRUE(std::equal(with_max, with_max + 64, got)) << "round " << round;
    ASSERT_TRUE(std::equal(max_want, max_want + 4, max_got))
        << "round " << round;
    // The 64 coefficients are four blocks of 16, block b starting at 16 * b.
    for (int b = 0; b < 4; ++b) {
      int16_t scan_want[16], scan_got[16];
      c.scan4x4_dc_ac(scan_want, coefficients + 16 * b);
      simd->scan4x4_dc_ac(scan_got, coefficients + 16 * b);
      ASSERT_TRUE(std::equal(scan_want, scan_want + 16, scan_got));
      c.scan4x4_ac(scan_want, coefficients + 16 * b);
      // An AC scan has 15 levels for 16 entries. scan_got is reset to 7 while scan_want still
      // holds the previous scan, so comparing 16 entries also asks both kernels to give the spare
      // entry the same value.
      std::fill(scan_got, scan_got + 16, 7);
      simd->scan4x4_ac(scan_got, coefficients + 16 * b);
      ASSERT_TRUE(std::equal(scan_want, scan_want + 16, scan_got));
      ASSERT_EQ(c.non_zero_count4x4(want + 16 * b),
                simd->non_zero_count4x4(want + 16 * b));
      ASSERT_EQ(c.non_zero_count4x4(coefficients + 16 * b),
                simd->non_zero_count4x4(coefficients + 16 * b));
    }
    // The luma DC Hadamard over a macroblock of such coefficients (the
    // extremes saturate), then the DC quantisation with the encoder's
    // factors at this QP, with others from 0 to 32767 and with negative
    // ones.
    {
      int16_t mb[256];
      // Steps of 7 visit all 64 coefficients before repeating, as 7 and 64 share no factor, and
      // the round shifts the start: i = 10 in round 3 reads (70 + 3) % 64 = 9.
      for (int i = 0; i < 256; ++i)
        mb[i] = coefficients[(i * 7 + round) % 64];
      int16_t dc_want[16], dc_got[16];
      c.hadamard4x4_dc(dc_want, mb);
      simd->hadamard4x4_dc(dc_got, mb);
      ASSERT_TRUE(std::equal(dc_want, dc_want + 16, dc_got))
          << "Hadamard round " << round;
      // The first pair is twice the rounding and half the multiplier of the tables' first entries.
      // Two others draw from next(); braced lists are evaluated from left to right, so the
      // sequence does not depend on the compiler. The last pair's rounding runs from -32768 to 0.
      const int16_t factors[][2] = {
          {static_cast<int16_t>(2 * g_kiQuantIntraFF[qp][0]),
           static_cast<int16_t>(g_kiQuantMF[qp][0] >> 1)},
          {static_cast<int16_t>(next() % 32768),
           static_cast<int16_t>(next() % 32768)},
          {32767, 32767},
          {static_cast<int16_t>(-static_cast<int>(next() % 32769)),
           static_cast<int16_t>(next())},
      };
      const int16_t* dc_inputs[] = {coefficients, dc_want};
      for (const int16_t* input : dc_inputs) {
        for (const auto& f : factors) {
          std::copy(input, input + 16, dc_want);
          std::copy(input, input + 16, dc_got);
          c.quant4x4_dc(dc_want, f[0], f[1]);
          simd->quant4x4_dc(dc_got, f[0], f[1]);
          ASSERT_TRUE(std::equal(dc_want, dc_want + 16, dc_got))
              << "DC quantisation round " << round << " ff " << f[0] << " mf "
              << f[1];
        }
      }
    }
    // The chroma DC transform and quantisation: the encoder's factors over
    // the whole coefficient range, others from 0 to 32767 (and negative
    // ones) over the range a chroma transform gives (|DC| <= 16 * 255),
    // where the portable kernel's products stay within 32 bits.
    {
      struct Factors {
        int16_t ff, mf;
        // Set for the pairs that do not come from the tables. Their input is clamped to 4080 = 16
        // * 255, so 32767 becomes 4080 and -32768 becomes -4080, while the table pairs keep the
        // full range.
        bool small_input;
      };
      const Factors factors[] = {
          {static_cast<int16_t>(2 * g_kiQuantIntraFF[qp][0]),
           static_cast<int16_t>(g_kiQuantMF[qp][0] >> 1), false},
          {static_cast<int16_t>(2 * g_kiQuantInterFF[qp][0]),
           static_cast<int16_t>(g_kiQuantMF[qp][0] >> 1), false},
          {static_cast<int16_t>(next() % 32768),
           static_cast<int16_t>(next() % 32768), true},
          {32767, 32767, true},
          {static_cast<int16_t>(-static_cast<int>(next() % 32769)),
           static_cast<int16_t>(next()), true},
      };
      for (const Factors& f : factors) {
        int16_t in[64];
        for (int i = 0; i < 64; ++i)
          in[i] = f.small_input
                      ? static_cast<int16_t>(std::clamp(
                            static_cast<int>(coefficients[i]), -4080, 4080))
                      : coefficients[i];
        int16_t c_in[64], s_in[64], dct_c[4], dct_s[4], lv_c[4], lv_s[4];
        std::copy(in, in + 64, c_in);
        std::copy(in, in + 64, s_in);
        const int32_t count_c =
            c.hadamard_quant2x2(c_in, f.ff, f.mf, dct_c, lv_c);
        const int32_t count_s =
            simd->hadamard_quant2x2(s_in, f.ff, f.mf, dct_s, lv_s);
        SCOPED_TRACE(testing::Message() << "chroma DC round " << round << " ff "
                                        << f.ff << " mf " << f.mf);
        ASSERT_EQ(count_c, count_s);
        // The coefficient buffers are compared after the call as well, over all 64 entries, so
        // both kernels must leave them in the same state and not merely produce the same outputs.
        ASSERT_TRUE(std::equal(c_in, c_in + 64, s_in));
        ASSERT_TRUE(std::equal(dct_c, dct_c + 4, dct_s));
        ASSERT_TRUE(std::equal(lv_c, lv_c + 4, lv_s));
      }
    }
    // The inverse transforms see the raw coefficients, up to the extremes, and then this round's
    // 8x8 levels.
    const int16_t* inputs[] = {coefficients, want};
    for (const int16_t* input : inputs) {
      // Eight rows at the full stride make 536 bytes, although the blocks are only 4 or 8 samples
      // wide. As the buffers are filled with 7 and compared whole, a write beside the block shows
      // up too.
      uint8_t out_c[Planes::kStride * 8], out_s[Planes::kStride * 8];
      std::fill(out_c, out_c + sizeof(out_c), 7);
      std::fill(out_s, out_s + sizeof(out_s), 7);
      // The plane still holds the stripes of the last fill, 0 and 255, so that a residual of
      // either sign pushes some samples past an end of the range and the clipping is exercised.
      const uint8_t* pred = p.a.data() + Planes::kStride + (round % 8);
      c.idct4x4_rec(out_c, Planes::kStride, pred, Planes::kStride, input);
      simd->idct4x4_rec(out_s, Planes::kStride, pred, Planes::kStride, input);
      ASSERT_TRUE(std::equal(out_c, out_c + sizeof(out_c), out_s))
          << "round " << round;
      // Writes over the 4x4 result. The outputs were equal after the comparison above, so they
      // need no refill.
      c.idct_four4x4_rec(out_c, Planes::kStride, pred, Planes::kStride, input);
      simd->idct_four4x4_rec(out_s, Planes::kStride, pred, Planes::kStride,
                             input);
      ASSERT_TRUE(std::equal(out_c, out_c + sizeof(out_c), out_s))
          << "round " << round;
      // Blocks with DCs alone, of the whole range (the extremes clip): as
      // the full inverse transform of them, whatever the other
      // coefficients hold.
      int16_t dc_only[64] = {};
      // Only the DCs are copied into the zeroed array. The full transform of dc_only is then the
      // result that the DC kernels must reach, although they are handed input with its other
      // coefficients in place.
      for (int b = 0; b < 4; ++b)
        dc_only[16 * b] = input[16 * b];
      uint8_t out_full[Planes::kStride * 8];
      std::fill(out_full, out_full + sizeof(out_full), 7);
      std::fill(out_c, out_c + sizeof(out_c), 7);
      std::fill(out_s, out_s + sizeof(out_s), 7);
      c.idct_four4x4_rec(out_full, Planes::kStride, pred, Planes::kStride,
                         dc_only);
      c.idct_dc_four4x4_rec(out_c, Planes::kStride, pred, Planes::kStride,
                            input);
      simd->idct_dc_four4x4_rec(out_s, Planes::kStride, pred, Planes::kStride,
                                input);
      // Two steps: the portable DC kernel has to match the portable full transform, then the SIMD
      // one has to match the portable DC kernel, which ties it to the full transform as well.
      ASSERT_TRUE(std::equal(out_full, out_full + sizeof(out_full), out_c))
          << "DC-only round " << round;
      ASSERT_TRUE(std::equal(out_c, out_c + sizeof(out_c), out_s))
          << "DC-only round " << round;
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2TransformsEqualThePortableOnes) {
  if (!Sse2TransformKernels())
    GTEST_SKIP() << "no SSE2 kernels in this build";
  ExpectTransformsEqualThePortableOnes(Sse2TransformKernels());
}

TEST(PixelKernelsSimdTest, Avx2TransformsEqualThePortableOnes) {
  if (!Avx2TransformKernels())
    GTEST_SKIP() << "no AVX2 kernels in this build";
  if (!(Qv264CPUFeatureDetect(nullptr) & kQvsCpuAvx2))
    GTEST_SKIP() << "the processor or the system lacks AVX2";
  ExpectTransformsEqualThePortableOnes(Avx2TransformKernels());
}

// Every luma deblocking kernel of `simd` against the portable one.
void ExpectLumaDeblockingEqualsThePortableOne(const LumaDeblockKernels* simd) {
  // Filters copies of one random area with both sets, kernel by kernel. The area has 40 by 24
  // samples and is compared whole, so that a change outside the samples being filtered is found
  // too.
  const LumaDeblockKernels& c = PortableLumaDeblockKernels();
  // Edges of every alpha and beta the tables give, with tc0 per segment
  // (below 0: not filtered), over smooth, noisy and extreme samples, so
  // that every branch of the filters is taken.
  constexpr int kStride = 40;
  uint32_t seed = 17;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> base(kStride * 24);
    const int base_level = static_cast<int>(next() % 256);
    // One round in four spans the whole range, one stays within 3 of the base level and two within
    // 20. The clamp below turns the overshoot into 0 or 255: base level 250 with spread 20 can
    // draw 270, which is stored as 255.
    const int spread = round % 4 == 0 ? 255 : (round % 4 == 1 ? 3 : 20);
    for (uint8_t& v : base) {
      const int x =
          base_level + static_cast<int>(next() % (2 * spread + 1)) - spread;
      v = static_cast<uint8_t>(std::clamp(x, 0, 255));
    }
    // Covers the range of the H.264 tables, where alpha ends at 255 and beta, drawn next, at 18.
    // Zero is included; with it no sample passes the standard's strict less-than tests.
    const int alpha = static_cast<int>(next() % 256);
    const int beta = static_cast<int>(next() % 19);
    // One clipping value for four lines of the edge. The first two run from -1 to 25, the third is
    // fixed at -1, so that each round has an unfiltered segment in the middle, and the fourth
    // stays between 0 and 3.
    const int8_t tc0[4] = {
        static_cast<int8_t>(static_cast<int>(next() % 27) - 1),
        static_cast<int8_t>(static_cast<int>(next() % 27) - 1),
        static_cast<int8_t>(-1), static_cast<int8_t>(next() % 4)};
    SCOPED_TRACE(testing::Message() << "round " << round << " alpha " << alpha
                                    << " beta " << beta);
    struct Run {
      const char* what;
      // One signature for kernels whose parameters differ: the eq4 wrappers drop tc0. The lambdas
      // capture nothing, as kStride is a constant expression, and therefore convert to plain
      // function pointers.
      void (*run)(const LumaDeblockKernels&, uint8_t*, int, int, const int8_t*);
    } const kRuns[] = {
        {"lt4 ver", [](const LumaDeblockKernels& k, uint8_t* p, int a, int b,
                       const int8_t* t) { k.lt4_ver(p, kStride, a, b, t); }},
        {"eq4 ver", [](const LumaDeblockKernels& k, uint8_t* p, int a, int b,
                       const int8_t*) { k.eq4_ver(p, kStride, a, b); }},
        {"lt4 hor", [](const LumaDeblockKernels& k, uint8_t* p, int a, int b,
                       const int8_t* t) { k.lt4_hor(p, kStride, a, b, t); }},
        {"eq4 hor", [](const LumaDeblockKernels& k, uint8_t* p, int a, int b,
                       const int8_t*) { k.eq4_hor(p, kStride, a, b); }},
    };
    for (const Run& r : kRuns) {
      // The filters work in place, so each kernel gets fresh copies and does not see the output of
      // the one before.
      std::vector<uint8_t> want = base, got = base;
      // The edge at row 4, column 8 of the area: four samples each side.
      const size_t at = 4 * kStride + 8;
      // Here at is 4 * 40 + 8 = 168. Four rows or eight columns lie before the edge, and 16 lines
      // along it reach row 19 or column 23, inside the 24 rows and 40 columns.
      r.run(c, want.data() + at, alpha, beta, tc0);
      r.run(*simd, got.data() + at, alpha, beta, tc0);
      ASSERT_EQ(want, got) << r.what;
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2LumaDeblockingEqualsThePortableOne) {
  if (!Sse2LumaDeblockKernels())
    GTEST_SKIP() << "no SSE2 kernels in this build";
  ExpectLumaDeblockingEqualsThePortableOne(Sse2LumaDeblockKernels());
}

TEST(PixelKernelsSimdTest, Avx2LumaDeblockingEqualsThePortableOne) {
  if (!Avx2LumaDeblockKernels())
    GTEST_SKIP() << "no AVX2 kernels in this build";
  if (!(Qv264CPUFeatureDetect(nullptr) & kQvsCpuAvx2))
    GTEST_SKIP() << "the processor or the system lacks AVX2";
  ExpectLumaDeblockingEqualsThePortableOne(Avx2LumaDeblockKernels());
}

// Checks kernels that take a macroblock's vertical edges in one call, steered by an IntraEdges
// that carries one set of thresholds for edge 0 and another for the inner edges, instead of one
// edge per call.
TEST(PixelKernelsSimdTest, Avx2IntraVerticalEdgesEqualThePortableOnes) {
  const IntraMbDeblockKernels* avx2 = Avx2IntraMbDeblockKernels();
  if (!avx2)
    GTEST_SKIP() << "no AVX2 kernels in this build";
  if (!(Qv264CPUFeatureDetect(nullptr) & kQvsCpuAvx2))
    GTEST_SKIP() << "the processor or the system lacks AVX2";
  const IntraMbDeblockKernels& c = PortableIntraMbDeblockKernels();
  // A macroblock with four columns left of it (edge 0's p side) and one
  // right, over smooth, noisy, extreme and stepped samples; every alpha
  // and beta, edge 0 or the inner edges off, both transform sizes. With
  // edge 0 off the macroblock starts the buffer, so that a read left of
  // it is out of bounds.
  constexpr int kStride = 16 + 4 + 1;
  uint32_t seed = 5;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 600; ++round) {
    // Zeroed because zero means off: a mode that skips a branch below leaves that branch's
    // thresholds at 0.
    IntraEdges e = {};
    // Remainders 3 and 4 also leave both groups of edges on, so that is the case in three rounds
    // of five.
    const int mode = round % 5;  // 0: both, 1: edge 0 off, 2: inner off
    if (mode != 1) {
      // Drawn from 1 upwards, so that a chosen alpha0 never reads as edge 0 being off.
      e.alpha0 = 1 + static_cast<int>(next() % 255);
      e.beta0 = 1 + static_cast<int>(next() % 18);
    }
    if (mode != 2) {
      e.alpha = 1 + static_cast<int>(next() % 255);
      e.beta = 1 + static_cast<int>(next() % 18);
      // A single value from 0 to 25 for the inner edges, unlike the arrays with one value per
      // segment, where -1 marks a segment that is not filtered.
      e.tc0 = static_cast<int8_t>(next() % 26);
      e.transform8x8 = (next() & 1) != 0;
    }
    // alpha0 decides the layout. With edge 0 on, the macroblock starts at column 4 and columns 0
    // to 3 are the p side; with it off, the macroblock starts at index 0 and each row has five
    // spare columns on its right.
    const int left = e.alpha0 ? 4 : 0;
    std::vector<uint8_t> base(kStride * 16);
    const int level = static_cast<int>(next() % 256);
    const int spread = round % 4 == 0 ? 255 : (round % 4 == 1 ? 3 : 20);
    for (size_t i = 0; i < base.size(); ++i) {
      // next() is called even when the value is replaced just below, so the stepped rounds use up
      // as much of the sequence as the others. With steps, columns 0 to 3 of the macroblock have
      // the plain level, columns 4 to 7 have 9 more, and so on in turn.
      int v = level + static_cast<int>(next() % (2 * spread + 1)) - spread;
      if (round % 7 == 3)  // steps at the edges, as blocky pictures have
        v = level + ((static_cast<int>(i % kStride) - left) / 4 & 1) * 9;
      base[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " alpha0 " << e.alpha0 << " beta0 "
                 << e.beta0 << " alpha " << e.alpha << " beta " << e.beta
                 << " tc0 " << int{e.tc0} << " 8x8 " << e.transform8x8);
    std::vector<uint8_t> want = base, got = base;
    c.luma_vertical_edges(want.data() + left, kStride, e);
    avx2->luma_vertical_edges(got.data() + left, kStride, e);
    ASSERT_EQ(want, got) << "luma";
    // Chroma: Cb and Cr of eight rows, two columns left (edge 0's p side)
    // and one right, the same samples and thresholds (tc0 up to 25).
    constexpr int kChromaStride = 8 + 2 + 1;
    // Follows the luma layout with two columns in place of four; a chroma row is 11 samples wide.
    const int chroma_left = e.alpha0 ? 2 : 0;
    // Both planes are cut from the luma area of 336 samples: Cb is its first 88, Cr its last 88,
    // without overlap. Each is a vector of exactly that size, so with edge 0 off the block again
    // starts its allocation.
    std::vector<uint8_t> cb(base.begin(), base.begin() + kChromaStride * 8);
    std::vector<uint8_t> cr(base.end() - kChromaStride * 8, base.end());
    std::vector<uint8_t> want_cb = cb, want_cr = cr, got_cb = cb, got_cr = cr;
    c.chroma_vertical_edges(want_cb.data() + chroma_left,
                            want_cr.data() + chroma_left, kChromaStride, e);
    avx2->chroma_vertical_edges(got_cb.data() + chroma_left,
                                got_cr.data() + chroma_left, kChromaStride, e);
    ASSERT_EQ(want_cb, got_cb) << "cb";
    ASSERT_EQ(want_cr, got_cr) << "cr";
  }
}

TEST(PixelKernelsSimdTest, Sse2ChromaDeblockingEqualsThePortableOne) {
  const ChromaDeblockKernels* sse2 = Sse2ChromaDeblockKernels();
  if (!sse2)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const ChromaDeblockKernels& c = PortableChromaDeblockKernels();
  // As for luma: every alpha and beta, tc0 per segment of two lines
  // (below 0: not filtered), smooth, noisy and extreme samples, Cb and Cr
  // different.
  constexpr int kStride = 24;
  uint32_t seed = 23;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    // One buffer holds both planes, 384 samples each, Cb first. A single comparison then also
    // finds a write that strays from one plane into the other.
    std::vector<uint8_t> base(2 * kStride * 16);
    const int base_level = static_cast<int>(next() % 256);
    const int spread = round % 4 == 0 ? 255 : (round % 4 == 1 ? 3 : 20);
    for (uint8_t& v : base) {
      const int x =
          base_level + static_cast<int>(next() % (2 * spread + 1)) - spread;
      v = static_cast<uint8_t>(std::clamp(x, 0, 255));
    }
    const int alpha = static_cast<int>(next() % 256);
    const int beta = static_cast<int>(next() % 19);
    // One value for two lines of the edge. The fixed -1 stands in second place here, so the
    // unfiltered segment lies next to the first one.
    const int8_t tc0[4] = {
        static_cast<int8_t>(static_cast<int>(next() % 27) - 1),
        static_cast<int8_t>(-1),
        static_cast<int8_t>(static_cast<int>(next() % 27) - 1),
        static_cast<int8_t>(next() % 4)};
    SCOPED_TRACE(testing::Message() << "round " << round << " alpha " << alpha
                                    << " beta " << beta);
    // The kernels filter Cb and Cr in one call, so the common signature has two sample pointers;
    // the eq4 wrappers leave tc0 unused.
    struct Run {
      const char* what;
      void (*run)(const ChromaDeblockKernels&,
                  uint8_t*,
                  uint8_t*,
                  int,
                  int,
                  const int8_t*);
    } const kRuns[] = {
        {"lt4 ver",
         [](const ChromaDeblockKernels& k, uint8_t* cb, uint8_t* cr, int a,
            int b, const int8_t* t) { k.lt4_ver(cb, cr, kStride, a, b, t); }},
        {"eq4 ver",
         [](const ChromaDeblockKernels& k, uint8_t* cb, uint8_t* cr, int a,
            int b, const int8_t*) { k.eq4_ver(cb, cr, kStride, a, b); }},
        {"lt4 hor",
         [](const ChromaDeblockKernels& k, uint8_t* cb, uint8_t* cr, int a,
            int b, const int8_t* t) { k.lt4_hor(cb, cr, kStride, a, b, t); }},
        {"eq4 hor",
         [](const ChromaDeblockKernels& k, uint8_t* cb, uint8_t* cr, int a,
            int b, const int8_t*) { k.eq4_hor(cb, cr, kStride, a, b); }},
    };
    for (const Run& r : kRuns) {
      std::vector<uint8_t> want = base, got = base;
      // The edge at row 4, column 8 of each plane's area.
      const size_t cb = 4 * kStride + 8, cr = cb + kStride * 16;
      // cb is 4 * 24 + 8 = 104 and cr is 104 + 24 * 16 = 488, the same place in the second plane.
      r.run(c, want.data() + cb, want.data() + cr, alpha, beta, tc0);
      r.run(*sse2, got.data() + cb, got.data() + cr, alpha, beta, tc0);
      ASSERT_EQ(want, got) << r.what;
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2IntraPredictionEqualsThePortableOne) {
  const IntraPredKernels* sse2 = Sse2IntraPredKernels();
  if (!sse2)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const IntraPredKernels& c = PortableIntraPredKernels();
  // Every mode over neighbours of every kind: the plane modes' gradients
  // reach their extremes with a full edge against an empty one.
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  for (const Fill fill : kFills) {
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
         ++seed) {
      FillPlanes(fill, seed, &p);
      // Top row from one plane, left column from the other, so that the
      // two can differ.
      for (int y = 0; y < 17; ++y)
        p.a[(2 + y) * Planes::kStride + 2] = p.b[(2 + y) * Planes::kStride + 2];
      // Row 3, column 3. The loop above has replaced column 2 of rows 2 to 18, which is the sample
      // diagonally above the block and the 16 samples left of it, hence 17 rows. It has to run
      // after FillPlanes, which writes the plane anew for each seed.
      const uint8_t* block = p.a.data() + 3 * Planes::kStride + 3;
      // The bounds 14 here and 7 below depend on the lengths of the kernel tables: a larger bound
      // would call through pointers beyond them, a smaller one would leave modes untested.
      for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE(testing::Message()
                     << "4x4 mode " << mode << " fill "
                     << static_cast<int>(fill) << " seed " << seed);
        uint8_t want[16], got[16];
        std::fill(want, want + 16, 7);
        std::fill(got, got + 16, 7);
        // No output stride is passed: a prediction is written as packed rows, 16 bytes for 4x4 and
        // 256 for 16x16.
        c.i4x4[mode](want, block, Planes::kStride);
        sse2->i4x4[mode](got, block, Planes::kStride);
        ASSERT_TRUE(std::equal(want, want + 16, got));
      }
      for (int mode = 0; mode < 7; ++mode) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << mode << " fill " << static_cast<int>(fill)
                     << " seed " << seed);
        uint8_t want[256], got[256];
        std::fill(want, want + 256, 7);
        std::fill(got, got + 256, 7);
        c.i16x16[mode](want, block, Planes::kStride);
        sse2->i16x16[mode](got, block, Planes::kStride);
        ASSERT_TRUE(std::equal(want, want + 256, got)) << "16x16";
        // The buffers still hold the equal 16x16 predictions. An 8x8 chroma block needs only the
        // first 64 bytes, so comparing all 256 reveals a kernel that writes past them.
        c.chroma[mode](want, block, Planes::kStride);
        sse2->chroma[mode](got, block, Planes::kStride);
        ASSERT_TRUE(std::equal(want, want + 256, got)) << "chroma";
      }
    }
  }
}

// Runs `check(portable, simd, planes, block, source)` for each SIMD level
// of the intra SAD kernels this processor runs, over neighbours and
// sources of every kind and alignment (a full edge against an empty
// source gives the largest sums); skips when there is none.
template <typename Check>
void ForEachIntraSadInput(Check check) {
  // kernels is null when the build lacks a level, usable is false when the processor does; a level
  // runs only if neither is the case.
  const struct Level {
    const char* name;
    const IntraSadKernels* kernels;
    bool usable;
  } kLevels[] = {
      {"SSE2", Sse2IntraSadKernels(), true},
      {"AVX2", Avx2IntraSadKernels(),
       (Qv264CPUFeatureDetect(nullptr) & kQvsCpuAvx2) != 0},
  };
  const IntraSadKernels& c = PortableIntraSadKernels();
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  // Counts the levels that ran, so that a test without a single comparison is reported as skipped
  // and not as passed.
  int tested = 0;
  for (const Level& level : kLevels) {
    if (!level.kernels || !level.usable)
      continue;
    ++tested;
    for (const Fill fill : kFills) {
      for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
           ++seed) {
        FillPlanes(fill, seed, &p);
        for (int offset = 0; offset < 16; ++offset) {
          SCOPED_TRACE(testing::Message()
                       << level.name << " fill " << static_cast<int>(fill)
                       << " seed " << seed << " offset " << offset);
          // Marks a position whose neighbours feed the predictions: at offset 0 the samples to its
          // left are column 0 of the plane, and three rows lie above it. The source comes from the
          // other plane.
          const uint8_t* block = p.a.data() + 3 * Planes::kStride + 1 + offset;
          const uint8_t* source = p.b.data() + 2 * Planes::kStride + offset;
          check(c, *level.kernels, p, offset, block, source);
          // An ASSERT inside check returns only from check. Without this test the loops would go
          // on and could report the same mismatch for hundreds of inputs.
          if (testing::Test::HasFatalFailure())
            return;
        }
      }
    }
  }
  // GTEST_SKIP returns from this helper alone. The tests that use it do nothing after the call, so
  // the skip ends them too; code added there would still run.
  if (tested == 0)
    GTEST_SKIP() << "no SIMD kernels this build and processor can run";
}

TEST(PixelKernelsSimdTest, SimdIntraThreeSadsEqualThePortableOnes) {
  ForEachIntraSadInput([](const IntraSadKernels& c,
                          const IntraSadKernels& simd, const Planes&, int,
                          const uint8_t* block, const uint8_t* source) {
    // One call yields three costs, and the same arrays then take the chroma costs. The planes and
    // the offset are ignored, as block and source are enough here.
    int32_t want[3], got[3];
    c.i16x16(block, Planes::kStride, source, Planes::kStride, want);
    simd.i16x16(block, Planes::kStride, source, Planes::kStride, got);
    ASSERT_TRUE(std::equal(want, want + 3, got)) << "16x16";
    c.chroma(block, Planes::kStride, source, Planes::kStride, want);
    simd.chroma(block, Planes::kStride, source, Planes::kStride, got);
    ASSERT_TRUE(std::equal(want, want + 3, got)) << "chroma";
  });
}

// The four-mode (with plane) and nine-mode SADs against the portable
// ones, the chroma pair from two planes of different contents and
// strides.
TEST(PixelKernelsSimdTest, SimdIntraFourAndNineSadsEqualThePortableOnes) {
  ForEachIntraSadInput([](const IntraSadKernels& c,
                          const IntraSadKernels& simd, const Planes& p,
                          int offset, const uint8_t* block,
                          const uint8_t* source) {
    // Sized for the nine 4x4 costs. The four-mode kernels use the first four entries, and just
    // those are compared.
    int32_t want[9], got[9];
    c.i16x16_four(block, Planes::kStride, source, Planes::kStride, want);
    simd.i16x16_four(block, Planes::kStride, source, Planes::kStride, got);
    ASSERT_TRUE(std::equal(want, want + 4, got)) << "16x16";
    // Cr: the other plane, its rows read backwards from the last.
    const uint8_t* blocks[2] = {
        block, p.b.data() + 20 * Planes::kStride + 1 + offset};
    // With a stride of -67, row 1 of Cr lies 67 bytes before row 0, and the neighbours above the
    // block are in row 21. The block goes from row 20 to row 13 and its source from row 38 to row
    // 31, inside the 40 rows. A kernel that widened the stride to 64 bits without its sign would
    // leave the plane.
    const int32_t strides[2] = {Planes::kStride, -Planes::kStride};
    const uint8_t* sources[2] = {source,
                                 p.a.data() + 38 * Planes::kStride + offset};
    c.chroma_four(blocks, strides, sources, strides, want);
    simd.chroma_four(blocks, strides, sources, strides, got);
    ASSERT_TRUE(std::equal(want, want + 4, got)) << "chroma";
    // Both values of the flag are tried on the same block, so a kernel that ignores it fails as
    // soon as the portable costs differ between the two.
    for (const bool top_right : {false, true}) {
      c.i4x4_nine(block, Planes::kStride, source, Planes::kStride, top_right,
                  want);
      simd.i4x4_nine(block, Planes::kStride, source, Planes::kStride,
                     top_right, got);
      ASSERT_TRUE(std::equal(want, want + 9, got))
          << "4x4, top-right " << top_right;
    }
  });
}

// A reference area of `width` x `height` with the margins the luma
// filters read (two samples before, three after) and nothing more, so that
// a kernel reading past them reads past the allocation.
struct Area {
  // Area(16, 16, 2, 3, ...) gives a stride of 21, 21 * 21 = 441 samples and an origin of 2 * 21 +
  // 2 = 44. The initialisers of samples and origin read stride, which works because members are
  // initialised in the order of their declaration and stride is declared first.
  Area(int width, int height, int before, int after, Fill fill, uint32_t seed)
      : stride(width + before + after),
        samples(static_cast<size_t>(stride) * (height + before + after)),
        origin(before * stride + before) {
    for (uint8_t& v : samples) {
      seed = seed * 1103515245u + 12345u;
      switch (fill) {
        case Fill::kZeroAgainstFull:
          v = 0;
          break;
        case Fill::kFullAgainstZero:
          v = 255;
          break;
        case Fill::kStripes:
          // &v - samples.data() is the index of the sample. An odd stride turns the stripes into a
          // checkerboard, an even one into columns.
          v = (&v - samples.data()) & 1 ? 255 : 0;
          break;
        // kEqual ends up here together with kRandom, as a single area has nothing to be equal to.
        default:
          v = static_cast<uint8_t>(seed >> 16);
          break;
      }
    }
  }
  // The first sample of the block, behind the leading margin. Rows and columns may be addressed
  // from -before up to the block's size plus after, less one.
  const uint8_t* at() const { return samples.data() + origin; }
  int stride;
  std::vector<uint8_t> samples;
  int origin;
};

TEST(PixelKernelsSimdTest, Sse2MotionCompensationEqualsThePortableOne) {
  const McKernels* sse2 = Sse2McKernels();
  if (!sse2)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const McKernels& c = PortableMcKernels();
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kStripes};
  // The half-sample planes of every block size plus its one-sample rim
  // (motion search), and narrow odd widths.
  struct Size {
    int width, height;
  };
  // Widths such as 21, 13, 3 and 1 do not divide into whole registers, so the handling of the
  // samples left at a row's end is covered too.
  const Size kPlaneSizes[] = {{18, 18}, {18, 10}, {10, 18}, {10, 10}, {6, 6},
                              {10, 6},  {6, 10},  {16, 16}, {8, 8},   {4, 4},
                              {3, 5},   {1, 1},   {21, 3},  {13, 2}};
  // Outputs are squares of 32 by 32 samples, filled with 7 and compared whole, so that a write
  // beyond the requested width or height is found. No tested size may exceed 32 either way.
  constexpr int kOut = 32;
  for (const Fill fill : kFills) {
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 4u : 1u); ++seed) {
      for (const Size& s : kPlaneSizes) {
        const Area area(s.width, s.height, 2, 3, fill, seed);
        SCOPED_TRACE(testing::Message()
                     << s.width << "x" << s.height << " fill "
                     << static_cast<int>(fill) << " seed " << seed);
        // Portable kernel first, SIMD kernel second; the loop below relies on this order. Its
        // message gives the row's index: 0 for half_hor, 1 for half_ver and 2 for half_centre.
        const PHalfPelFunc kPairs[][2] = {{c.half_hor, sse2->half_hor},
                                          {c.half_ver, sse2->half_ver},
                                          {c.half_centre, sse2->half_centre}};
        for (const auto& pair : kPairs) {
          std::vector<uint8_t> want(kOut * kOut, 7), got(kOut * kOut, 7);
          pair[0](area.at(), area.stride, want.data(), kOut, s.width, s.height);
          pair[1](area.at(), area.stride, got.data(), kOut, s.width, s.height);
          ASSERT_EQ(want, got) << "plane " << (&pair - kPairs);
        }
      }
      // Quarter-sample luma at every fraction and block size.
      for (int size = 0; size < BLOCK_SIZE_ALL; ++size) {
        const int w = kWidths[size], h = kHeights[size];
        // The seed is moved by 100 here and by 200, 300 and 400 further down, so that the areas of
        // one pass do not start from the same random sequence.
        const Area area(w, h, 2, 3, fill, seed + 100);
        for (int frac = 0; frac < 16; ++frac) {
          // Whole-sample parts of either sign: only the fraction counts.
          const int16_t mv_x = static_cast<int16_t>((frac & 3) - 8);
          // The low two bits of frac are the horizontal fraction, the next two the vertical one.
          // For frac 7, mv_x is 3 - 8 = -5, whose low two bits are 3, and mv_y is 1 + 4 = 5, whose
          // low two bits are 1.
          const int16_t mv_y = static_cast<int16_t>((frac >> 2) + 4);
          SCOPED_TRACE(testing::Message()
                       << "luma " << w << "x" << h << " fraction " << frac
                       << " fill " << static_cast<int>(fill));
          std::vector<uint8_t> want(kOut * kOut, 7), got(kOut * kOut, 7);
          c.luma(area.at(), area.stride, want.data(), kOut, mv_x, mv_y, w, h);
          sse2->luma(area.at(), area.stride, got.data(), kOut, mv_x, mv_y, w,
                     h);
          ASSERT_EQ(want, got);
        }
      }
      // Eighth-sample chroma: every fraction, the partition sizes' halves.
      const Size kChromaSizes[] = {{8, 8}, {8, 4}, {4, 8}, {4, 4},
                                   {4, 2}, {2, 4}, {2, 2}, {16, 16}};
      for (const Size& s : kChromaSizes) {
        // Chroma interpolation is bilinear: it needs one sample beyond the block on the right and
        // below, and none before it, hence margins of 0 and 1. For 8x8 the area is 9 by 9.
        const Area area(s.width, s.height, 0, 1, fill, seed + 200);
        for (int frac = 0; frac < 64; ++frac) {
          // The fraction has three bits per direction, and -16 and 8 are multiples of 8, so they
          // leave it alone. For frac 29, mv_x is 5 - 16 = -11 with low bits 5, and mv_y is 3 + 8 =
          // 11 with low bits 3.
          const int16_t mv_x = static_cast<int16_t>((frac & 7) - 16);
          const int16_t mv_y = static_cast<int16_t>((frac >> 3) + 8);
          SCOPED_TRACE(testing::Message() << "chroma " << s.width << "x"
                                          << s.height << " fraction " << frac);
          std::vector<uint8_t> want(kOut * kOut, 7), got(kOut * kOut, 7);
          c.chroma(area.at(), area.stride, want.data(), kOut, mv_x, mv_y,
                   s.width, s.height);
          sse2->chroma(area.at(), area.stride, got.data(), kOut, mv_x, mv_y,
                       s.width, s.height);
          ASSERT_EQ(want, got);
        }
      }
      // Averages of every width up to 32.
      const Area a(32, 4, 0, 0, fill, seed + 300);
      // The second input stays random whatever the pattern, so that the constant areas are
      // averaged with varied values. Neither input has a margin: reading past the 32 samples of
      // the last row leaves the allocation.
      const Area b(32, 4, 0, 0, Fill::kRandom, seed + 400);
      // Goes up one by one, not just over block sizes, so that the split of a row into whole
      // registers and a remainder takes many forms. The 7s beyond w must survive.
      for (int w = 1; w <= 32; ++w) {
        std::vector<uint8_t> want(kOut * kOut, 7), got(kOut * kOut, 7);
        c.average(want.data(), kOut, a.at(), a.stride, b.at(), b.stride, w, 4);
        sse2->average(got.data(), kOut, a.at(), a.stride, b.at(), b.stride, w,
                      4);
        ASSERT_EQ(want, got) << "average width " << w;
      }
    }
  }
}

TEST(PixelKernelsSimdTest, ScanCountsEqualTheScanThenTheCount) {
  // Each scan-and-count kernel stores the scan's levels and returns the
  // count kernel's figure for them, portable and SSE2, on random blocks,
  // the extremes and sparse blocks (a lone level at each position).
  struct Kernels {
    const char* name;
    const ScanCountKernels* kernels;
  };
  // The yardstick is the pair of separate functions called below, so the portable scan-and-count
  // set is itself under test here.
  const Kernels kSets[] = {{"portable", &PortableScanCountKernels()},
                           {"SSE2", Sse2ScanCountKernels()}};
  uint32_t seed = 11;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Kernels& set : kSets) {
    // A missing SSE2 set is passed over without skipping the test, because the portable set and
    // the table check after the loop do not need it.
    if (!set.kernels)
      continue;
    for (int round = 0; round < 300; ++round) {
      int16_t block[16];
      for (int i = 0; i < 16; ++i) {
        // Drawn whether the case uses it or not, so the sequence advances by 16 in each round.
        const uint32_t r = next();
        switch (round % 4) {
          case 0:
            block[i] = static_cast<int16_t>(r);
            break;
          case 1:  // the extremes and zero
            // Bit 0 chooses between zero and an extreme, bit 1 the sign.
            block[i] = (r & 1) ? ((r & 2) ? 32767 : -32768) : 0;
            break;
          case 2:  // sparse small levels, as most blocks are
            // Three of the four values of the low two bits give 0. The rest take r % 5 - 2, from
            // -2 to 2, which can be 0 again.
            block[i] = (r & 3) ? 0 : static_cast<int16_t>(int(r % 5) - 2);
            break;
          default:  // one level, or none
            // Rounds 3, 7, 11 and so on move the lone level through positions 0, 1, 2 and onwards.
            // The remainder can also be 16, which matches no i and leaves the block empty, as in
            // round 67, where 67 / 4 = 16.
            block[i] = i == round / 4 % 17 ? -1 : 0;
            break;
        }
      }
      SCOPED_TRACE(testing::Message() << set.name << " round " << round);
      int16_t want[16], got[16];
      std::fill(got, got + 16, 7);
      Qv264Scan4x4DcAc_c(want, block);
      ASSERT_EQ(set.kernels->scan4x4_dc_ac_count(got, block),
                Qv264GetNoneZeroCount_c(want));
      ASSERT_TRUE(std::equal(want, want + 16, got));
      std::fill(got, got + 16, 7);
      // An AC scan leaves the DC out, so the expected count has to be taken from want; counting
      // the block itself would include the DC.
      Qv264Scan4x4Ac_c(want, block);
      ASSERT_EQ(set.kernels->scan4x4_ac_count(got, block),
                Qv264GetNoneZeroCount_c(want));
      ASSERT_TRUE(std::equal(want, want + 16, got));
    }
  }
  // Starts out empty, so the pointer checked next can only come from the initialisation, which has
  // to choose the portable kernel when no feature is given.
  TagQvsFuncPointerList table = {};
  QvsInitEncodingFuncs(&table, 0);
  EXPECT_EQ(table.pfScan4x4AcCount, &Qv264Scan4x4AcCount_c);
  if (Sse2ScanCountKernels()) {
    // The same table is initialised again, so the SSE2 kernel has to replace the portable pointer.
    QvsInitEncodingFuncs(&table, kQvsCpuSse2);
    EXPECT_EQ(table.pfScan4x4DcAcCount,
              Sse2ScanCountKernels()->scan4x4_dc_ac_count);
  }
}

TEST(PixelKernelsSimdTest, Sse2CavlcMasksEqualThePortableOnes) {
  const PCavlcMasksFunc simd = Sse2CavlcMasks();
  if (!simd)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  uint32_t seed = 3;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    // end_index is the position of the last coefficient, counted in. Up to 3 the vector holds just
    // four values, 8 bytes, so a kernel loading a full 16-byte register there reads past the
    // allocation.
    for (int32_t end_index = 0; end_index < 16; ++end_index) {
      // Chroma DC blocks have four coefficients and nothing after them.
      std::vector<int16_t> block(end_index < 4 ? 4 : 16);
      for (int16_t& v : block) {
        const uint32_t r = next();
        switch (round % 5) {
          case 0:  // sparse small levels, as most blocks are
            v = (r & 3) ? 0 : static_cast<int16_t>(static_cast<int>(r % 7) - 3);
            break;
          case 1:
            v = static_cast<int16_t>(r);
            break;
          case 2:  // the extremes and zero
            v = (r & 1) ? ((r & 2) ? 32767 : -32768) : 0;
            break;
          case 3: {
            // A saturating pack must keep these non-zero, and only 1 and
            // -1 may come out as 1 or -1 (their low bytes may too).
            constexpr int16_t kNear[] = {0,    1,   -1,   256, -256, 257,
                                         -257, 255, -255, 129, -129, 2,
                                         -2,   127, -128, 0};
            // Cutting to the low byte would turn 256 into 0 and 257 into 1, whereas saturation
            // gives 127 for both. In the same way 255 would come out as -1 and -255 as 1.
            v = kNear[r % 16];
            break;
          }
          default:  // all zero or a lone level at either end
            v = 0;
            break;
        }
      }
      // Case 4 goes through three forms: round 4 leaves the block empty, round 9 puts -1 at
      // position 0 and round 14 puts it at end_index, the last position that counts.
      if (round % 5 == 4 && (round / 5) % 3 > 0)
        block[(round / 5) % 3 == 1 ? 0 : end_index] = -1;
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " end " << end_index);
      const CavlcMasks want = Qv264CavlcMasks_c(block.data(), end_index);
      const CavlcMasks got = simd(block.data(), end_index);
      // Compared field by field, so that a failure names the mask that differs.
      ASSERT_EQ(want.non_zero, got.non_zero);
      ASSERT_EQ(want.ones, got.ones);
      ASSERT_EQ(want.negative, got.negative);
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2IntraVaaVarianceEqualsThePortableOne) {
  const PIntraVaaVarianceFunc simd = Sse2IntraVaaVariance();
  if (!simd)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  for (const Fill fill : kFills) {
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
         ++seed) {
      // Writes both planes, so the pattern that the loops below lay over b has to be renewed for
      // each seed.
      FillPlanes(fill, seed, &p);
      // Blocks of full and empty 4x4s: the largest spread of the means.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          p.b[y * Planes::kStride + x] = ((x >> 2) + (y >> 2)) & 1 ? 255 : 0;
      // The top left 16x16 of b is now a checkerboard of 4x4 blocks: x = 5, y = 2 gives (1 + 0) &
      // 1 = 1 and so 255, while x = 5, y = 6 gives (1 + 1) & 1 = 0 and so 0.
      for (int offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(testing::Message()
                     << "fill " << static_cast<int>(fill) << " seed " << seed
                     << " offset " << offset);
        const uint8_t* a = p.a.data() + Planes::kStride + offset;
        ASSERT_EQ(AnalysisVaaInfoIntra_c(a, Planes::kStride),
                  simd(a, Planes::kStride));
        ASSERT_EQ(AnalysisVaaInfoIntra_c(p.b.data(), Planes::kStride),
                  simd(p.b.data(), Planes::kStride));
      }
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2VaaSadEqualsThePortableOne) {
  const Qv264VP::PVaaCalcSadFunc simd = Qv264VP::Sse2VaaCalcSad();
  if (!simd)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual, Fill::kStripes};
  Planes p;
  // Three by two macroblocks, a picture width that is no multiple of 16
  // (the partial column is left out) and rows of every alignment.
  constexpr int kMbs = 6;
  // kMbs follows from the picture size passed below: 53 / 16 = 3 macroblocks across and 32 / 16 =
  // 2 down. It has to change with that size, as it also sets the length of the result arrays.
  for (const Fill fill : kFills) {
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
         ++seed) {
      FillPlanes(fill, seed, &p);
      for (int offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(testing::Message()
                     << "fill " << static_cast<int>(fill) << " seed " << seed
                     << " offset " << offset);
        int32_t want[kMbs][4], got[kMbs][4];
        // Different start values, so that the comparison fails if neither function writes the
        // frame's sum.
        int32_t frame_want = -1, frame_got = -2;
        // The first plane moves through 16 offsets while the second stays one sample in, so the
        // alignment of the two inputs to each other changes as well.
        Qv264VP::Qv264VAACalcSad_c(p.a.data() + offset, p.b.data() + 1, 48 + 5,
                                   32, Planes::kStride, &frame_want, want);
        simd(p.a.data() + offset, p.b.data() + 1, 48 + 5, 32, Planes::kStride,
             &frame_got, got);
        ASSERT_EQ(frame_want, frame_got);
        for (int mb = 0; mb < kMbs; ++mb)
          for (int b = 0; b < 4; ++b)
            ASSERT_EQ(want[mb][b], got[mb][b]) << "mb " << mb << " block " << b;
      }
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2DequantisationEqualsThePortableOne) {
  const DequantKernels* simd = Sse2DequantKernels();
  if (!simd)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  uint32_t seed = 17;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // 208 = 4 * 52. The first 104 rounds go through the 52 rows of the table twice, the other 104
  // take random factors.
  for (int round = 0; round < 208; ++round) {
    int16_t coefficients[64];
    for (int16_t& v : coefficients) {
      switch (round % 4) {
        case 0:  // levels a quantiser gives
          v = static_cast<int16_t>(static_cast<int>(next() % 81) - 40);
          break;
        case 1:  // products past 16 bits keep their low bits
          // For instance 300 * 300 = 90000 is kept as 90000 - 65536 = 24464.
          v = static_cast<int16_t>(next());
          break;
        case 2:
          v = (next() & 1) ? 32767 : -32768;
          break;
        default:
          v = static_cast<int16_t>((next() & 3) == 0 ? 1 : 0);
          break;
      }
    }
    // Every QP's factors, and factors outside the tables.
    uint16_t odd[8];
    // Uses the whole range of uint16_t, so factors from 32768 up, which would be negative as
    // int16_t, are included. They are drawn in the table rounds too, where they go unused.
    for (uint16_t& f : odd)
      f = static_cast<uint16_t>(next());
    const uint16_t* scale = round < 104 ? g_kuiDequantCoeff[round % 52] : odd;
    SCOPED_TRACE(testing::Message() << "round " << round);
    int16_t want[64], got[64];
    std::copy(coefficients, coefficients + 64, want);
    std::copy(coefficients, coefficients + 64, got);
    QvsDequant4x4_c(want, scale);
    simd->dequant4x4(got, scale);
    // dequant4x4 works on one block, yet 64 entries are compared: the SIMD kernel must leave the
    // 48 behind it as the portable function does.
    ASSERT_TRUE(std::equal(want, want + 64, got));
    std::copy(coefficients, coefficients + 64, want);
    std::copy(coefficients, coefficients + 64, got);
    QvsDequantFour4x4_c(want, scale);
    simd->dequant_four4x4(got, scale);
    ASSERT_TRUE(std::equal(want, want + 64, got));
  }
}

TEST(PixelKernelsSimdTest, TheTableTakesTheSse2KernelsWithTheFeature) {
  // The SSE2 getters below are dereferenced without checks of their own, so the test relies on a
  // build having all of those sets once it has this one.
  if (!Sse2SampleCostKernels())
    GTEST_SKIP() << "no SSE2 kernels in this build";
  TagQvsFuncPointerList table = {};
  QvsInitSampleSadFunc(&table, kQvsCpuSse2);
  for (int size = 0; size < BLOCK_SIZE_ALL; ++size) {
    EXPECT_EQ(table.pfSad[size], Sse2SampleCostKernels()->sad[size]);
    EXPECT_EQ(table.pfSatd[size], Sse2SampleCostKernels()->satd[size]);
    EXPECT_EQ(table.pfSadFour[size], Sse2SampleCostKernels()->sad_four[size]);
  }
  EXPECT_EQ(table.pfSa8d8x8, Sse2SampleCostKernels()->sa8d8x8);
  // The table holds these kernels under another pointer type, so they are cast back for the
  // comparison. Nothing is called through them here.
  EXPECT_EQ(reinterpret_cast<PIntraThreeSadsFunc>(table.pfI16x16PredSad),
            Sse2IntraSadKernels()->i16x16);
  EXPECT_EQ(reinterpret_cast<PIntraThreeSadsFunc>(table.pfChromaPredSad),
            Sse2IntraSadKernels()->chroma);
  // There is no check of the processor, because this test compares the AVX2 kernels by address
  // without calling them and passes the feature flags by hand.
  if (Avx2SampleCostKernels()) {
    QvsInitSampleSadFunc(&table, kQvsCpuSse2 | kQvsCpuAvx2);
    // With both flags set, the 16x16 SATD has to come from the AVX2 set and the 8x8 SATD still
    // from the SSE2 set: one table can mix levels from size to size.
    EXPECT_EQ(table.pfSatd[BLOCK_16x16],
              Avx2SampleCostKernels()->satd[BLOCK_16x16]);
    EXPECT_EQ(table.pfSatd[BLOCK_8x8],
              Sse2SampleCostKernels()->satd[BLOCK_8x8]);
    EXPECT_EQ(reinterpret_cast<PIntraThreeSadsFunc>(table.pfI16x16PredSad),
              Avx2IntraSadKernels()->i16x16);
    EXPECT_EQ(reinterpret_cast<PIntraThreeSadsFunc>(table.pfChromaPredSad),
              Avx2IntraSadKernels()->chroma);
    // The 4x4 kernel beside the table follows the table's level.
    EXPECT_EQ(&IntraSadKernelsOf(&table), Avx2IntraSadKernels());
  }
  // The same table, not cleared in between: without features the portable pointers have to replace
  // the SIMD ones. Index 3 is the 8x8 size.
  QvsInitSampleSadFunc(&table, 0);
  EXPECT_EQ(table.pfSatd[BLOCK_8x8], PortableSampleCostKernels().satd[3]);
  EXPECT_EQ(table.pfSa8d8x8, &Qv264SampleSa8d8x8_c);
  EXPECT_EQ(reinterpret_cast<PIntraThreeSadsFunc>(table.pfChromaPredSad),
            &QvsChromaThreeSads_c);
  TagMcFunc mc = {};
  InitMcFunc(&mc, kQvsCpuSse2);
  EXPECT_EQ(mc.pfLumaHalfPelCentre, Sse2McKernels()->half_centre);
  EXPECT_EQ(mc.pfLumaMc, Sse2McKernels()->luma);
  tagDeblockingFunc deblocking = {};
  DeblockingInit(&deblocking, kQvsCpuSse2);
  EXPECT_EQ(deblocking.pfChromaLt4Hor, Sse2ChromaDeblockKernels()->lt4_hor);
  EXPECT_EQ(deblocking.pfLumaLt4Hor, Sse2LumaDeblockKernels()->lt4_hor);
  // With AVX2 added, luma deblocking moves to the AVX2 kernels while chroma deblocking stays with
  // SSE2.
  if (Avx2LumaDeblockKernels()) {
    DeblockingInit(&deblocking, kQvsCpuSse2 | kQvsCpuAvx2);
    EXPECT_EQ(deblocking.pfLumaLt4Hor, Avx2LumaDeblockKernels()->lt4_hor);
    EXPECT_EQ(deblocking.pfChromaLt4Hor, Sse2ChromaDeblockKernels()->lt4_hor);
  }
  DeblockingInit(&deblocking, 0);
  EXPECT_EQ(deblocking.pfChromaLt4Hor, &Qv264DeblockChromaLt4H_c);
  TagQvsFuncPointerList intra = {};
  QvsInitIntraPredFuncs(&intra, kQvsCpuSse2);
  // One mode per table is sampled, 3 for 16x16 and 5 for 4x4, and stands for the rest.
  EXPECT_EQ(intra.pfI16x16Pred[3], Sse2IntraPredKernels()->i16x16[3]);
  EXPECT_EQ(intra.pfI4x4Pred[5], Sse2IntraPredKernels()->i4x4[5]);
  QvsInitIntraPredFuncs(&intra, 0);
  EXPECT_EQ(intra.pfChromaPred[3], g_kpfChromaPred[3]);

  // Takes mc back to the portable functions. The last expectation of this test reads the same
  // table and depends on this call.
  InitMcFunc(&mc, 0);
  EXPECT_EQ(mc.pfLumaHalfPelCentre, &Qv264McHorVer22_c);
  TagQvsFuncPointerList coeff = {};
  InitCoeffFunc(&coeff, false, kQvsCpuSse2);
  // The expectation after this one compares two truth values: with an SSE2 masks kernel the writer
  // must be another function than QvsSpatialWriteMbSyn, without one it must be that function.
  EXPECT_EQ(reinterpret_cast<PCavlcMasksFunc>(coeff.pfCavlcParamCal),
            Sse2CavlcMasks());
  // The macroblock writer built on that kernel.
  EXPECT_EQ(reinterpret_cast<PWriteMbSyntaxFunc>(coeff.pfWriteMbSyntax) ==
                &QvsSpatialWriteMbSyn,
            Sse2CavlcMasks() == nullptr);
  // Two initialisers share the coeff table from here on, so each check comes straight after the
  // call whose result it reads.
  QvsInitReconstructionFuncs(&coeff, kQvsCpuSse2);
  EXPECT_EQ(coeff.pfDequantFour4x4, Sse2DequantKernels()->dequant_four4x4);
  QvsInitReconstructionFuncs(&coeff, 0);
  EXPECT_EQ(coeff.pfDequant4x4, &QvsDequant4x4_c);
  InitCoeffFunc(&coeff, false, 0);
  EXPECT_EQ(reinterpret_cast<PCavlcMasksFunc>(coeff.pfCavlcParamCal),
            &Qv264CavlcMasks_c);
  EXPECT_EQ(reinterpret_cast<PWriteMbSyntaxFunc>(coeff.pfWriteMbSyntax),
            &QvsSpatialWriteMbSyn);
  EXPECT_EQ(mc.pfChromaMc, &Qv264McChroma_c);
}

}  // namespace
}  // namespace Qv264Enc
