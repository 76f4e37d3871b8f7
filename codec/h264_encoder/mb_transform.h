// One macroblock's transform, quantisation and reconstruction once mode
// decision has chosen its type and prediction: levels for the entropy
// coders, non-zero counts and coded block pattern in its TagMB, the
// reconstruction later macroblocks predict from, and the cheap tests of
// whether a P macroblock would code anything. Runs on the thread coding
// the macroblock's slice, on that slice's cache.
#ifndef CODEC_H264_ENCODER_MB_TRANSFORM_H_
#define CODEC_H264_ENCODER_MB_TRANSFORM_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// The four-4x4 forward transform of the four 8x8 quadrants, coefficients
// at 0, 64, 128 and 192.
void Qv264DctMb(int16_t* coefficients,
                const uint8_t* source,
                int32_t source_stride,
                const uint8_t* prediction,
                int32_t prediction_stride,
                PDctFunc forward);
// The four-4x4 reconstruction of the four quadrants.
void Qv264IDctT4RecOnMb(uint8_t* out,
                        int32_t out_stride,
                        const uint8_t* prediction,
                        int32_t prediction_stride,
                        const int16_t* coefficients,
                        PIDctFunc kernel);

void QvsEncRecI16x16Y(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);
// Block in coefficient order, called in order so later blocks predict
// from earlier reconstructions.
void QvsEncRecI4x4Y(TagQvsEncCtx* ctx,
                    TagMB* mb,
                    TagMbCache* cache,
                    uint8_t block);
void QvsEncRecI8x8Y(TagQvsEncCtx* ctx,
                    TagMB* mb,
                    TagMbCache* cache,
                    uint8_t block);
// Inter luma after Qv264DctMb; the caller reconstructs in place.
void QvsEncInterY(TagQvsFuncPointerList* table, TagMB* mb, TagMbCache* cache);
// One chroma plane (1 Cb, 2 Cr) after the caller's forward transform;
// false when it keeps no coefficient (its reconstruction is the
// prediction).
bool QvsEncRecUV(TagQvsFuncPointerList* table,
                 TagMB* mb,
                 TagMbCache* cache,
                 int16_t* plane_coefficients,
                 int32_t plane);
// What a chroma plane keeps: its reconstruction is the prediction, the
// prediction plus each block's DC, or needs the whole inverse transform.
enum class ChromaCoded { kNothing, kDcOnly, kAc };
// One intra chroma plane from its source and its 8x8 prediction
// (stride 8), transformed here; levels, counts, pattern and coefficients
// as QvsEncRecUV leaves them, and what the plane keeps.
ChromaCoded QvsEncRecIntraUV(TagQvsFuncPointerList* table,
                             TagMB* mb,
                             TagMbCache* cache,
                             int16_t* plane_coefficients,
                             const uint8_t* source,
                             int32_t source_stride,
                             const uint8_t* prediction,
                             int32_t plane);
void QvsRecPskip(TagDqLayer* layer,
                 TagQvsFuncPointerList* table,
                 TagMB* mb,
                 TagMbCache* cache);
// They quantise the coefficient store in place: on false the caller
// transforms again.
bool QvsTryPYskip(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);
bool QvsTryPUVskip(TagQvsEncCtx* ctx,
                   TagMB* mb,
                   TagMbCache* cache,
                   int32_t plane);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MB_TRANSFORM_H_
