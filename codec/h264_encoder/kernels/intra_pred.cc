/*
 * Computes the portable H.264 intra predictions and the 8x8 edge filter, and costs groups of modes
 * by SAD. A 4x4, 16x16 or chroma predictor copies the neighbours it needs into an Edge, from which
 * a generic Pred function writes n x n samples packed with stride n. The 8x8 luma predictors read
 * the buffer written by QvsPredict8x8Filter_c instead of picture samples, so that filter has to
 * run first. The Sads functions call through the mode tables by index, so the order of the entries
 * decides which cost lands in which slot.
 */
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/kernels/intra_sads_sse2.h"
#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264Enc {

namespace {

inline uint8_t Clip255(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Neighbour samples of an N-wide block: T(x) for x >= -1 (T(-1) is the
// top-left) and L(y) for y >= -1.
struct Edge {
  // Seventeen entries hold the corner plus either 16 top samples or, for an 8x8 block, its 8 top
  // and 8 top-right samples.
  int32_t top[17];  // top[0] = top-left, top[1 + x] = p[x, -1]
  int32_t left[17];
  // The modes never index outside; the clamps keep that provable.
  int32_t T(int x) const { return top[std::clamp(x + 1, 0, 16)]; }
  // The corner is stored once, in top[0], so L(-1) and T(-1) are the same sample.
  int32_t L(int y) const { return y < 0 ? top[0] : left[std::min(y, 16)]; }
};

// Which neighbours a predictor reads. A mode reads only those it uses:
// the others may lie in a slice another thread is coding at that moment.
enum EdgeUse {
  kEdgeTop = 1,
  kEdgeLeft = 2,
  kEdgeTopLeft = 4,
  kEdgeTopRight = 8,  // with `top_right`, the N samples after the top
  // Leaves out kEdgeTopRight: Ddr, Vr and Hd run with this default and never index past T(n - 1).
  kEdgeAll = kEdgeTop | kEdgeLeft | kEdgeTopLeft,
};

// Reads N top (2N with `top_right`, else the last one repeated) and N left
// samples around `ref`, as far as `uses` names them.
Edge ReadEdge(const uint8_t* ref,
              int32_t stride,
              int n,
              bool top_right,
              int uses = kEdgeAll) {
  // Zeroed first, so a neighbour that `uses` does not name reads as 0 rather than as an
  // indeterminate value.
  Edge e{};
  if (uses & kEdgeTopLeft)
    e.top[0] = ref[-stride - 1];
  if (uses & kEdgeTop) {
    for (int x = 0; x < n; ++x)
      e.top[1 + x] = ref[-stride + x];
    // Runs for n 4 and 8 only; at n 16 the array is already full. With `top_right` set but
    // kEdgeTopRight not named, the entries stay zero and nothing right of the block is read.
    for (int x = n; x < 2 * n && x < 16; ++x) {
      if (!top_right)
        e.top[1 + x] = ref[-stride + n - 1];
      else if (uses & kEdgeTopRight)
        e.top[1 + x] = ref[-stride + x];
    }
  }
  if (uses & kEdgeLeft) {
    for (int y = 0; y < n; ++y)
      e.left[y] = ref[y * stride - 1];
  }
  return e;
}

void Fill(uint8_t* pred, int n, int value) {
  // One memset is enough because the prediction has no gaps between its rows.
  memset(pred, value, n * n);
}

// DC of an n x n block from the neighbours it may use.
void PredDc(uint8_t* pred, const Edge& e, int n, bool left, bool top) {
  int32_t sum = 0, count = 0;
  if (top) {
    for (int x = 0; x < n; ++x)
      sum += e.T(x);
    count += n;
  }
  if (left) {
    for (int y = 0; y < n; ++y)
      sum += e.L(y);
    count += n;
  }
  // Half the count is added to round to nearest: 4x4 sums of 410 and 394 give (804 + 4) / 8 = 101.
  // With neither side the count is 0, and 128, the middle of the sample range, also avoids a
  // division by zero.
  Fill(pred, n, count ? (sum + count / 2) / count : 128);
}

void PredV(uint8_t* pred, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      pred[y * n + x] = static_cast<uint8_t>(e.T(x));
}

void PredH(uint8_t* pred, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    memset(pred + y * n, e.L(y), n);
}

// The weights add up to 4, so samples in 0..255 give a result in 0..255 and the cast loses
// nothing: F3(10, 20, 40) is 92 >> 2 = 23.
inline uint8_t F3(int32_t a, int32_t b, int32_t c) {
  return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2);
}
inline uint8_t F2(int32_t a, int32_t b) {
  return static_cast<uint8_t>((a + b + 1) >> 1);
}

// The directional modes of clauses 8.3.1.2.4 to 8.3.1.2.9 and
// 8.3.2.2.4 to 8.3.2.2.9 for an n x n block (n = 4 or 8).
void PredDdl(uint8_t* p, const Edge& e, int n) {
  // The last sample would need T(2n), which lies past the edge, so T(2n - 1) counts three times
  // instead. For n 4 the entry after T(7) is zero and would darken that corner if it were used.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      p[y * n + x] = (x == n - 1 && y == n - 1)
                         ? static_cast<uint8_t>(
                               (e.T(2 * n - 2) + 3 * e.T(2 * n - 1) + 2) >> 2)
                         : F3(e.T(x + y), e.T(x + y + 1), e.T(x + y + 2));
}

void PredDdr(uint8_t* p, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Samples on one down-right diagonal are equal. Right of the main diagonal they come from
      // the top, below it from the left, and on it the filter straddles the corner. One step off
      // the diagonal the first index is -1, which is the corner on either side.
      if (x > y)
        p[y * n + x] = F3(e.T(x - y - 2), e.T(x - y - 1), e.T(x - y));
      else if (x < y)
        p[y * n + x] = F3(e.L(y - x - 2), e.L(y - x - 1), e.L(y - x));
      else
        p[y * n + x] = F3(e.T(0), e.T(-1), e.L(0));
    }
}

void PredVr(uint8_t* p, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // z tells where the sample's steep line meets the edge. Even z falls between two top
      // samples, odd z on one, -1 on the corner, and below that on the left column. For example x
      // 0, y 3 gives z -3 and F3(L(2), L(1), L(0)).
      const int z = 2 * x - y;
      const int i = x - (y >> 1);
      uint8_t v;
      if (z >= 0 && (z & 1) == 0)
        v = F2(e.T(i - 1), e.T(i));
      else if (z >= 0)
        v = F3(e.T(i - 2), e.T(i - 1), e.T(i));
      else if (z == -1)
        v = F3(e.L(0), e.T(-1), e.T(0));
      else
        v = F3(e.L(y - 2 * x - 1), e.L(y - 2 * x - 2), e.L(y - 2 * x - 3));
      p[y * n + x] = v;
    }
}

