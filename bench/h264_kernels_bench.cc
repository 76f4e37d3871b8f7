// The encoder's portable pixel kernels on the work of real frames:
// - SATD of a 16x16 block and the four one-sample-displaced SADs;
// - a macroblock's 4x4 transform round trip (forward, quantise, dequantise,
//   inverse and add, sixteen blocks);
// - the three half-sample planes of a 720p reference picture;
// - the edge filters over every macroblock edge of a 720p picture.
// Figures are read against the inter-coding targets; the kernels are the
// plain ones, so these runs are the baseline a faster entry must beat.
#include <stdint.h>

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace {

using namespace Qv264Enc;

std::vector<uint8_t> RandomPlane(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> plane(size);
  for (auto& s : plane)
    s = static_cast<uint8_t>(rng() & 0xFF);
  return plane;
}

void BM_Satd16x16(benchmark::State& state) {
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Qv264SampleSatd16x16_c(a.data(), 64, b.data() + 65, 64));
}
BENCHMARK(BM_Satd16x16);

void BM_SadFour16x16(benchmark::State& state) {
  const auto a = RandomPlane(64 * 64, 1), b = RandomPlane(64 * 64, 2);
  int32_t sads[4];
  for (auto _ : state) {
    Qv264SampleSadFour16x16_c(a.data(), 64, b.data() + 65 * 2, 64, sads);
    benchmark::DoNotOptimize(sads);
  }
}
BENCHMARK(BM_SadFour16x16);

void BM_Transform4x4RoundTripMb(benchmark::State& state) {
  const auto src = RandomPlane(16 * 16, 3), pred = RandomPlane(16 * 16, 4);
  std::vector<uint8_t> rec(16 * 16);
  int16_t c[16];
  const int qp = 26;
  for (auto _ : state) {
    for (int b = 0; b < 16; ++b) {
      const int off = (b / 4) * 4 * 16 + (b % 4) * 4;
      Qv264DctT4_c(c, src.data() + off, 16, pred.data() + off, 16);
      Qv264Quant4x4_c(c, g_kiQuantInterFF[qp], g_kiQuantMF[qp]);
      QvsDequant4x4_c(c, g_kuiDequantCoeff[qp]);
      Qv264IDctT4Rec_c(rec.data() + off, 16, pred.data() + off, 16, c);
    }
    benchmark::DoNotOptimize(rec.data());
  }
}
BENCHMARK(BM_Transform4x4RoundTripMb);

constexpr int kWidth = 1280, kHeight = 720, kStride = kWidth + 64;

void BM_HalfSamplePlanes720p(benchmark::State& state) {
  const auto ref = RandomPlane(kStride * (kHeight + 64), 5);
  std::vector<uint8_t> h(kStride * kHeight), v(kStride * kHeight),
      c(kStride * kHeight);
  const uint8_t* origin = ref.data() + 32 * kStride + 32;
  for (auto _ : state) {
    Qv264McHorVer20_c(origin, kStride, h.data(), kStride, kWidth, kHeight);
    Qv264McHorVer02_c(origin, kStride, v.data(), kStride, kWidth, kHeight);
    Qv264McHorVer22_c(origin, kStride, c.data(), kStride, kWidth, kHeight);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_HalfSamplePlanes720p)->Unit(benchmark::kMillisecond);

void BM_Deblocking720p(benchmark::State& state) {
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
          Qv264DeblockLumaEq4H_c(mb, kStride, 40, 10);
        if (y)
          Qv264DeblockLumaEq4V_c(mb, kStride, 40, 10);
        for (int e = 4; e < 16; e += 4) {
          Qv264DeblockLumaLt4H_c(mb + e, kStride, 40, 10, tc0);
          Qv264DeblockLumaLt4V_c(mb + e * kStride, kStride, 40, 10, tc0);
        }
      }
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK(BM_Deblocking720p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
