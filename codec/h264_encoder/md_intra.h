// Intra mode decision of one macroblock: Intra 16x16 against Intra 4x4
// for luma, then the chroma mode, leaving the macroblock transformed,
// quantised and reconstructed so later macroblocks predict from it. Runs
// on the thread coding the macroblock's slice, on that slice's cache.
#ifndef CODEC_H264_ENCODER_MD_INTRA_H_
#define CODEC_H264_ENCODER_MD_INTRA_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// Internal prediction modes to the coded ones.
extern const uint8_t g_kiMapModeI16x16[7];
extern const uint8_t g_kiMapModeI4x4[14];
extern const uint8_t g_kiMapModeIntraChroma[7];

// The availability code (1 left, 2 top, 4 top-left, 8 top-right) of each
// 4x4 block in coefficient order, for every macroblock code.
uint8_t NeighborIntraOfI4x4(uint8_t mb_code, int32_t block);
// Candidates in evaluation order; returns their count.
int32_t Intra16x16Candidates(uint8_t code, const uint8_t** modes);
int32_t IntraChromaCandidates(uint8_t code, const uint8_t** modes);
int32_t IntraNxNCandidates(uint8_t code, const uint8_t** modes);

// Variance of the sixteen 4x4 means of a 16x16 block.
int32_t AnalysisVaaInfoIntra_c(const uint8_t* source, int32_t stride);
using PIntraVaaVarianceFunc = int32_t (*)(const uint8_t*, int32_t);
// Whether the macroblock is detailed enough to try Intra 4x4.
bool MdIntraAnalysisVaaInfo(TagQvsEncCtx* ctx, const uint8_t* source);

// Points the cache at the macroblock in both pictures and fills its
// neighbours.
void QvsMdIntraInit(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);

int32_t QvsMdI16x16(TagQvsFuncPointerList* table,
                    TagDqLayer* layer,
                    TagMbCache* cache,
                    int32_t lambda);
int32_t QvsMdIntraChroma(TagQvsFuncPointerList* table,
                         TagDqLayer* layer,
                         TagMbCache* cache,
                         int32_t lambda);
int32_t QvsMdI4x4(TagQvsEncCtx* ctx, TagQvsMD* md, TagMB* mb, TagMbCache* c);
int32_t QvsMdI4x4Fast(TagQvsEncCtx* ctx,
                      TagQvsMD* md,
                      TagMB* mb,
                      TagMbCache* c);
int32_t QvsMdIntraFinePartition(TagQvsEncCtx* ctx,
                                TagQvsMD* md,
                                TagMB* mb,
                                TagMbCache* cache);
int32_t QvsMdIntraFinePartitionVaa(TagQvsEncCtx* ctx,
                                   TagQvsMD* md,
                                   TagMB* mb,
                                   TagMbCache* cache);
using PIntraFinePartitionFunc = int32_t (*)(TagQvsEncCtx*,
                                            TagQvsMD*,
                                            TagMB*,
                                            TagMbCache*);

void QvsIMbChromaEncode(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);
void QvsMdIntraSecondaryModesEnc(TagQvsEncCtx* ctx,
                                 TagQvsMD* md,
                                 TagMB* mb,
                                 TagMbCache* cache);
// The chosen type's last reconstruction of luma, then the chroma decision
// and coding.
void QvsMdIntraFinalEnc(TagQvsEncCtx* ctx,
                        TagQvsMD* md,
                        TagMB* mb,
                        TagMbCache* cache);
void QvsMdIntraMb(TagQvsEncCtx* ctx,
                  TagQvsMD* md,
                  TagMB* mb,
                  TagMbCache* cache);

// The low-complexity variant (SAD costs, 4x4 only for detailed
// macroblocks) for camera and new screen content, else the full one.
void QvsInitIntraDecisionVariant(TagQvsEncCtx* ctx, uint32_t cpu);

namespace intra_nxn {

// Internal Intra 4x4 and 8x8 modes: the coded ones, then the DC variants
// for missing neighbours.
enum : uint8_t {
  kV = 0,
  kH = 1,
  kDc = 2,
  kDdl = 3,
  kDdr = 4,
  kVr = 5,
  kHd = 6,
  kVl = 7,
  kHu = 8,
  kDcLeft = 9,
  kDcTop = 10,
  kDc128 = 11,
};

// Tries the modes of a 4x4 or 8x8 block with availability `code` in their
// order: every candidate (`full`, or with a neighbour missing other than
// the top-right), else the pruned tree: DC, H and V, the two directions
// beside the better of H and V, then the diagonal beside the better of
// those. `evaluate(mode)` returns the mode's cost.
template <typename Evaluate>
void TryModes(uint8_t code, bool full, const Evaluate& evaluate) {
  if (full || (code & 7) != 7) {
    const uint8_t* modes;
    const int32_t count = IntraNxNCandidates(code, &modes);
    for (int i = 0; i < count; ++i)
      evaluate(modes[i]);
    return;
  }
  int32_t cost[9];
  for (int32_t& c : cost)
    c = INT32_MAX;
  auto run = [&](uint8_t mode) { cost[mode] = evaluate(mode); };
  run(kDc);
  run(kH);
  run(kV);
  if (cost[kV] < cost[kH]) {
    if (code & 8) {
      run(kVr);
      run(kVl);
      if (cost[kVr] < cost[kV] || cost[kVl] < cost[kV])
        run(cost[kVr] < cost[kVl] ? kDdr : kDdl);
    } else {
      run(kDdr);
      run(kVr);
    }
  } else {
    run(kHd);
    run(kHu);
    if (cost[kHd] < cost[kH] || cost[kHu] < cost[kH]) {
      if (cost[kHd] < cost[kHu])
        run(kDdr);
      else if (code & 8)
        run(kDdl);
    }
  }
}

// The coded remainder of a mode that is not the predicted one (-1 when it
// is).
inline int8_t RemMode(int32_t mapped, int32_t predicted) {
  return mapped == predicted
             ? -1
             : static_cast<int8_t>(mapped - (mapped > predicted ? 1 : 0));
}

}  // namespace intra_nxn

// The chosen 4x4 or 8x8 modes of the cache's bottom row and right column
// into the macroblock, for the neighbours that predict from it.
void StoreIntraNxNModes(const TagMbCache* cache, TagMB* mb);

// The cheapest mode so far while a decision tries its candidates: each is
// predicted into `current`, and a cheaper one trades buffers with `best`,
// so the winner's prediction is kept without a copy. A candidate costed
// without its prediction (`Note`) leaves `predicted` false until a
// predicted one beats it: the caller predicts the winner at the end.
struct IntraBestPrediction {
  IntraBestPrediction(uint8_t* current_buffer,
                      uint8_t* best_buffer,
                      uint8_t first_mode)
      : current(current_buffer), best(best_buffer), mode(first_mode) {}

  void Offer(int32_t candidate_cost, uint8_t candidate_mode) {
    if (candidate_cost < cost) {
      cost = candidate_cost;
      mode = candidate_mode;
      predicted = true;
      uint8_t* swap = best;
      best = current;
      current = swap;
    }
  }

  void Note(int32_t candidate_cost, uint8_t candidate_mode) {
    if (candidate_cost < cost) {
      cost = candidate_cost;
      mode = candidate_mode;
      predicted = false;
    }
  }

  uint8_t* current;
  uint8_t* best;
  int32_t cost = INT32_MAX;
  uint8_t mode;
  bool predicted = true;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MD_INTRA_H_
