// Validation of the coding parameters before an encoder context is built
// or changed: each setting the encoder can mend is corrected with a log
// line, the rest is refused with a return code (0 accepted, 2 unsupported,
// 16 invalid input). Runs on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_PARAM_VALIDATION_H_
#define CODEC_H264_ENCODER_PARAM_VALIDATION_H_

#include <stdint.h>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

using Qv264Common::TagLogContext;

// Return codes inside the encoder.
constexpr int kEncReturnSuccess = 0;
constexpr int kEncReturnMemAllocErr = 1;
constexpr int kEncReturnUnsupportedPara = 2;
constexpr int kEncReturnUnexpected = 4;
constexpr int kEncReturnInvalidInput = 16;

// The whole check; ends with ParamValidation.
int32_t ParamValidationExt(TagLogContext* log, TagQvsSvcCodingParam* param);
// Entropy, loop filter, frame rates, bit rates, QP range and references.
int32_t ParamValidation(TagLogContext* log, TagQvsSvcCodingParam* param);

// Bit rate of one layer against its level: 0 or 2.
int32_t QvsBitRateVerification(TagLogContext* log,
                               SSpatialLayerConfig* layer,
                               int32_t layer_index);
// Raises the layer's level from row `level_row` of the level table until
// its MaxBR covers the layer's maximum bit rate: 0, or 1 without change.
int32_t QvsAdjustLevel(SSpatialLayerConfig* layer, int32_t level_row);

void CheckProfileSetting(TagLogContext* log,
                         TagQvsSvcCodingParam* param,
                         int32_t layer,
                         EProfileIdc profile);
void CheckLevelSetting(TagLogContext* log,
                       TagQvsSvcCodingParam* param,
                       int32_t layer,
                       ELevelIdc level);
void CheckReferenceNumSetting(TagLogContext* log,
                              TagQvsSvcCodingParam* param,
                              int32_t number);

// Fixed slice count of one layer of `width` x `height` samples: 0 or 2.
int32_t SliceArgumentValidationFixedSliceMode(TagLogContext* log,
                                              SSliceArgument* argument,
                                              RC_MODES rc_mode,
                                              int32_t width,
                                              int32_t height);

void QvsCheckNumRefSetting(TagLogContext* log, TagQvsSvcCodingParam* param);
int32_t QvsCheckRefFrameLimitationNumRefFirst(TagLogContext* log,
                                              TagQvsSvcCodingParam* param);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARAM_VALIDATION_H_