void PredHd(uint8_t* p, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // PredVr with x and y, and top and left, exchanged; a change to one has to be mirrored in
      // the other.
      const int z = 2 * y - x;
      const int i = y - (x >> 1);
      uint8_t v;
      if (z >= 0 && (z & 1) == 0)
        v = F2(e.L(i - 1), e.L(i));
      else if (z >= 0)
        v = F3(e.L(i - 2), e.L(i - 1), e.L(i));
      else if (z == -1)
        v = F3(e.L(0), e.T(-1), e.T(0));
      else
        v = F3(e.T(x - 2 * y - 1), e.T(x - 2 * y - 2), e.T(x - 2 * y - 3));
      p[y * n + x] = v;
    }
}

void PredVl(uint8_t* p, const Edge& e, int n) {
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int i = x + (y >> 1);
      p[y * n + x] =
          (y & 1) ? F3(e.T(i), e.T(i + 1), e.T(i + 2)) : F2(e.T(i), e.T(i + 1));
    }
}

void PredHu(uint8_t* p, const Edge& e, int n) {
  // The left column is not extended downwards, so the modes end at L(n - 1). For n 4, `last` is 5:
  // z 4 is F2(L(2), L(3)), z 5 weights L(3) three times, and from z 6 on every sample is L(3).
  const int last = 2 * n - 3;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int z = x + 2 * y;
      const int i = y + (x >> 1);
      uint8_t v;
      if (z > last)
        v = static_cast<uint8_t>(e.L(n - 1));
      else if (z == last)
        v = static_cast<uint8_t>((e.L(n - 2) + 3 * e.L(n - 1) + 2) >> 2);
      else if ((z & 1) == 0)
        v = F2(e.L(i), e.L(i + 1));
      else
        v = F3(e.L(i), e.L(i + 1), e.L(i + 2));
      p[y * n + x] = v;
    }
}

