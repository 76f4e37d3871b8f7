// The encoder's pixel kernels on the work of real frames, taken from the
// kernel table as each feature word fills it (argument: 0 the portable
// kernels, 1 SSE2, 3 SSE2 and AVX2; a word the processor lacks is
// skipped):
// - SATD of a 16x16 block and the four one-sample-displaced SADs;
// - the V, H and DC SADs of a macroblock's luma and chroma;
// - a macroblock's 4x4 transform round trip (forward, quantise, dequantise,
//   inverse and add, sixteen blocks);
// - a chroma plane's transform with its AC and DC quantisation, in the
//   two orders the DC Hadamard allows;
// - the three half-sample planes of a 720p reference picture;
// - the edge filters over every macroblock edge of a 720p picture.
// Figures are read against the inter-coding targets; the portable runs
// are the baseline a faster entry must beat.
#include <stdint.h>

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace {

using namespace Qv264Enc;

// The kernel table for the feature word `state.range(0)`; false (and the
// run skipped) when the processor lacks one of its features.
bool TableFor(benchmark::State& state, TagQvsFuncPointerList* table) {
  const uint32_t cpu = static_cast<uint32_t>(state.range(0));
  if ((Qv264CPUFeatureDetect(nullptr) & cpu) != cpu) {
    state.SkipWithError("the processor lacks these features");
    return false;
  }
  *table = {};
  QvsInitSampleSadFunc(table, cpu);
  InitMcFunc(&table->sMcFunc, cpu);
  QvsInitEncodingFuncs(table, cpu);
  QvsInitReconstructionFuncs(table, cpu);
  DeblockingInit(&table->sDeblockingFunc, cpu);
  return true;
}

std::vector<uint8_t> RandomPlane(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> plane(size);
  for (auto& s : plane)
    s = static_cast<uint8_t>(rng() & 0xFF);
  return plane;
}

void BM_Satd16x16(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        t.pfSatd[BLOCK_16x16](a.data(), 64, b.data() + 65, 64));
}
BENCHMARK(BM_Satd16x16)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Arg(kQvsCpuSse2 | kQvsCpuAvx2);

void BM_SadFour16x16(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  int32_t sads[4];
  for (auto _ : state) {
    t.pfSadFour[BLOCK_16x16](a.data(), 64, b.data() + 65 * 2, 64, sads);
    benchmark::DoNotOptimize(sads);
  }
}
BENCHMARK(BM_SadFour16x16)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Arg(kQvsCpuSse2 | kQvsCpuAvx2);

void BM_Sa8d8x8(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(t.pfSa8d8x8(a.data(), 64, b.data() + 65, 64));
}
BENCHMARK(BM_Sa8d8x8)->Arg(0)->Arg(kQvsCpuSse2);

// The V, H and DC SADs of a 16x16 luma block and of both chroma planes of
// a macroblock, as the low-complexity intra decision takes them.
void BM_IntraThreeSadsMb(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto luma = reinterpret_cast<PIntraThreeSadsFunc>(t.pfI16x16PredSad);
  const auto chroma = reinterpret_cast<PIntraThreeSadsFunc>(t.pfChromaPredSad);
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  int32_t sads[9];
  for (auto _ : state) {
    luma(a.data() + 65, 64, b.data(), 64, sads);
    chroma(a.data() + 64 * 20 + 1, 64, b.data() + 16, 64, sads + 3);
    chroma(a.data() + 64 * 20 + 17, 64, b.data() + 24, 64, sads + 6);
    benchmark::DoNotOptimize(sads);
  }
}
BENCHMARK(BM_IntraThreeSadsMb)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Arg(kQvsCpuSse2 | kQvsCpuAvx2);

// A macroblock's costs with every neighbour: the four-mode SADs of its
// luma and of both chroma planes (arg 1: each alone, 0 luma, 1 chroma),
// as the low-complexity intra decision takes them.
void BM_IntraFourSadsMb(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const IntraSadKernels& k = IntraSadKernelsOf(&t);
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  const uint8_t* blocks[2] = {a.data() + 64 * 20 + 1, a.data() + 64 * 20 + 17};
  const uint8_t* sources[2] = {b.data() + 16, b.data() + 24};
  const int32_t strides[2] = {64, 64};
  int32_t sads[8];
  const int64_t which = state.range(1);
  for (auto _ : state) {
    if (which != 1)
      k.i16x16_four(a.data() + 65, 64, b.data(), 64, sads);
    if (which != 0)
      k.chroma_four(blocks, strides, sources, strides, sads + 4);
    benchmark::DoNotOptimize(sads);
  }
}
BENCHMARK(BM_IntraFourSadsMb)
    ->Args({0, 0})
    ->Args({kQvsCpuSse2 | kQvsCpuAvx2, 0})
    ->Args({0, 1})
    ->Args({kQvsCpuSse2 | kQvsCpuAvx2, 1});

