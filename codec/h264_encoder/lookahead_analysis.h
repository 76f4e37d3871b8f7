// The arithmetic of the lookahead analysis: a fast base-2 logarithm, the
// adaptive-quantisation offsets of a picture from the AC energy of its
// macroblocks, the half-size padded luma copy the lowres analysis works
// on, and the macroblock tree's two steps (propagating what later
// pictures inherit to the blocks they predict from, then turning it into
// QP offsets). Plain functions over caller-owned arrays; they run on the
// encoder's calling thread.
#ifndef CODEC_H264_ENCODER_LOOKAHEAD_ANALYSIS_H_
#define CODEC_H264_ENCODER_LOOKAHEAD_ANALYSIS_H_

#include <stdint.h>

#include "codec/h264_encoder/picture.h"

namespace Qv264Enc {

// Lowres best-cost entries: bits 0..29 the cost, bit 30 inter chosen.
inline constexpr uint32_t kLowresCostMask = 0x3FFFFFFF;
inline constexpr uint32_t kLowresInterChosen = 0x40000000;
// Propagated costs saturate here.
inline constexpr uint16_t kMaxPropagateCost = 32767;
// The border of the lowres plane on every side.
inline constexpr int32_t kLowresBorder = 32;

// log2(x) from the leading zeros and a 128-entry table of the mantissa;
// x > 0.
float QvsLog2(uint32_t x);
// round(256 (2^(k/64) - 1)), k = 0..63.
extern const uint8_t g_kuiExp2Lut[64];

// Adds each macroblock's AQ offset, (log2(max(E, 1)) - 14.427) x 1.0397
// with E its luma and chroma AC energy, to pQuantOffsets, and stores half
// the mean offset in fAqMeanOffset.
void QvsAdaptiveQuantFrame(TagPicture* pic,
                           int32_t mb_width,
                           int32_t mb_height);

// The 2x2 rounded-average half of a `width` x `height` luma plane into
// `dst` (stride `dst_stride`, with kLowresBorder writable samples on every
// side), then its edges repeated into the border.
void BuildLowresPlane(const uint8_t* src,
                      int32_t src_stride,
                      int32_t width,
                      int32_t height,
                      uint8_t* dst,
                      int32_t dst_stride);

// What block i of a picture hands on to the picture it predicts from:
// (intra - best) x (intra / 2 + propagated) / intra, at most 32767.
uint16_t MbTreePropagateAmount(int32_t intra, uint32_t best, uint16_t prop);
// Adds the amounts of the blocks of the later picture (its intra and best
// costs, lowres vectors as x, y pairs in quarter samples, and its own
// propagated costs) to `ref_prop`, the propagated costs of the picture it
// predicts from, split over the up to four blocks the vector covers.
void MbTreePropagate(const int32_t* intra,
                     const uint32_t* best,
                     const int16_t* mvs,
                     const uint16_t* prop,
                     int32_t mb_width,
                     int32_t mb_height,
                     uint16_t* ref_prop);
// The tree's QP offsets of the picture to code, added to `offsets`; the
// mean of the added offsets over `count` blocks.
float MbTreeOffsets(float* offsets,
                    const int32_t* intra,
                    const uint16_t* prop,
                    int32_t count);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_LOOKAHEAD_ANALYSIS_H_
