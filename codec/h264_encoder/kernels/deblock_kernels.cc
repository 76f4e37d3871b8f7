/*
 * Filters luma and chroma block edges one line at a time in plain C++, for bS < 4 and bS 4. The
 * four line functions see only a pointer to q0 and a step across the edge, so the same code serves
 * both directions. The exported functions walk the lines: the V forms step by the stride across
 * the edge and by 1 along it, the H forms the other way round. For bS < 4 the walkers also hand
 * each line the tc0 of its segment and skip segments whose tc0 is negative.
 */
#include <stdlib.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

namespace {

// Needed where a correction leaves the sample range: p0 = 254 with delta 4 gives 258, stored as
// 255.
inline uint8_t Clip255(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One line across the edge: `p` is q0, samples `step` apart. Clause
// 8.7.2.3 (bS < 4) and 8.7.2.4 (bS 4).
void LumaLt4(uint8_t* p,
             int32_t step,
             int32_t alpha,
             int32_t beta,
             int32_t tc0) {
  // The samples are copied before anything is written, because the p1 and q1 updates below still
  // need the unfiltered p0 and q0.
  const int32_t p0 = p[-step], p1 = p[-2 * step], p2 = p[-3 * step];
  const int32_t q0 = p[0], q1 = p[step], q2 = p[2 * step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
    return;
  // A side that is flat up to its third sample widens the limit for delta by one and also gets its
  // second sample filtered.
  const bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
  const int32_t tc = tc0 + ap + aq;
  // Example with 60 60 60 | 70 70 70, tc0 = 1 and beta above 0: both sides are flat, so tc = 3;
  // the raw value (40 - 10 + 4) >> 3 = 4 is cut to 3, giving p0 = 63 and q0 = 67.
  const int32_t delta =
      std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
  p[-step] = Clip255(p0 + delta);
  p[0] = Clip255(q0 - delta);
  // The limit here is tc0, not tc, so tc0 = 0 leaves p1 as it is. No Clip255 is needed: the result
  // lies between p1 and the average of p2 and the rounded mean of p0 and q0. In the example above,
  // 5 >> 1 = 2 is cut to 1 and p1 becomes 61.
  if (ap)
    p[-2 * step] = static_cast<uint8_t>(
        p1 +
        std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
  if (aq)
    p[step] = static_cast<uint8_t>(
        q1 +
        std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
}

void LumaEq4(uint8_t* p, int32_t step, int32_t alpha, int32_t beta) {
  const int32_t p0 = p[-step], p1 = p[-2 * step], p2 = p[-3 * step],
                p3 = p[-4 * step];
  const int32_t q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
    return;
  // The strong filter wants a step much smaller than alpha: with alpha = 40 the difference of p0
  // and q0 has to be below 12. Each side then decides for itself, so one may be filtered strongly
  // and the other weakly.
  const bool strong = abs(p0 - q0) < ((alpha >> 2) + 2);
  if (strong && abs(p2 - p0) < beta) {
    // With four samples of 60 against four of 70, and thresholds that pass, this side becomes 60
    // 61 63 64 and the other 66 68 69 70. p3 and q3 are read but never written.
    p[-step] =
        static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    p[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    p[-3 * step] =
        static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    // The weak form changes p0 alone. As a weighted average with weights summing to 4 it cannot
    // leave 0..255.
    p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (strong && abs(q2 - q0) < beta) {
    p[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    p[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    p[2 * step] =
        static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

void ChromaLt4(uint8_t* p,
               int32_t step,
               int32_t alpha,
               int32_t beta,
               int32_t tc0) {
  const int32_t p0 = p[-step], p1 = p[-2 * step];
  const int32_t q0 = p[0], q1 = p[step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
    return;
  // Chroma looks at no third sample, so the limit is fixed at tc0 + 1; even tc0 = 0 allows a
  // change of one.
  const int32_t tc = tc0 + 1;
  const int32_t delta =
      std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
  p[-step] = Clip255(p0 + delta);
  p[0] = Clip255(q0 - delta);
}

void ChromaEq4(uint8_t* p, int32_t step, int32_t alpha, int32_t beta) {
  const int32_t p0 = p[-step], p1 = p[-2 * step];
  const int32_t q0 = p[0], q1 = p[step];
  if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
    return;
  p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// `across` is the sample step across the edge, `along` between lines.
void LumaLt4Edge(uint8_t* pix,
                 int32_t across,
                 int32_t along,
                 int32_t alpha,
                 int32_t beta,
                 const int8_t* tc0) {
  for (int i = 0; i < 16; ++i)
    if (tc0[i >> 2] >= 0)
      LumaLt4(pix + i * along, across, alpha, beta, tc0[i >> 2]);
}

void ChromaLt4Edge(uint8_t* pix,
                   int32_t across,
                   int32_t along,
                   int32_t alpha,
                   int32_t beta,
                   const int8_t* tc0) {
  // Eight chroma lines share the same four tc0 values, hence two lines per value.
  for (int i = 0; i < 8; ++i)
    if (tc0[i >> 1] >= 0)
      ChromaLt4(pix + i * along, across, alpha, beta, tc0[i >> 1]);
}

}  // namespace

void Qv264DeblockLumaLt4V_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta,
                            const int8_t* tc0) {
  // `across` is the stride and `along` is 1: a horizontal edge, filtered vertically.
  LumaLt4Edge(pix, stride, 1, alpha, beta, tc0);
}

void Qv264DeblockLumaEq4V_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta) {
  for (int i = 0; i < 16; ++i)
    LumaEq4(pix + i, stride, alpha, beta);
}

void Qv264DeblockLumaLt4H_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta,
                            const int8_t* tc0) {
  // The steps are swapped: a vertical edge, with one line per row.
  LumaLt4Edge(pix, 1, stride, alpha, beta, tc0);
}

void Qv264DeblockLumaEq4H_c(uint8_t* pix,
                            int32_t stride,
                            int32_t alpha,
                            int32_t beta) {
  for (int i = 0; i < 16; ++i)
    LumaEq4(pix + i * stride, 1, alpha, beta);
}

void Qv264DeblockChromaLt4V_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta,
                              const int8_t* tc0) {
  ChromaLt4Edge(cb, stride, 1, alpha, beta, tc0);
  ChromaLt4Edge(cr, stride, 1, alpha, beta, tc0);
}

void Qv264DeblockChromaEq4V_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta) {
  // Lines of one edge share no samples, and the two planes are filtered independently, so taking
  // Cb and Cr alternately does not affect the result.
  for (int i = 0; i < 8; ++i) {
    ChromaEq4(cb + i, stride, alpha, beta);
    ChromaEq4(cr + i, stride, alpha, beta);
  }
}

void Qv264DeblockChromaLt4H_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta,
                              const int8_t* tc0) {
  ChromaLt4Edge(cb, 1, stride, alpha, beta, tc0);
  ChromaLt4Edge(cr, 1, stride, alpha, beta, tc0);
}

void Qv264DeblockChromaEq4H_c(uint8_t* cb,
                              uint8_t* cr,
                              int32_t stride,
                              int32_t alpha,
                              int32_t beta) {
  for (int i = 0; i < 8; ++i) {
    ChromaEq4(cb + i * stride, 1, alpha, beta);
    ChromaEq4(cr + i * stride, 1, alpha, beta);
  }
}

}  // namespace Qv264Enc
