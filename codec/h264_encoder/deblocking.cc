/*
 * Smooths the block edges of a reconstructed picture in place. The picture and slice drivers set
 * up one TagDeblockingFilter, then for each macroblock move its plane pointers and call
 * DeblockingMbAvcbase. That picks the usable neighbours and takes one of two paths: intra
 * macroblocks use fixed strengths, while inter macroblocks first get a strength table from
 * coefficients and motion. Both paths turn QPs into thresholds and call sample kernels from the
 * function table. Order matters, because later edges read samples that earlier ones changed:
 * macroblocks go in coding order, and within one the vertical edges come before the horizontal
 * ones.
 */
#include "codec/h264_encoder/deblocking.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/slice_coding.h"

namespace Qv264Enc {

namespace {

// Alpha and beta by indexA / indexB, tC0 by indexA and bS 1..3.
constexpr uint8_t kAlphaTable[52] = {
    0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
    15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
    71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
// Entries 0 to 15 are zero here and in the alpha table, so an edge whose index falls below 16 is
// not filtered at all.
constexpr uint8_t kBetaTable[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 2,  2,
    2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9, 10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// The column is bS - 1. Strength 4 has no column, since the strong filter takes no tC0.
constexpr int8_t kTc0Table[52][3] = {
    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 0, 1},    {0, 1, 1},   {0, 1, 1},   {1, 1, 1},   {1, 1, 1},
    {1, 1, 1},    {1, 1, 1},   {1, 1, 2},   {1, 1, 2},   {1, 1, 2},
    {1, 1, 2},    {1, 2, 3},   {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},   {3, 3, 5},   {3, 4, 6},   {3, 4, 6},
    {4, 5, 7},    {4, 5, 8},   {4, 6, 9},   {5, 7, 10},  {6, 8, 11},
    {6, 8, 13},   {7, 10, 14}, {8, 11, 16}, {9, 12, 18}, {10, 13, 20},
    {11, 15, 23}, {13, 17, 25}};

inline bool IsIntraMb(uint32_t type) {
  return (type & MB_TYPE_INTRA_MASK) != 0;
}

// x and y count 4x4 blocks, 0 to 3, while references are kept per 8x8 quarter: block (3, 1) gives
// (1 >> 1) * 2 + (3 >> 1) = 1, the top right quarter.
inline int8_t RefOf(const TagMB* mb, int32_t x, int32_t y) {
  return mb->pRefIndex[(y >> 1) * 2 + (x >> 1)];
}

// 1 when two inter blocks use different pictures or vectors 4 or more
// quarter samples apart, else 0.
inline uint8_t MotionStrength(const TagMB* a,
                              int32_t ax,
                              int32_t ay,
                              const TagMB* b,
                              int32_t bx,
                              int32_t by) {
  // References are compared first, as vectors into different pictures say nothing about each
  // other.
  if (RefOf(a, ax, ay) != RefOf(b, bx, by))
    return 1;
  const SMVUnitXY& u = a->sMv[ay * 4 + ax];
  const SMVUnitXY& v = b->sMv[by * 4 + bx];
  // Either component is enough: horizontal values 5 and 1 differ by 4 and give 1, while 4 and 1
  // give 0 if the vertical ones are also close.
  return abs(u.iMvX - v.iMvX) >= 4 || abs(u.iMvY - v.iMvY) >= 4;
}

// index_a is kept beside the thresholds because the tC0 lookup needs the same clamped index that
// chose alpha.
struct EdgeThresholds {
  int32_t alpha;
  int32_t beta;
  int32_t index_a;
};

// The clamp keeps QP plus offset inside the 52 entries. QP 30 with both offsets 0 gives alpha 25
// and beta 8; an alpha offset of -6 moves indexA to 24 and alpha to 12.
inline EdgeThresholds ThresholdsOf(const TagDeblockingFilter* f, int32_t qp) {
  const int32_t a = std::clamp(qp + f->iSliceAlphaC0Offset, 0, 51);
  const int32_t b = std::clamp(qp + f->iSliceBetaOffset, 0, 51);
  return {kAlphaTable[a], kBetaTable[b], a};
}

// A segment of strength 0 gets -1, which stays distinct from a real tC0 of 0. With index_a 31,
// strengths {2, 0, 1, 3} give {2, -1, 1, 3}. Strengths must be at most 3, because 4 would read
// past the row.
inline void Tc0Of(int32_t index_a, const uint8_t* bs, int8_t tc0[4]) {
  for (int s = 0; s < 4; ++s)
    tc0[s] = bs[s] ? kTc0Table[index_a][bs[s] - 1] : -1;
}

inline bool AnyStrength(const uint8_t* bs) {
  return (bs[0] | bs[1] | bs[2] | bs[3]) != 0;
}

// One luma edge of `dir` (0 vertical, 1 horizontal) at `edge`, with the
// strengths `bs` and the QP `qp`; the bS 4 filter when `strong`.
void FilteringEdgeLuma(const tagDeblockingFunc& f,
                       const TagDeblockingFilter* filter,
                       int32_t dir,
                       int32_t edge,
                       int32_t qp,
                       const uint8_t* bs,
                       bool strong) {
  const EdgeThresholds t = ThresholdsOf(filter, qp);
  // The filter changes samples only where their differences are below alpha and beta, so a zero
  // threshold means no sample can change.
  if (t.alpha == 0 || t.beta == 0)
    return;
  const int32_t stride = filter->iCsStride[0];
  // Edge 2 starts 8 columns to the right for a vertical edge and 8 rows down for a horizontal one.
  uint8_t* pix = filter->pCsData[0] + (dir ? edge * 4 * stride : edge * 4);
  // The kernel suffix names the direction filtered across the edge, not the edge's own: a
  // horizontal edge (dir 1) takes the Ver kernels.
  if (strong) {
    (dir ? f.pfLumaEq4Ver : f.pfLumaEq4Hor)(pix, stride, t.alpha, t.beta);
    return;
  }
  int8_t tc0[4];
  Tc0Of(t.index_a, bs, tc0);
  (dir ? f.pfLumaLt4Ver : f.pfLumaLt4Hor)(pix, stride, t.alpha, t.beta, tc0);
}

// Chroma edge 0 or 2 (in luma 4-sample units) of both chroma planes.
void FilteringEdgeChroma(const tagDeblockingFunc& f,
                         const TagDeblockingFilter* filter,
                         int32_t dir,
                         int32_t edge,
                         int32_t qp,
                         const uint8_t* bs,
                         bool strong) {
  const EdgeThresholds t = ThresholdsOf(filter, qp);
  if (t.alpha == 0 || t.beta == 0)
    return;
  const int32_t stride = filter->iCsStride[1];
  // A chroma plane has half the luma resolution each way, so edge 2 lies 4 chroma samples in, the
  // middle of the 8x8 block.
  const int32_t at = dir ? edge * 2 * stride : edge * 2;
  uint8_t* cb = filter->pCsData[1] + at;
  uint8_t* cr = filter->pCsData[2] + at;
  if (strong) {
    (dir ? f.pfChromaEq4Ver : f.pfChromaEq4Hor)(cb, cr, stride, t.alpha,
                                                t.beta);
    return;
  }
  int8_t tc0[4];
  Tc0Of(t.index_a, bs, tc0);
  (dir ? f.pfChromaLt4Ver : f.pfChromaLt4Hor)(cb, cr, stride, t.alpha, t.beta,
                                              tc0);
}

// The QPs of the edge to `neighbour`: the two macroblocks' averaged.
void SetEdgeQps(TagDeblockingFilter* filter,
                const TagMB* mb,
                const TagMB* neighbour) {
  // The average rounds up: QPs 27 and 30 give (27 + 30 + 1) >> 1 = 29. The result stays in the
  // filter state only until the next macroblock edge overwrites it.
  filter->uiLumaQP =
      static_cast<uint8_t>((mb->uiLumaQp + neighbour->uiLumaQp + 1) >> 1);
  // Chroma averages the two macroblocks' own chroma QPs; it is not derived from the averaged luma
  // QP.
  filter->uiChromaQP =
      static_cast<uint8_t>((mb->uiChromaQp + neighbour->uiChromaQp + 1) >> 1);
}

// The macroblock edge of `dir` against `neighbour`: averaged QPs.
void FilteringEdgeMb(const tagDeblockingFunc& f,
                     TagDeblockingFilter* filter,
                     const TagMB* mb,
                     const TagMB* neighbour,
                     int32_t dir,
                     const uint8_t* bs) {
  SetEdgeQps(filter, mb, neighbour);
  // One segment is enough to test, since a macroblock edge is 4 along its whole length (an intra
  // macroblock on either side) or nowhere.
  const bool strong = bs[0] == 4;
  FilteringEdgeLuma(f, filter, dir, 0, filter->uiLumaQP, bs, strong);
  FilteringEdgeChroma(f, filter, dir, 0, filter->uiChromaQP, bs, strong);
}

// Needs no strength table: macroblock edges are always 4 and inner edges 3. A null `left` or `top`
// leaves that macroblock edge unfiltered, while the inner edges are still done.
void DeblockingIntraMb(const tagDeblockingFunc& f,
                       const TagMB* mb,
                       TagDeblockingFilter* filter,
                       const TagMB* left,
                       const TagMB* top) {
  static constexpr uint8_t kStrong[4] = {4, 4, 4, 4};
  static constexpr uint8_t kInner[4] = {3, 3, 3, 3};
  // With the 8x8 transform only edge 2 is a transform boundary inside the macroblock, so luma
  // edges 1 and 3 must be left alone.
  const bool transform8x8 = (mb->uiMbType & MB_TYPE_INTRA8x8) != 0;
  // The inner edges share the macroblock's QPs and bS 3: their thresholds
  // once for all of them.
  const EdgeThresholds luma = ThresholdsOf(filter, mb->uiLumaQp);
  const EdgeThresholds chroma = ThresholdsOf(filter, mb->uiChromaQp);
  int8_t luma_tc0[4], chroma_tc0[4];
  Tc0Of(luma.index_a, kInner, luma_tc0);
  Tc0Of(chroma.index_a, kInner, chroma_tc0);
  const bool luma_on = luma.alpha != 0 && luma.beta != 0;
  const bool chroma_on = chroma.alpha != 0 && chroma.beta != 0;
  const int32_t luma_stride = filter->iCsStride[0];
  const int32_t chroma_stride = filter->iCsStride[1];
  int32_t dir = 0;
  // The one-pass form covers vertical edges only. Setting dir to 1 afterwards makes the loop below
  // do just the horizontal ones; without these kernels the loop does both directions.
  if (const IntraMbDeblockKernels* one_pass = filter->pIntraMbKernels) {
    // The vertical edges of each plane in one call.
    IntraEdges luma_edges = {}, chroma_edges = {};
    if (left) {
      SetEdgeQps(filter, mb, left);
      const EdgeThresholds l0 = ThresholdsOf(filter, filter->uiLumaQP);
      const EdgeThresholds c0 = ThresholdsOf(filter, filter->uiChromaQP);
      // alpha0 and beta0 are set together or stay zero, so alpha0 alone can later tell whether the
      // left edge is filtered. Without a left neighbour they stay zero too.
      if (l0.alpha != 0 && l0.beta != 0) {
        luma_edges.alpha0 = l0.alpha;
        luma_edges.beta0 = l0.beta;
      }
      if (c0.alpha != 0 && c0.beta != 0) {
        chroma_edges.alpha0 = c0.alpha;
        chroma_edges.beta0 = c0.beta;
      }
    }
    if (luma_on) {
      luma_edges.alpha = luma.alpha;
      luma_edges.beta = luma.beta;
      // One value stands for all four segments, because they share bS 3 and so the same tC0.
      luma_edges.tc0 = luma_tc0[0];
      luma_edges.transform8x8 = transform8x8;
    }
    if (chroma_on) {
      chroma_edges.alpha = chroma.alpha;
      chroma_edges.beta = chroma.beta;
      chroma_edges.tc0 = chroma_tc0[0];
    }
    // Called when either the left edge or the inner edges are active. The averaged QP can switch
    // one on while the macroblock's own QP leaves the other off.
    if (luma_edges.alpha0 != 0 || luma_edges.alpha != 0) {
      one_pass->luma_vertical_edges(filter->pCsData[0], luma_stride,
                                    luma_edges);
    }
    if (chroma_edges.alpha0 != 0 || chroma_edges.alpha != 0) {
      one_pass->chroma_vertical_edges(filter->pCsData[1], filter->pCsData[2],
                                      chroma_stride, chroma_edges);
    }
    dir = 1;
  }
  // Each round does the macroblock edge first and then the inner edges, moving away from the
  // neighbour.
  for (; dir < 2; ++dir) {
    const TagMB* neighbour = dir ? top : left;
    if (neighbour)
      FilteringEdgeMb(f, filter, mb, neighbour, dir, kStrong);
    if (luma_on) {
      const PLumaDeblockingLT4Func lt4 = dir ? f.pfLumaLt4Ver : f.pfLumaLt4Hor;
      for (int32_t edge = 1; edge < 4; ++edge) {
        if (transform8x8 && (edge & 1))
          continue;
        lt4(filter->pCsData[0] + (dir ? edge * 4 * luma_stride : edge * 4),
            luma_stride, luma.alpha, luma.beta, luma_tc0);
      }
    }
    if (chroma_on) {
      // The single inner chroma edge is filtered even with the 8x8 transform, because chroma is
      // still transformed in 4x4 blocks.
      const int32_t at = dir ? 4 * chroma_stride : 4;
      (dir ? f.pfChromaLt4Ver : f.pfChromaLt4Hor)(
          filter->pCsData[1] + at, filter->pCsData[2] + at, chroma_stride,
          chroma.alpha, chroma.beta, chroma_tc0);
    }
  }
}

// Applies a strength table that must be filled for every edge. Edges whose four strengths are all
// zero are skipped before any threshold is looked up.
void DeblockingInterMb(const tagDeblockingFunc& f,
                       const TagMB* mb,
                       TagDeblockingFilter* filter,
                       const TagMB* left,
                       const TagMB* top,
                       DeblockStrengths bs) {
  for (int32_t dir = 0; dir < 2; ++dir) {
    const TagMB* neighbour = dir ? top : left;
    if (neighbour && AnyStrength(bs[dir][0]))
      FilteringEdgeMb(f, filter, mb, neighbour, dir, bs[dir][0]);
    for (int32_t edge = 1; edge < 4; ++edge) {
      if (!AnyStrength(bs[dir][edge]))
        continue;
      // Both sides of an inner edge belong to this macroblock, so its QP is used without
      // averaging, and its strength is at most 2, never the strong filter.
      FilteringEdgeLuma(f, filter, dir, edge, mb->uiLumaQp, bs[dir][edge],
                        false);
      // Only luma edge 2 has a chroma counterpart inside the macroblock. It reuses the luma
      // strengths, each covering 2 chroma samples instead of 4.
      if (edge == 2) {
        FilteringEdgeChroma(f, filter, dir, 2, mb->uiChromaQp, bs[dir][edge],
                            false);
      }
    }
  }
}

// Points the filter state at macroblock `mb` of the reconstruction.
void PlaceAt(TagDeblockingFilter* filter,
             const TagPicture* pic,
             const TagMB* mb) {
  // Luma advances 16 samples per macroblock and chroma 8. The pointers go into the reconstruction
  // itself, so filtering happens in place.
  filter->pCsData[0] =
      pic->pData[0] + (mb->iMbY * 16) * pic->iLineSize[0] + mb->iMbX * 16;
  for (int p = 1; p < 3; ++p) {
    filter->pCsData[p] =
        pic->pData[p] + (mb->iMbY * 8) * pic->iLineSize[p] + mb->iMbX * 8;
  }
}

// The one-pass kernels that go with the table's luma kernels, or null.
const IntraMbDeblockKernels* IntraMbKernelsOf(
    const TagQvsFuncPointerList* table) {
  const LumaDeblockKernels* avx2 = Avx2LumaDeblockKernels();
  // The one-pass form is used only if the table really holds the matching AVX2 kernels. With other
  // kernels installed, the edge-by-edge path keeps calling those.
  if (avx2 && table->sDeblockingFunc.pfLumaLt4Hor == avx2->lt4_hor &&
      table->sDeblockingFunc.pfLumaEq4Hor == avx2->eq4_hor) {
    return Avx2IntraMbDeblockKernels();
  }
  return nullptr;
}

void InitFilter(TagDeblockingFilter* filter,
                const TagDqLayer* layer,
                const TagQvsFuncPointerList* table) {
  // Clearing comes first, which also sets iFirstMbOfSlice to 0; a slice driver must set its own
  // value after this call.
  memset(filter, 0, sizeof(*filter));
  filter->pIntraMbKernels = IntraMbKernelsOf(table);
  for (int p = 0; p < 3; ++p)
    filter->iCsStride[p] = layer->pDecPic->iLineSize[p];
  filter->iMbStride = static_cast<int16_t>(layer->iMbWidth);
  filter->iSliceAlphaC0Offset =
      static_cast<int8_t>(layer->iLoopFilterAlphaC0Offset);
  filter->iSliceBetaOffset = static_cast<int8_t>(layer->iLoopFilterBetaOffset);
  filter->uiFilterIdc = layer->iLoopFilterDisableIdc != 0;
}

}  // namespace

// Both macroblocks must be inter: intra ones are not detected here, and the caller gives them
// strength 4 itself.
uint32_t DeblockingBSMarginalMBAvcbase(const TagMB* mb,
                                       const TagMB* neighbour,
                                       int32_t direction) {
  uint32_t packed = 0;
  for (int32_t s = 0; s < 4; ++s) {
    // The block of `mb` on the edge and the block across it.
    const int32_t x = direction ? s : 0, y = direction ? 0 : s;
    // The facing block is in the neighbour's last column for a left edge and in its last row for a
    // top edge.
    const int32_t nx = direction ? s : 3, ny = direction ? 3 : s;
    uint8_t strength;
    if (mb->pNonZeroCount[y * 4 + x] || neighbour->pNonZeroCount[ny * 4 + nx])
      strength = 2;
    else
      strength = MotionStrength(mb, x, y, neighbour, nx, ny);
    // Strengths 2, 0, 1, 0 for segments 0 to 3 pack to 0x00010002.
    packed |= static_cast<uint32_t>(strength) << (8 * s);
  }
  return packed;
}

// Skips the motion test, which holds only when the whole macroblock has one reference and one
// vector, so no inner edge can differ in motion. Writes edges 1 to 3 and leaves edge 0 to the
// caller.
void DeblockingBSInsideMBAvsbase(const int8_t* nz,
                                 DeblockStrengths bs,
                                 int32_t /*shift*/) {
  for (int32_t edge = 1; edge < 4; ++edge) {
    for (int32_t s = 0; s < 4; ++s) {
      // Vertical edge `edge`, row s; horizontal edge `edge`, column s.
      bs[0][edge][s] = (nz[s * 4 + edge] | nz[s * 4 + edge - 1]) ? 2 : 0;
      bs[1][edge][s] = (nz[edge * 4 + s] | nz[(edge - 1) * 4 + s]) ? 2 : 0;
    }
  }
}

// For partitioned macroblocks, where blocks on either side of an inner edge may move differently.
// Coefficients on either side decide first; motion is compared only when both blocks have none.
// Edge 0 is not written.
void DeblockingBSInsideMBNormal(const TagMB* mb,
                                DeblockStrengths bs,
                                const int8_t* nz) {
  for (int32_t edge = 1; edge < 4; ++edge) {
    for (int32_t s = 0; s < 4; ++s) {
      bs[0][edge][s] = (nz[s * 4 + edge] | nz[s * 4 + edge - 1])
                           ? 2
                           : MotionStrength(mb, edge, s, mb, edge - 1, s);
      bs[1][edge][s] = (nz[edge * 4 + s] | nz[(edge - 1) * 4 + s])
                           ? 2
                           : MotionStrength(mb, s, edge, mb, s, edge - 1);
    }
  }
}

// Fills all 32 strengths on every path, as the caller passes an uninitialised array. `mb` itself
// must not be intra; only its neighbours are checked for that.
void Qv264DeblockingBSCalc_c(TagQvsFuncPointerList* table,
                             const TagMB* mb,
                             DeblockStrengths bs,
                             uint32_t mb_type,
                             int32_t mb_width,
                             bool left_usable,
                             bool top_usable) {
  const TagMB* neighbours[2] = {left_usable ? mb - 1 : nullptr,
                                top_usable ? mb - mb_width : nullptr};
  for (int32_t dir = 0; dir < 2; ++dir) {
    const TagMB* n = neighbours[dir];
    if (!n) {
      memset(bs[dir][0], 0, 4);
    } else if (IsIntraMb(n->uiMbType)) {
      // An intra neighbour makes the whole edge 4, whatever the coefficients or vectors.
      memset(bs[dir][0], 4, 4);
    } else {
      const uint32_t packed = DeblockingBSMarginalMBAvcbase(mb, n, dir);
      for (int32_t s = 0; s < 4; ++s)
        bs[dir][0][s] = static_cast<uint8_t>(packed >> (8 * s));
    }
  }
  // A skipped macroblock has no coefficients and a single motion, so its three inner edges in each
  // direction, 12 bytes, are zero.
  if (mb_type & MB_TYPE_SKIP) {
    for (int32_t dir = 0; dir < 2; ++dir)
      memset(bs[dir][1], 0, 12);
    return;
  }
  // Works on a copy, so that turning counts into flags leaves the macroblock's own counts intact.
  // Only the first 16 entries, the luma blocks, are read below.
  int8_t nz[24];
  memcpy(nz, mb->pNonZeroCount, sizeof(nz));
  if (table && table->pfNonZeroCountToFlags)
    table->pfNonZeroCountToFlags(nz);
  else
    for (auto& n : nz)
      n = n != 0;
  if (mb_type & MB_TYPE_16x16)
    DeblockingBSInsideMBAvsbase(nz, bs, 0);
  else
    DeblockingBSInsideMBNormal(mb, bs, nz);
}

void DeblockingMbAvcbase(TagQvsFuncPointerList* table,
                         TagMB* mb,
                         TagDeblockingFilter* filter) {
  const int32_t width = filter->iMbStride;
  const int32_t first = filter->iFirstMbOfSlice;
  // With uiFilterIdc 0 only the picture border rules out a neighbour. Otherwise the index test
  // must stay before the slice test, as it prevents the read of a macroblock before the slice. At
  // width 40 with a slice starting at 50, macroblock 85 may use its left neighbour 84 but not 45
  // above it.
  const bool left_usable =
      mb->iMbX > 0 &&
      (!filter->uiFilterIdc ||
       (mb->iMbXY - 1 >= first && (mb - 1)->uiSliceIdc == mb->uiSliceIdc));
  const bool top_usable =
      mb->iMbY > 0 &&
      (!filter->uiFilterIdc || (mb->iMbXY - width >= first &&
                                (mb - width)->uiSliceIdc == mb->uiSliceIdc));
  const TagMB* left = left_usable ? mb - 1 : nullptr;
  const TagMB* top = top_usable ? mb - width : nullptr;
  const tagDeblockingFunc& f = table->sDeblockingFunc;
  if (IsIntraMb(mb->uiMbType)) {
    DeblockingIntraMb(f, mb, filter, left, top);
    return;
  }
  DeblockStrengths bs;
  // The table stores this entry under another pointer type, so whatever is installed there must
  // really have the PBoundaryStrengthFunc signature. Without one, the plain C version is used.
  auto calc =
      f.pfBoundaryStrength
          ? reinterpret_cast<PBoundaryStrengthFunc>(f.pfBoundaryStrength)
          : &Qv264DeblockingBSCalc_c;
  calc(table, mb, bs, mb->uiMbType, width, left_usable, top_usable);
  DeblockingInterMb(f, mb, filter, left, top, bs);
}

void DeblockingFilterFrameAvcbase(TagDqLayer* layer,
                                  TagQvsFuncPointerList* table) {
  if (!layer->pDecPic || !layer->sMbDataP)
    return;
  TagDeblockingFilter filter;
  InitFilter(&filter, layer, table);
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  // Raster order ensures that the left and top neighbours have been filtered before this
  // macroblock changes samples on their side of the shared edges.
  for (int32_t i = 0; i < total; ++i) {
    TagMB* mb = &layer->sMbDataP[i];
    PlaceAt(&filter, layer->pDecPic, mb);
    DeblockingMbAvcbase(table, mb, &filter);
  }
}

namespace {

// Walks one slice from `first_mb` by asking for each next macroblock, so it needs no macroblock
// count for the slice.
void FilterSliceFrom(TagDqLayer* layer,
                     TagQvsFuncPointerList* table,
                     int32_t first_mb) {
  if (layer->iLoopFilterDisableIdc == 1 || !layer->pDecPic ||
      !layer->sMbDataP) {
    return;
  }
  TagDeblockingFilter filter;
  InitFilter(&filter, layer, table);
  // Must follow InitFilter, which clears it; the neighbour test relies on it to stay inside the
  // slice.
  filter.iFirstMbOfSlice = first_mb;
  const int32_t total = layer->iMbWidth * layer->iMbHeight;
  int32_t index = first_mb;
  // A negative or too large index ends the walk, and counting to `total` bounds it even if the
  // indices never left the picture.
  for (int32_t n = 0; n < total && index >= 0 && index < total; ++n) {
    TagMB* mb = &layer->sMbDataP[index];
    PlaceAt(&filter, layer->pDecPic, mb);
    DeblockingMbAvcbase(table, mb, &filter);
    index = QvsGetNextMbOfSlice(layer, index);
  }
}

}  // namespace

void DeblockingFilterSliceAvcbase(TagDqLayer* layer,
                                  TagQvsFuncPointerList* table,
                                  const TagSlice* slice) {
  FilterSliceFrom(layer, table, slice->iFirstMbInSlice);
}

// Has the signature of PDeblockSliceFunc, so it can be called through such a pointer where slices
// are not to be filtered, without a test at the call.
void DeblockingFilterSliceAvcbaseNull(TagDqLayer*,
                                      TagQvsFuncPointerList*,
                                      const TagSlice*) {}

bool DeblockingWanted(const TagQvsEncCtx* ctx, int32_t highest_temporal_id) {
  // The dump is what a decoder shows, and a decoder filters every picture
  // whose slices keep the filter on, references or not.
  if (ctx->pSvcParam && ctx->pSvcParam->bEnableDumpRec)
    return true;
  // No later picture predicts from an unreferenced one, so filtering it would not affect coding.
  if (ctx->uiNalRefIdc == 0)
    return false;
  // With a highest level of 2, pictures of temporal level 0 and 1 are filtered and those of level
  // 2 are not. A highest level of 0 or less filters every reference picture.
  return highest_temporal_id <= 0 || ctx->uiTemporalId < highest_temporal_id;
}

void PerformDeblockingFilter(TagQvsEncCtx* ctx) {
  TagDqLayer* layer = ctx->ppDqLayerList[ctx->uiDependencyId];
  TagQvsFuncPointerList* table = ctx->pFuncList;
  if (layer->iLoopFilterDisableIdc == 0) {
    DeblockingFilterFrameAvcbase(layer, table);
  } else if (layer->iLoopFilterDisableIdc == 2) {
    // The count is held between 1 and iMaxSliceNum, so a reported count of 0 still filters one
    // slice.
    const int32_t slices =
        std::max(1, std::min(GetCurrentSliceNum(layer), layer->iMaxSliceNum));
    for (int32_t s = 0; s < slices; ++s) {
      // Without a list of first macroblocks the walk starts at macroblock 0.
      FilterSliceFrom(
          layer, table,
          layer->pFirstMbIdxOfSlice ? layer->pFirstMbIdxOfSlice[s] : 0);
    }
  }
}

}  // namespace Qv264Enc
