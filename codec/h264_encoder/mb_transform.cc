/*
 * Turns a macroblock's residual into levels, non-zero counts and coded block pattern, and for
 * intra luma and P skips also writes the reconstruction. The intra paths transform, quantise and
 * scan into cache->pDct, then dequantise the same coefficients and add them to the prediction;
 * QvsEncInterY and QvsEncRecUV start from coefficients already transformed and stop once they are
 * dequantised. cache->pCoeffLevel is working space changed in place, so levels are scanned out
 * before dequantising, and the skip tests leave it quantised. Luma pattern bits are mostly ORed
 * in, so uiCbp has to be cleared before a macroblock's first block.
 */
#include "codec/h264_encoder/mb_transform.h"

#include <limits.h>
#include <string.h>

namespace Qv264Enc {

namespace {

TagDqLayer* CurrentLayer(TagQvsEncCtx* ctx) {
  return ctx->ppDqLayerList[ctx->uiDependencyId];
}

// Maps a block number in coefficient order (0 to 15 luma, 16 to 19 Cb, 20 to 23 Cr) to its place
// in pNonZeroCount. It returns a reference because the callers assign through it.
int8_t& CountOf(TagMB* mb, int block) {
  return mb->pNonZeroCount[g_kuiMbCountScan4Idx[block]];
}

}  // namespace

void Qv264DctMb(int16_t* coefficients,
                const uint8_t* source,
                int32_t source_stride,
                const uint8_t* prediction,
                int32_t prediction_stride,
                PDctFunc forward) {
  // Bit 0 of q picks the column and bit 1 the row, so q = 2 reads the 8x8 at (0, 8) and writes
  // from coefficient 128.
  for (int q = 0; q < 4; ++q) {
    const int x = 8 * (q & 1), y = 8 * (q >> 1);
    forward(coefficients + 64 * q, source + y * source_stride + x,
            source_stride, prediction + y * prediction_stride + x,
            prediction_stride);
  }
}

void Qv264IDctT4RecOnMb(uint8_t* out,
                        int32_t out_stride,
                        const uint8_t* prediction,
                        int32_t prediction_stride,
                        const int16_t* coefficients,
                        PIDctFunc kernel) {
  // Walks the quadrants in the order Qv264DctMb wrote them. The coefficients must be dequantised
  // by now, and `out` receives prediction plus residual.
  for (int q = 0; q < 4; ++q) {
    const int x = 8 * (q & 1), y = 8 * (q >> 1);
    kernel(out + y * out_stride + x, out_stride,
           prediction + y * prediction_stride + x, prediction_stride,
           coefficients + 64 * q);
  }
}

// Codes and reconstructs a 16x16 intra macroblock, whose sixteen DCs travel apart from the AC:
// they are quantised and scanned on their own, brought back through the inverse Hadamard, and put
// back into the blocks just before the inverse transform. The counts stored in the macroblock
// cover the AC alone.
void QvsEncRecI16x16Y(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  const TagDqLayer* layer = CurrentLayer(ctx);
  const int qp = mb->uiLumaQp;
  int16_t* coefficients = cache->pCoeffLevel;
  int16_t* levels = cache->pDct;
  const uint8_t* pred = cache->pMemPredLuma;
  uint8_t* rec = cache->pDecMb[0];
  const int32_t rec_stride = layer->iCsStride[0];

  // The AC is quantised as it is transformed and the DCs go to their
  // Hadamard, leaving zeros in the blocks; each block's largest level is
  // its AC's, so a block without AC needs no scan.
  int16_t max[16];
  int16_t dc[16];
  int32_t dc_count = 0;
  // A false result means that no DC level survived, so the DC levels are cleared instead of
  // scanned and dc_count stays 0.
  if (t->pfDctQuantI16x16Ac(coefficients, cache->pEncMb[0],
                            layer->iEncStride[0], pred, 16,
                            g_kiQuantIntraFF[qp], g_kiQuantMF[qp], max, dc)) {
    dc_count = t->pfScan4x4DcAcCount(levels + kLevelLumaDc, dc);
  } else {
    memset(levels + kLevelLumaDc, 0, 16 * sizeof(int16_t));
  }

  // The OR is zero exactly when all sixteen maxima are zero, which replaces sixteen tests with
  // one.
  int16_t any_ac = 0;
  for (int b = 0; b < 16; ++b)
    any_ac = static_cast<int16_t>(any_ac | max[b]);
  int32_t ac_count = 0;
  if (any_ac == 0) {
    // Most macroblocks at usual QPs: their AC levels and counts are
    // cleared in bulk, block stores being most of this function's time.
    // (Out of line: inlined, a clear of this size became a string store
    // whose start-up cost more than the stores.)
    t->pfZeroMem64(levels + kLevelLuma4x4, 256 * sizeof(int16_t));
    memset(mb->pNonZeroCount, 0, 16);  // the luma blocks' counts
  }
  // Skipped entirely when any_ac is 0, since the bulk clear above has already written these levels
  // and counts.
  for (int q = 0; q < 4 && any_ac != 0; ++q) {
    int16_t* quadrant = coefficients + 64 * q;
    for (int k = 0; k < 4; ++k) {
      const int block = 4 * q + k;
      int16_t* block_levels = levels + kLevelLuma4x4 + 16 * block;
      int32_t count = 0;
      if (max[block] == 0) {
        // The level store is reused, so a block without AC must be cleared or it would keep the
        // levels of earlier work.
        memset(block_levels, 0, 16 * sizeof(int16_t));
      } else {
        count = t->pfScan4x4AcCount(block_levels, quadrant + 16 * k);
      }
      CountOf(mb, block) = static_cast<int8_t>(count);
      ac_count += count;
    }
  }
  if (dc_count) {
    // The standard scales luma DC by a shift of qp / 6 - 2. From QP 12 that is not negative, so
    // one multiplier does (QP 18 shifts left by 1); below it a rounded right shift is needed (QP 6
    // shifts right by 1), which the separate routine handles.
    if (qp >= 12) {
      t->pfDequantIHadamard4x4(
          dc, static_cast<uint16_t>(g_kuiDequantCoeff[qp][0] >> 2));
    } else {
      QvsIHadamard4x4Dc(dc);
      QvsDequantLumaDc4x4(dc, qp);
    }
  } else {
    // The DCs go into the blocks further down even when none was coded, so they have to be zero
    // and not what the transform left here.
    memset(dc, 0, sizeof(dc));
  }
  // Without AC the inverse transform can be avoided: the result is the prediction plus one offset
  // per block, or the prediction itself. The luma bits of uiCbp are left alone on this path.
  if (ac_count == 0) {
    if (dc_count)
      t->pfIdctI16x16DcRec(rec, rec_stride, pred, 16, dc);
    else
      t->pfCopy16x16(rec, rec_stride, pred, 16);
    return;
  }
  // A 16x16 intra macroblock signals its luma AC as all or nothing, so one AC level anywhere sets
  // all four luma bits. The upper half, which belongs to chroma, is kept.
  mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0xF0) | 0x0F);
  // Dequantising comes before the DCs are put back, because those are already scaled and would
  // otherwise be scaled twice.
  for (int q = 0; q < 4; ++q)
    t->pfDequantFour4x4(coefficients + 64 * q, g_kuiDequantCoeff[qp]);
  // dc is in raster order while the coefficients are in quadrant order, hence the table. Each
  // value lands on the first coefficient of its 4x4 block.
  for (int r = 0; r < 16; ++r)
    coefficients[16 * g_kuiRasterToCoeffBlock[r]] = dc[r];
  Qv264IDctT4RecOnMb(rec, rec_stride, pred, 16, coefficients,
                     t->pfIdctFour4x4Rec);
}