// 4x4 predictors.
Edge Edge4(const uint8_t* r, int32_t s, int uses = kEdgeAll) {
  // Passing true for `top_right` does not by itself cause a read; only modes that also name
  // kEdgeTopRight touch those samples.
  return ReadEdge(r, s, 4, true, uses);
}
void I4V(uint8_t* p, const uint8_t* r, int32_t s) {
  PredV(p, Edge4(r, s, kEdgeTop), 4);
}
void I4H(uint8_t* p, const uint8_t* r, int32_t s) {
  PredH(p, Edge4(r, s, kEdgeLeft), 4);
}
void I4Dc(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge4(r, s, kEdgeTop | kEdgeLeft), 4, true, true);
}
void I4DcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge4(r, s, kEdgeLeft), 4, true, false);
}
void I4DcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge4(r, s, kEdgeTop), 4, false, true);
}
void I4Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill(p, 4, 128);
}
void I4Ddl(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDdl(p, Edge4(r, s, kEdgeTop | kEdgeTopRight), 4);
}
void I4DdlTop(uint8_t* p, const uint8_t* r, int32_t s) {
  // T(3) is repeated as T(4) to T(7), so this form works where the samples to the right cannot be
  // used.
  PredDdl(p, ReadEdge(r, s, 4, false, kEdgeTop), 4);
}
void I4Ddr(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDdr(p, Edge4(r, s), 4);
}
void I4Vr(uint8_t* p, const uint8_t* r, int32_t s) {
  PredVr(p, Edge4(r, s), 4);
}
void I4Hd(uint8_t* p, const uint8_t* r, int32_t s) {
  PredHd(p, Edge4(r, s), 4);
}
void I4Vl(uint8_t* p, const uint8_t* r, int32_t s) {
  PredVl(p, Edge4(r, s, kEdgeTop | kEdgeTopRight), 4);
}
void I4VlTop(uint8_t* p, const uint8_t* r, int32_t s) {
  PredVl(p, ReadEdge(r, s, 4, false, kEdgeTop), 4);
}
void I4Hu(uint8_t* p, const uint8_t* r, int32_t s) {
  PredHu(p, Edge4(r, s, kEdgeLeft), 4);
}

// 16x16 predictors.
Edge Edge16(const uint8_t* r, int32_t s, int uses = kEdgeAll) {
  return ReadEdge(r, s, 16, false, uses);
}
void I16V(uint8_t* p, const uint8_t* r, int32_t s) {
  PredV(p, Edge16(r, s, kEdgeTop), 16);
}
void I16H(uint8_t* p, const uint8_t* r, int32_t s) {
  PredH(p, Edge16(r, s, kEdgeLeft), 16);
}
void I16Dc(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge16(r, s, kEdgeTop | kEdgeLeft), 16, true, true);
}
void I16DcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge16(r, s, kEdgeLeft), 16, true, false);
}
void I16DcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  PredDc(p, Edge16(r, s, kEdgeTop), 16, false, true);
}
void I16Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill(p, 16, 128);
}

