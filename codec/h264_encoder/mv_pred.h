// Motion-vector and SAD prediction from the neighbours in a macroblock's
// cache (clauses 8.4.1.1 and 8.4.1.3), the intra 4x4 mode prediction, and
// the λ and motion-vector-difference costs every decision cost takes its
// rate from. Pure functions of their arguments.
#ifndef CODEC_H264_ENCODER_MV_PRED_H_
#define CODEC_H264_ENCODER_MV_PRED_H_

#include <stdint.h>

#include "codec/h264_encoder/mb_cache.h"

namespace Qv264Enc {

// λ per QP: max(1, round(2^((QP - 12) / 6))).
extern const int32_t g_kiQpCostTable[52];

int32_t QvsMedian(int32_t a, int32_t b, int32_t c);

// `block` in coefficient order, `width` in 4x4 blocks.
void PredMv(const TagMVComponentUnit* cache,
            int8_t block,
            int8_t width,
            int8_t ref,
            SMVUnitXY* out);
// `block` 0 (upper) or 8 (lower).
void PredInter16x8Mv(const TagMVComponentUnit* cache,
                     int32_t block,
                     int8_t ref,
                     SMVUnitXY* out);
// `block` 0 (left) or 4 (right).
void PredInter8x16Mv(const TagMVComponentUnit* cache,
                     int32_t block,
                     int8_t ref,
                     SMVUnitXY* out);
void PredSkipMv(const TagMVComponentUnit* cache, SMVUnitXY* out);

// About 0.906 of the chosen neighbour's SAD.
void PredictSad(const int8_t* ref_cache,
                const int32_t* sad_cache,
                int32_t ref,
                int32_t* out);
void PredictSadSkip(const int8_t* ref_cache,
                    const bool* skip_flags,
                    const int32_t* skip_sads,
                    int32_t ref,
                    int32_t* out);

// Clause 8.3.1.1: min(above, left), or 2 when either is -1.
int32_t PredIntra4x4Mode(const int8_t* mode_cache, int16_t cache_index);

// Bit lengths of the ue(v) and se(v) codes.
int32_t BsSizeUE(uint32_t value);
int32_t BsSizeSE(int32_t value);
// Fills 52 rows of `row_length` entries; a row's centre entry is the cost
// of a zero difference.
void MvdCostInit(uint16_t* table, int32_t row_length);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MV_PRED_H_