// Codes and reconstructs one 4x4 intra block from the prediction in pBestPredI4x4Blk4. Each call
// reuses the start of pCoeffLevel, so nothing there outlives the block; the levels go to the
// block's own sixteen entries in pDct.
void QvsEncRecI4x4Y(TagQvsEncCtx* ctx,
                    TagMB* mb,
                    TagMbCache* cache,
                    uint8_t block) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  const TagDqLayer* layer = CurrentLayer(ctx);
  const int qp = mb->uiLumaQp;
  const int32_t* enc_offset =
      ctx->pStrideTab.pStrideEncBlockOffset[ctx->uiDependencyId];
  const int32_t* dec_offset =
      ctx->pStrideTab.pStrideDecBlockOffset[ctx->uiDependencyId];
  int16_t* coefficients = cache->pCoeffLevel;
  int16_t* levels = cache->pDct + kLevelLuma4x4 + 16 * block;
  const uint8_t* pred = cache->pBestPredI4x4Blk4;
  uint8_t* rec = cache->pDecMb[0] + dec_offset[block];
  if (!t->pfDctQuant4x4(coefficients, cache->pEncMb[0] + enc_offset[block],
                        layer->iEncStride[0], pred, 4, g_kiQuantIntraFF[qp],
                        g_kiQuantMF[qp])) {
    // No level: nothing to scan or count, the prediction is the block.
    memset(levels, 0, 16 * sizeof(int16_t));
    CountOf(mb, block) = 0;
    t->pfCopy4x4(rec, layer->iCsStride[0], pred, 4);
    return;
  }
  const int32_t count = t->pfScan4x4DcAcCount(levels, coefficients);
  CountOf(mb, block) = static_cast<int8_t>(count);
  // A block whose scan counts nothing is treated like one without levels: no pattern bit, and the
  // prediction becomes the reconstruction.
  if (count == 0) {
    t->pfCopy4x4(rec, layer->iCsStride[0], pred, 4);
    return;
  }
  // Four consecutive blocks share a pattern bit, so block 13 sets bit 3. Bits are only added here;
  // a stale one from before the macroblock would survive.
  mb->uiCbp |= static_cast<uint8_t>(1 << (block >> 2));
  t->pfDequant4x4(coefficients, g_kuiDequantCoeff[qp]);
  t->pfIdct4x4Rec(rec, layer->iCsStride[0], pred, 4, coefficients);
}

