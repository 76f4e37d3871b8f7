#include <stdint.h>

#include <vector>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/sample_cost_sse2.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

constexpr int kWidths[BLOCK_SIZE_ALL] = {16, 16, 8, 8, 4, 8, 4};
constexpr int kHeights[BLOCK_SIZE_ALL] = {16, 8, 16, 8, 4, 4, 8};

// Two planes with room for a block at any offset and its four neighbour
// positions, filled as `kind` says.
struct Planes {
  static constexpr int kStride = 64 + 3;  // odd: no row is aligned
  std::vector<uint8_t> a = std::vector<uint8_t>(kStride * 40);
  std::vector<uint8_t> b = std::vector<uint8_t>(kStride * 40);
};

enum class Fill { kRandom, kZeroAgainstFull, kFullAgainstZero, kEqual, kStripes };

void FillPlanes(Fill kind, uint32_t seed, Planes* p) {
  for (size_t i = 0; i < p->a.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t r = static_cast<uint8_t>(seed >> 16);
    switch (kind) {
      case Fill::kRandom:
        p->a[i] = r;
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
        p->b[i] = (i & 1) ? 0 : 255;
        break;
    }
  }
}

TEST(PixelKernelsSimdTest, Sse2SampleCostsEqualThePortableOnes) {
  const SampleCostKernels* sse2 = Sse2SampleCostKernels();
  if (!sse2)
    GTEST_SKIP() << "no SSE2 kernels in this build";
  const SampleCostKernels& c = PortableSampleCostKernels();
  const Fill kFills[] = {Fill::kRandom, Fill::kZeroAgainstFull,
                         Fill::kFullAgainstZero, Fill::kEqual,
                         Fill::kStripes};
  Planes p;
  for (const Fill fill : kFills) {
    for (uint32_t seed = 1; seed <= (fill == Fill::kRandom ? 20u : 1u);
         ++seed) {
      FillPlanes(fill, seed, &p);
      for (int size = 0; size < BLOCK_SIZE_ALL; ++size) {
        // Offsets of every alignment, away from the edges the four
        // neighbour positions read.
        for (int offset = 0; offset < 16; ++offset) {
          const uint8_t* a = p.a.data() + Planes::kStride * 2 + 1 + offset;
          const uint8_t* b = p.b.data() + Planes::kStride * 3 + 2 + offset;
          const int sa = Planes::kStride, sb = Planes::kStride;
          SCOPED_TRACE(testing::Message()
                       << "size " << size << " (" << kWidths[size] << "x"
                       << kHeights[size] << ") offset " << offset << " fill "
                       << static_cast<int>(fill) << " seed " << seed);
          ASSERT_EQ(c.sad[size](a, sa, b, sb), sse2->sad[size](a, sa, b, sb));
          ASSERT_EQ(c.satd[size](a, sa, b, sb),
                    sse2->satd[size](a, sa, b, sb));
          int32_t want[4], got[4];
          c.sad_four[size](a, sa, b, sb, want);
          sse2->sad_four[size](a, sa, b, sb, got);
          for (int k = 0; k < 4; ++k)
            ASSERT_EQ(want[k], got[k]) << "neighbour " << k;
        }
      }
    }
  }
}

TEST(PixelKernelsSimdTest, TheTableTakesTheSse2KernelsWithTheFeature) {
  if (!Sse2SampleCostKernels())
    GTEST_SKIP() << "no SSE2 kernels in this build";
  TagQvsFuncPointerList table = {};
  QvsInitSampleSadFunc(&table, kQvsCpuSse2);
  for (int size = 0; size < BLOCK_SIZE_ALL; ++size) {
    EXPECT_EQ(table.pfSad[size], Sse2SampleCostKernels()->sad[size]);
    EXPECT_EQ(table.pfSatd[size], Sse2SampleCostKernels()->satd[size]);
    EXPECT_EQ(table.pfSadFour[size], Sse2SampleCostKernels()->sad_four[size]);
  }
  QvsInitSampleSadFunc(&table, 0);
  EXPECT_EQ(table.pfSatd[BLOCK_8x8], PortableSampleCostKernels().satd[3]);
}

}  // namespace
}  // namespace Qv264Enc