// Plane prediction of clauses 8.3.3.4 (n 16) and 8.3.4.4 (n 8).
void PredPlane(uint8_t* p, const Edge& e, int n) {
  // The last step, i = half - 1, subtracts T(-1) and L(-1), so plane prediction needs the corner
  // as well as both sides.
  const int half = n / 2;
  int32_t h = 0, v = 0;
  for (int i = 0; i < half; ++i) {
    h += (i + 1) * (e.T(half + i) - e.T(half - 2 - i));
    v += (i + 1) * (e.L(half + i) - e.L(half - 2 - i));
  }
  const int32_t a = 16 * (e.L(n - 1) + e.T(n - 1));
  // The factor makes up for the block size. On a top edge rising by 1 per sample, h is 408 for n
  // 16 and 60 for n 8; both products are 2040, and b is 2072 >> 6 = 32, which the final >> 5 turns
  // back into 1 per column.
  const int32_t mul = n == 16 ? 5 : 34;
  const int32_t b = (mul * h + 32) >> 6;
  const int32_t c = (mul * v + 32) >> 6;
  // The plane is centred on sample half - 1, and its ends may run outside 0..255, so each value is
  // clipped.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      p[y * n + x] =
          Clip255((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}
void I16Plane(uint8_t* p, const uint8_t* r, int32_t s) {
  PredPlane(p, Edge16(r, s), 16);
}

// Chroma 8x8: DC per 4x4 sub-block, clause 8.3.4.1 to 8.3.4.3.
void ChromaDc(uint8_t* p, const uint8_t* r, int32_t s, bool left, bool top) {
  const int uses = (left ? kEdgeLeft : 0) | (top ? kEdgeTop : 0);
  const Edge e = ReadEdge(r, s, 8, false, uses);
  for (int by = 0; by < 2; ++by)
    for (int bx = 0; bx < 2; ++bx) {
      // A side that was not read sums to zero here, and the choice below leaves it out.
      int32_t st = 0, sl = 0;
      for (int i = 0; i < 4; ++i) {
        st += e.T(4 * bx + i);
        sl += e.L(4 * by + i);
      }
      int32_t dc = 128;
      // The quarters on the diagonal average both sides when they can. The upper right one prefers
      // the top alone and the lower left one the left alone, each falling back to the other side.
      // With sums 400 and 440 a diagonal quarter gets 844 >> 3 = 105.
      const bool corner = bx == by;
      if (corner && left && top)
        dc = (st + sl + 4) >> 3;
      else if (corner && (left || top))
        dc = ((left ? sl : st) + 2) >> 2;
      else if (bx == 1 && by == 0 && (top || left))
        dc = ((top ? st : sl) + 2) >> 2;
      else if (bx == 0 && by == 1 && (left || top))
        dc = ((left ? sl : st) + 2) >> 2;
      for (int y = 0; y < 4; ++y)
        memset(p + (4 * by + y) * 8 + 4 * bx, dc, 4);
    }
}
void CDc(uint8_t* p, const uint8_t* r, int32_t s) {
  ChromaDc(p, r, s, true, true);
}
void CDcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  ChromaDc(p, r, s, true, false);
}
void CDcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  ChromaDc(p, r, s, false, true);
}
void CDc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill(p, 8, 128);
}
void CH(uint8_t* p, const uint8_t* r, int32_t s) {
  PredH(p, ReadEdge(r, s, 8, false, kEdgeLeft), 8);
}
void CV(uint8_t* p, const uint8_t* r, int32_t s) {
  PredV(p, ReadEdge(r, s, 8, false, kEdgeTop), 8);
}
void CPlane(uint8_t* p, const uint8_t* r, int32_t s) {
  PredPlane(p, ReadEdge(r, s, 8, false), 8);
}