// The 8x8 counterpart of QvsEncRecI4x4Y: `block` is a quadrant from 0 to 3, and its position comes
// from the offset of its first 4x4 block, so quadrant 2 uses the offset of block 8.
void QvsEncRecI8x8Y(TagQvsEncCtx* ctx,
                    TagMB* mb,
                    TagMbCache* cache,
                    uint8_t block) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  const TagDqLayer* layer = CurrentLayer(ctx);
  const int qp = mb->uiLumaQp;
  const int first = 4 * block;
  const int32_t* enc_offset =
      ctx->pStrideTab.pStrideEncBlockOffset[ctx->uiDependencyId];
  const int32_t* dec_offset =
      ctx->pStrideTab.pStrideDecBlockOffset[ctx->uiDependencyId];
  int16_t* coefficients = cache->pCoeffLevel;
  int16_t* levels = cache->pDct + kLevelLuma8x8 + 64 * block;
  const uint8_t* pred = cache->pBestPredI8x8Blk8[block];
  uint8_t* rec = cache->pDecMb[0] + dec_offset[first];
  t->pfDct8x8(coefficients, cache->pEncMb[0] + enc_offset[first],
              layer->iEncStride[0], pred, 8);
  t->pfQuant8x8(coefficients, g_kiQuantIntraFF8x8[qp], g_kiQuantMF8x8[qp]);
  t->pfScan8x8(levels, coefficients);
  const int32_t count = t->pfNonZeroCount8x8(levels);
  // The quadrant has a single count of up to 64, which fits int8_t. It is written to all four 4x4
  // entries, so a reader of any of them sees that the quadrant is coded.
  for (int k = 0; k < 4; ++k)
    CountOf(mb, first + k) = static_cast<int8_t>(count);
  if (count == 0) {
    t->pfCopy8x8(rec, layer->iCsStride[0], pred, 8);
    return;
  }
  mb->uiCbp |= static_cast<uint8_t>(1 << block);
  // The dequantisation tables repeat every six QPs, so the table is picked by qp % 6 and the full
  // QP is passed along for the scale. QP 28 uses table 4.
  t->pfDequant8x8(coefficients, g_kuiDequantCoeff8x8[qp % 6], qp);
  t->pfIdct8x8Rec(rec, layer->iCsStride[0], pred, 8, coefficients);
}

