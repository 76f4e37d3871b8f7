// Text forms of the parameter records for tools and tests: one
// "NAME=VALUE" line per field in record order (layer fields as
// "sSpatialLayers[0].iVideoWidth", arrays as comma lists, bools 0/1,
// floats with 6 decimals), and the inverse for setting one field by name.
#ifndef CODEC_H264_ENCODER_PARAM_DEBUG_STRING_H_
#define CODEC_H264_ENCODER_PARAM_DEBUG_STRING_H_

#include <string>
#include <vector>

#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

std::vector<std::string> ToDebugLines(const TagEncParamBase& param);
std::vector<std::string> ToDebugLines(const TagEncParamExt& param);
// The extended fields, then the derived members.
std::vector<std::string> ToDebugLines(const TagQvsSvcCodingParam& param);

// Set the field named as in ToDebugLines from its text; false for an
// unknown name or a value that does not parse (the record is unchanged).
bool SetFieldFromString(TagEncParamBase* param,
                        const std::string& name,
                        const std::string& value);
bool SetFieldFromString(TagEncParamExt* param,
                        const std::string& name,
                        const std::string& value);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARAM_DEBUG_STRING_H_