// 8x8 predictors over the filtered edge buffer.
Edge Edge8(const uint8_t* edge) {
  // Unpacks the layout QvsPredict8x8Filter_c writes: left in bytes 0 to 7 going down, the corner
  // in byte 15, top and top-right in bytes 16 to 31.
  Edge e{};
  e.top[0] = edge[15];
  for (int x = 0; x < 16; ++x)
    e.top[1 + x] = edge[16 + x];
  for (int y = 0; y < 8; ++y)
    e.left[y] = edge[y];
  return e;
}
void I8V(uint8_t* p, const uint8_t* r, int32_t) {
  PredV(p, Edge8(r), 8);
}
void I8H(uint8_t* p, const uint8_t* r, int32_t) {
  PredH(p, Edge8(r), 8);
}
void I8Dc(uint8_t* p, const uint8_t* r, int32_t) {
  // A missing side is zero in the buffer, just like black samples, so it cannot be detected here;
  // the table entry chosen has to agree with the availability given to the filter.
  PredDc(p, Edge8(r), 8, true, true);
}
void I8DcLeft(uint8_t* p, const uint8_t* r, int32_t) {
  PredDc(p, Edge8(r), 8, true, false);
}
void I8DcTop(uint8_t* p, const uint8_t* r, int32_t) {
  PredDc(p, Edge8(r), 8, false, true);
}
void I8Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill(p, 8, 128);
}
void I8Ddl(uint8_t* p, const uint8_t* r, int32_t) {
  PredDdl(p, Edge8(r), 8);
}
void I8Ddr(uint8_t* p, const uint8_t* r, int32_t) {
  PredDdr(p, Edge8(r), 8);
}
void I8Vr(uint8_t* p, const uint8_t* r, int32_t) {
  PredVr(p, Edge8(r), 8);
}
void I8Hd(uint8_t* p, const uint8_t* r, int32_t) {
  PredHd(p, Edge8(r), 8);
}
void I8Vl(uint8_t* p, const uint8_t* r, int32_t) {
  PredVl(p, Edge8(r), 8);
}
void I8Hu(uint8_t* p, const uint8_t* r, int32_t) {
  PredHu(p, Edge8(r), 8);
}

}  // namespace

// The first four entries are the ones I16x16Sads walks through, so V, H, DC and plane have to stay
// in front.
const PIntraPred g_kpfI16x16Pred[7] = {I16V,      I16H,     I16Dc,   I16Plane,
                                       I16DcLeft, I16DcTop, I16Dc128};
// Entries 12 and 13 are Ddl and Vl with the top repeated; QvsI4x4NineSads_c refers to them by
// number.
const PIntraPred g_kpfI4x4Pred[14] = {
    I4V,  I4H,  I4Dc,     I4Ddl,   I4Ddr,   I4Vr,     I4Hd,
    I4Vl, I4Hu, I4DcLeft, I4DcTop, I4Dc128, I4DdlTop, I4VlTop};
const PIntraPred g_kpfI8x8Pred[12] = {I8V,   I8H,      I8Dc,    I8Ddl,
                                      I8Ddr, I8Vr,     I8Hd,    I8Vl,
                                      I8Hu,  I8DcLeft, I8DcTop, I8Dc128};
// Chroma starts with DC, then H and V, whereas the luma tables start with V, H and DC.
const PIntraPred g_kpfChromaPred[7] = {CDc,     CH,     CV,    CPlane,
                                       CDcLeft, CDcTop, CDc128};

void QvsPredict8x8Filter_c(const uint8_t* block,
                           uint8_t* edge,
                           int32_t avail,
                           int32_t stride) {
  // Each bit of `avail` permits reading one group of neighbours; samples whose bit is clear are
  // not touched.
  const bool left = avail & 1, top = avail & 2, top_left = avail & 4,
             top_right = avail & 8;
  // Clears all 33 bytes, so the caller's buffer must be at least that long, and missing parts are
  // zero.
  memset(edge, 0, 33);
  const uint8_t* above = block - stride;
  const int32_t tl = top_left ? above[-1] : 0;
  if (top) {
    int32_t t[16];
    for (int x = 0; x < 16; ++x)
      t[x] = (x < 8 || top_right) ? above[x] : above[7];
    // Without the corner, the first sample takes its weight. With t 100, 60 and a corner of 20 the
    // result is 282 >> 2 = 70; without it, 362 >> 2 = 90.
    edge[16] = top_left ? F3(tl, t[0], t[1])
                        : static_cast<uint8_t>((3 * t[0] + t[1] + 2) >> 2);
    for (int x = 1; x < 15; ++x)
      edge[16 + x] = F3(t[x - 1], t[x], t[x + 1]);
    edge[31] = static_cast<uint8_t>((t[14] + 3 * t[15] + 2) >> 2);
  }
  if (top_left) {
    // The corner is smoothed with the unfiltered samples beside it, not with the filtered ones
    // already in `edge`, so the three sections do not depend on their order.
    if (top && left)
      edge[15] = F3(above[0], tl, block[-1]);
    else if (top)
      edge[15] = static_cast<uint8_t>((3 * tl + above[0] + 2) >> 2);
    else if (left)
      edge[15] = static_cast<uint8_t>((3 * tl + block[-1] + 2) >> 2);
    else
      edge[15] = static_cast<uint8_t>(tl);
  }
  if (left) {
    int32_t l[8];
    for (int y = 0; y < 8; ++y)
      l[y] = block[y * stride - 1];
    edge[0] = top_left ? F3(tl, l[0], l[1])
                       : static_cast<uint8_t>((3 * l[0] + l[1] + 2) >> 2);
    for (int y = 1; y < 7; ++y)
      edge[y] = F3(l[y - 1], l[y], l[y + 1]);
    // Nothing below the block is read; the last left sample stands in for its missing neighbour.
    edge[7] = static_cast<uint8_t>((l[6] + 3 * l[7] + 2) >> 2);
  }
}