void BM_Transform4x4RoundTripMb(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto src = RandomPlane(16 * 16, 3), pred = RandomPlane(16 * 16, 4);
  std::vector<uint8_t> rec(16 * 16);
  int16_t c[64];
  const int qp = 26;
  for (auto _ : state) {
    // Four 8x8 quadrants of four blocks each, as the encoder codes them.
    for (int q = 0; q < 4; ++q) {
      const int off = (q / 2) * 8 * 16 + (q % 2) * 8;
      t.pfDctFour4x4(c, src.data() + off, 16, pred.data() + off, 16);
      t.pfQuantFour4x4(c, g_kiQuantInterFF[qp], g_kiQuantMF[qp]);
      t.pfDequantFour4x4(c, g_kuiDequantCoeff[qp]);
      t.pfIdctFour4x4Rec(rec.data() + off, 16, pred.data() + off, 16, c);
    }
    benchmark::DoNotOptimize(rec.data());
  }
}
BENCHMARK(BM_Transform4x4RoundTripMb)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Arg(kQvsCpuSse2 | kQvsCpuAvx2);

// A chroma plane's forward transform and quantisation with its DC
// Hadamard at QP 30 (second argument 0: the DCs cleared by the Hadamard
// before the AC quantisation reloads the blocks; 1: the AC quantised
// first, the DCs left in place for the Hadamard).
void BM_ChromaDctQuant(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const bool ac_first = state.range(1) != 0;
  const auto src = RandomPlane(8 * 8, 3), pred = RandomPlane(8 * 8, 4);
  int16_t c[64];
  int16_t dct[4], levels[4], max[4];
  const int qp = 30;
  const int16_t* ff = g_kiQuantIntraFF[qp];
  const int16_t* mf = g_kiQuantMF[qp];
  const int16_t dc_ff = static_cast<int16_t>(2 * ff[0]);
  const int16_t dc_mf = static_cast<int16_t>(mf[0] >> 1);
  for (auto _ : state) {
    t.pfDctFour4x4(c, src.data(), 8, pred.data(), 8);
    if (ac_first) {
      t.pfQuantFour4x4AcMax(c, ff, mf, max);
      t.pfHadamardQuant2x2(c, dc_ff, dc_mf, dct, levels);
    } else {
      t.pfHadamardQuant2x2(c, dc_ff, dc_mf, dct, levels);
      t.pfQuantFour4x4Max(c, ff, mf, max);
    }
    benchmark::DoNotOptimize(max);
    benchmark::DoNotOptimize(levels);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ChromaDctQuant)
    ->Args({kQvsCpuSse2, 0})
    ->Args({kQvsCpuSse2, 1})
    ->Args({kQvsCpuSse2 | kQvsCpuAvx2, 0})
    ->Args({kQvsCpuSse2 | kQvsCpuAvx2, 1});

constexpr int kWidth = 1280, kHeight = 720, kStride = kWidth + 64;

void BM_HalfSamplePlanes720p(benchmark::State& state) {
  TagQvsFuncPointerList t;
  if (!TableFor(state, &t))
    return;
  const auto ref = RandomPlane(kStride * (kHeight + 64), 5);
  std::vector<uint8_t> h(kStride * kHeight), v(kStride * kHeight),
      c(kStride * kHeight);
  const uint8_t* origin = ref.data() + 32 * kStride + 32;
  const TagMcFunc& mc = t.sMcFunc;
  for (auto _ : state) {
    mc.pfLumaHalfPelHor(origin, kStride, h.data(), kStride, kWidth, kHeight);
    mc.pfLumaHalfPelVer(origin, kStride, v.data(), kStride, kWidth, kHeight);
    mc.pfLumaHalfPelCentre(origin, kStride, c.data(), kStride, kWidth, kHeight);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_HalfSamplePlanes720p)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Unit(benchmark::kMillisecond);

void BM_Deblocking720p(benchmark::State& state) {
  TagQvsFuncPointerList table;
  if (!TableFor(state, &table))
    return;
  const tagDeblockingFunc& f = table.sDeblockingFunc;
  auto plane = RandomPlane(kStride * (kHeight + 64), 6);
  // Smooth samples so that the filters do work on most lines.
  for (auto& s : plane)
    s = static_cast<uint8_t>(100 + (s & 7));
  uint8_t* origin = plane.data() + 32 * kStride + 32;
  const int8_t tc0[4] = {2, 2, 2, 2};
  for (auto _ : state) {
    for (int y = 0; y < kHeight; y += 16)
      for (int x = 0; x < kWidth; x += 16) {
        uint8_t* mb = origin + y * kStride + x;
        if (x)
          f.pfLumaEq4Hor(mb, kStride, 40, 10);
        if (y)
          f.pfLumaEq4Ver(mb, kStride, 40, 10);
        for (int e = 4; e < 16; e += 4) {
          f.pfLumaLt4Hor(mb + e, kStride, 40, 10, tc0);
          f.pfLumaLt4Ver(mb + e * kStride, kStride, 40, 10, tc0);
        }
      }
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK(BM_Deblocking720p)
    ->Arg(0)
    ->Arg(kQvsCpuSse2)
    ->Arg(kQvsCpuSse2 | kQvsCpuAvx2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