// Quantises the transformed luma and drops residual too small to be worth its bits. Each quadrant
// gets a cost from its levels: the macroblock is dropped at a total of 5 or less, and after that a
// quadrant is dropped below 4. Costs of 3, 3, 0 and 0 pass the first test with 6, yet both
// quadrants then fall to the second.
void QvsEncInterY(TagQvsFuncPointerList* t, TagMB* mb, TagMbCache* cache) {
  const int qp = mb->uiLumaQp;
  int16_t* coefficients = cache->pCoeffLevel;
  int16_t* levels = cache->pDct + kLevelLuma4x4;
  int32_t quadrant_cost[4];
  int32_t total = 0;
  for (int q = 0; q < 4; ++q) {
    int16_t max[4];
    t->pfQuantFour4x4Max(coefficients + 64 * q, g_kiQuantInterFF[qp],
                         g_kiQuantMF[qp], max);
    int32_t cost = 0;
    for (int k = 0; k < 4; ++k) {
      const int block = 4 * q + k;
      int16_t* block_levels = levels + 16 * block;
      if (max[k] == 0) {
        t->pfZeroMem8(block_levels, 32);
        continue;
      }
      t->pfScan4x4DcAc(block_levels, coefficients + 16 * block);
      // A level above 1 adds 9, enough on its own to pass both thresholds. Once the cost is above
      // 5 the quadrant is sure to stay, so blocks of single levels are no longer scored.
      if (max[k] > 1)
        cost += 9;
      else if (cost <= 5)
        cost += t->pfSingleCoeffCost4x4(block_levels);
    }
    quadrant_cost[q] = cost;
    total += cost;
  }
  // Cleared up front because dropped quadrants never reach the counting below. Their levels stay
  // in pDct, and the zero counts and the unset pattern bit mark them as not coded.
  for (int block = 0; block < 16; ++block)
    CountOf(mb, block) = 0;
  if (total <= 5) {
    // 768 bytes are 384 coefficients: the 256 of luma and the 128 of chroma behind them. Chroma
    // must therefore be transformed after this call, or its coefficients would be lost.
    t->pfZeroMem64(coefficients, 768);
    return;
  }
  for (int q = 0; q < 4; ++q) {
    if (quadrant_cost[q] < 4) {
      t->pfZeroMem64(coefficients + 64 * q, 128);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int block = 4 * q + k;
      CountOf(mb, block) =
          static_cast<int8_t>(t->pfNonZeroCount4x4(levels + 16 * block));
    }
    t->pfDequantFour4x4(coefficients + 64 * q, g_kuiDequantCoeff[qp]);
    mb->uiCbp |= static_cast<uint8_t>(1 << q);
  }
}