namespace {

// The first `kModes` 16x16 modes, each predicted, then costed.
template <int kModes>
void I16x16Sads(const uint8_t* block,
                int32_t stride,
                const uint8_t* source,
                int32_t source_stride,
                int32_t* sads) {
  uint8_t prediction[256];
  // No availability is checked: the top row and left column must be readable, and the corner too
  // once the plane mode is included.
  for (int mode = 0; mode < kModes; ++mode) {
    g_kpfI16x16Pred[mode](prediction, block, stride);
    sads[mode] = Qv264SampleSad16x16_c(prediction, 16, source, source_stride);
  }
}

}  // namespace

// Predict, then cost: what the decision does without the one-pass form.
void QvsI16x16ThreeSads_c(const uint8_t* block,
                          int32_t stride,
                          const uint8_t* source,
                          int32_t source_stride,
                          int32_t* sads) {
  I16x16Sads<3>(block, stride, source, source_stride, sads);
}

void QvsChromaThreeSads_c(const uint8_t* block,
                          int32_t stride,
                          const uint8_t* source,
                          int32_t source_stride,
                          int32_t* sads) {
  uint8_t prediction[64];
  for (int mode = 0; mode < 3; ++mode) {
    // sads[0] is therefore the cost of DC, not of V as in the 16x16 form.
    g_kpfChromaPred[mode](prediction, block, stride);
    sads[mode] = Qv264SampleSad8x8_c(prediction, 8, source, source_stride);
  }
}

void QvsI16x16FourSads_c(const uint8_t* block,
                         int32_t stride,
                         const uint8_t* source,
                         int32_t source_stride,
                         int32_t* sads) {
  I16x16Sads<4>(block, stride, source, source_stride, sads);
}

void QvsChromaFourSads_c(const uint8_t* const* block,
                         const int32_t* stride,
                         const uint8_t* const* source,
                         const int32_t* source_stride,
                         int32_t* sads) {
  uint8_t prediction[64];
  for (int mode = 0; mode < 4; ++mode) {
    // Each cost is the sum over two planes, which have their own pointers and strides, so it has
    // to start from zero.
    sads[mode] = 0;
    for (int p = 0; p < 2; ++p) {
      g_kpfChromaPred[mode](prediction, block[p], stride[p]);
      sads[mode] +=
          Qv264SampleSad8x8_c(prediction, 8, source[p], source_stride[p]);
    }
  }
}

void QvsI4x4NineSads_c(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride,
                       bool top_right,
                       int32_t* sads) {
  // Ddl and Vl without the top-right are the forms that repeat the top.
  constexpr int kNoTopRight[9] = {0, 1, 2, 12, 4, 5, 6, 13, 8};
  uint8_t prediction[16];
  for (int mode = 0; mode < 9; ++mode) {
    // Only the predictor is swapped. The costs of the repeated-top forms still go to slots 3 and
    // 7, so a reader of `sads` needs no second numbering.
    g_kpfI4x4Pred[top_right ? mode : kNoTopRight[mode]](prediction, block,
                                                        stride);
    sads[mode] = Qv264SampleSad4x4_c(prediction, 4, source, source_stride);
  }
}

}  // namespace Qv264Enc