namespace {

// A chroma plane whose AC is quantised (each block's largest level in
// `max`) and whose DCs are cleared, `dc_count` of their levels not zero.
ChromaCoded RecUvQuantised(TagQvsFuncPointerList* t,
                           TagMB* mb,
                           TagMbCache* cache,
                           int16_t* coefficients,
                           int32_t plane,
                           const int16_t* max,
                           int32_t dc_count) {
  const int qp = mb->uiChromaQp;
  // Planes are numbered 1 and 2; the index from 0 selects the DC levels, AC levels and count
  // entries of the plane.
  const int index = plane - 1;
  int16_t* dc_levels = cache->pDct + kLevelChromaDc + 4 * index;
  int16_t* ac_levels = cache->pDct + kLevelChromaAc + 64 * index;
  const bool intra = (mb->uiMbType & MB_TYPE_INTRA_MASK) != 0;
  int32_t cost = 0;
  int8_t counts[4] = {};
  for (int b = 0; b < 4; ++b) {
    int16_t* block_levels = ac_levels + 16 * b;
    if (max[b] == 0) {
      memset(block_levels, 0, 16 * sizeof(int16_t));
      continue;
    }
    counts[b] = static_cast<int8_t>(
        t->pfScan4x4AcCount(block_levels, coefficients + 16 * b));
    // An intra plane keeps its AC as soon as one level exists. Testing intra first also means that
    // nothing is ever added to INT_MAX.
    if (intra)
      cost = INT_MAX;
    else if (max[b] > 1)
      cost += 9;
    else if (cost <= 6)
      cost += t->pfSingleCoeffCost4x4(block_levels);
  }
  if (cost > 6) {
    for (int b = 0; b < 4; ++b)
      CountOf(mb, 16 + 4 * index + b) = counts[b];
    t->pfDequantFour4x4(coefficients, g_kuiDequantCoeff[qp]);
    // Chroma pattern 2 stands for DC and AC, and it covers both planes, so it overrides a 1 left
    // by the other plane.
    mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x0F) | (2 << 4));
  } else {
    // The AC is too cheap to code: 128 bytes clear the plane's 64 coefficients, and the DCs, held
    // separately, can still be coded below.
    t->pfZeroMem64(coefficients, 128);
    for (int b = 0; b < 4; ++b)
      CountOf(mb, 16 + 4 * index + b) = 0;
  }
  if (dc_count) {
    int16_t dc[4];
    // The inverse Hadamard works in place, so it runs on a copy and the levels in pDct stay as the
    // entropy coder needs them.
    memcpy(dc, dc_levels, sizeof(dc));
    QvsDequantIHadamard2x2Dc(dc, g_kuiDequantCoeff[qp][0]);
    // Pattern 1 means DC only. It must not replace a 2, which this plane or the one before may
    // have set.
    if ((mb->uiCbp >> 4) != 2)
      mb->uiCbp = static_cast<uint8_t>((mb->uiCbp & 0x0F) | (1 << 4));
    // Placed after the AC was dequantised or cleared, since either step would spoil these finished
    // values.
    for (int b = 0; b < 4; ++b)
      coefficients[16 * b] = dc[b];
  }
  if (cost > 6)
    return ChromaCoded::kAc;
  return dc_count ? ChromaCoded::kDcOnly : ChromaCoded::kNothing;
}

}  // namespace

bool QvsEncRecUV(TagQvsFuncPointerList* t,
                 TagMB* mb,
                 TagMbCache* cache,
                 int16_t* coefficients,
                 int32_t plane) {
  const int qp = mb->uiChromaQp;
  const bool intra = (mb->uiMbType & MB_TYPE_INTRA_MASK) != 0;
  // Inter chroma takes the inter dead zone, as inter luma does: the intra
  // rounding spent bits on chroma levels a motion-compensated prediction
  // leaves near the threshold.
  const int16_t* ff = intra ? g_kiQuantIntraFF[qp] : g_kiQuantInterFF[qp];
  // The AC first, the DCs left for their Hadamard, which clears them (the
  // tables' factors quantise 0 to 0, as the AC quantisation would).
  int16_t max[4];
  t->pfQuantFour4x4AcMax(coefficients, ff, g_kiQuantMF[qp], max);
  int16_t transformed[4];
  // Chroma DC is quantised one bit coarser than AC, as the 2x2 Hadamard sums four DCs: twice the
  // rounding offset and half the factor.
  const int32_t dc_count = t->pfHadamardQuant2x2(
      coefficients, static_cast<int16_t>(2 * ff[0]),
      static_cast<int16_t>(g_kiQuantMF[qp][0] >> 1), transformed,
      cache->pDct + kLevelChromaDc + 4 * (plane - 1));
  return RecUvQuantised(t, mb, cache, coefficients, plane, max, dc_count) !=
         ChromaCoded::kNothing;
}

// Does transform, quantisation and DC Hadamard in one kernel, then shares the rest with
// QvsEncRecUV. uiMbType must already be an intra type, because RecUvQuantised reads it to decide
// whether small AC may be dropped.
ChromaCoded QvsEncRecIntraUV(TagQvsFuncPointerList* t,
                             TagMB* mb,
                             TagMbCache* cache,
                             int16_t* coefficients,
                             const uint8_t* source,
                             int32_t source_stride,
                             const uint8_t* prediction,
                             int32_t plane) {
  const int qp = mb->uiChromaQp;
  int16_t max[4];
  const int32_t dc_count = t->pfDctQuantChroma(
      coefficients, source, source_stride, prediction, 8, g_kiQuantIntraFF[qp],
      g_kiQuantMF[qp], max, cache->pDct + kLevelChromaDc + 4 * (plane - 1));
  return RecUvQuantised(t, mb, cache, coefficients, plane, max, dc_count);
}

// Copies the prediction QvsMdPSkipEnc left in pSkipPred, which may point straight into the
// reference picture, and clears the 16 luma and 8 chroma counts.
void QvsRecPskip(TagDqLayer* layer,
                 TagQvsFuncPointerList* t,
                 TagMB* mb,
                 TagMbCache* cache) {
  t->pfCopy16x16(cache->pDecMb[0], layer->iCsStride[0], cache->pSkipPred[0],
                 cache->iSkipPredStride[0]);
  for (int p = 1; p <= 2; ++p) {
    t->pfCopy8x8(cache->pDecMb[p], layer->iCsStride[p], cache->pSkipPred[p],
                 cache->iSkipPredStride[p]);
  }
  t->pfZeroMem8(mb->pNonZeroCount, 24);
}

// Tests whether luma would quantise to nothing worth coding, with the same limit of 5 that
// QvsEncInterY applies to its total. It gives up at the first level of 2 or more, or when the
// single levels add up past 5: two blocks costing 3 each are enough.
bool QvsTryPYskip(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  const int qp = mb->uiLumaQp;
  int16_t* coefficients = cache->pCoeffLevel;
  int16_t* levels = cache->pDct + kLevelLuma4x4;
  int32_t cost = 0;
  for (int q = 0; q < 4; ++q) {
    int16_t max[4];
    t->pfQuantFour4x4Max(coefficients + 64 * q, g_kiQuantInterFF[qp],
                         g_kiQuantMF[qp], max);
    for (int k = 0; k < 4; ++k) {
      if (max[k] >= 2)
        return false;
      if (max[k] == 1) {
        const int block = 4 * q + k;
        t->pfScan4x4DcAc(levels + 16 * block, coefficients + 16 * block);
        cost += t->pfSingleCoeffCost4x4(levels + 16 * block);
        if (cost > 5)
          return false;
      }
    }
  }
  return true;
}

bool QvsTryPUVskip(TagQvsEncCtx* ctx,
                   TagMB* mb,
                   TagMbCache* cache,
                   int32_t plane) {
  TagQvsFuncPointerList* t = ctx->pFuncList;
  // The chroma QP is worked out here from the luma QP, clamped before the table is read: luma 50
  // with an offset of 4 gives 54, which becomes 51.
  const int luma_qp = mb->uiLumaQp + ctx->iChromaQpIndexOffset;
  const int qp = g_kuiChromaQpTable[luma_qp < 0    ? 0
                                    : luma_qp > 51 ? 51
                                                   : luma_qp];
  int16_t* coefficients = cache->pCoeffLevel + 256 + 64 * (plane - 1);
  int16_t* levels = cache->pDct + kLevelChromaAc + 64 * (plane - 1);
  // One DC level that is not zero already rules out the skip, so this cheap test comes before the
  // AC is quantised.
  if (t->pfHadamardQuant2x2Skip(
          coefficients, static_cast<int16_t>(2 * g_kiQuantInterFF[qp][0]),
          static_cast<int16_t>(g_kiQuantMF[qp][0] >> 1)))
    return false;
  int16_t max[4];
  t->pfQuantFour4x4Max(coefficients, g_kiQuantInterFF[qp], g_kiQuantMF[qp],
                       max);
  int32_t cost = 0;
  for (int b = 0; b < 4; ++b) {
    if (max[b] > 1)
      return false;
    if (max[b] == 1) {
      t->pfScan4x4Ac(levels + 16 * b, coefficients + 16 * b);
      cost += t->pfSingleCoeffCost4x4(levels + 16 * b);
      // The same limit of 6 below which RecUvQuantised drops an inter plane's AC.
      if (cost > 6)
        return false;
    }
  }
  return true;
}

}  // namespace Qv264Enc
