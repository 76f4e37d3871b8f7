// Helpers of the encoder subcommands: NAME=VALUE arguments onto the
// parameter records, and the trace callback that prints log lines.
#ifndef TOOLS_KORA_PROBE_CODEC_H264ENC_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_CODEC_H264ENC_PROBE_UTIL_H_

#include <string>
#include <vector>

#include "codec/h264_encoder/codec_app_def.h"

namespace kora_probe {

// Applies every NAME=VALUE of `args` from `first` on; prints the
// offending argument to standard error and returns false on the first one
// that names no field or does not parse.
bool ApplyEncParamArgs(const std::vector<std::string>& args,
                       size_t first,
                       Qv264Enc::TagEncParamExt* ext);
bool ApplyEncParamArgs(const std::vector<std::string>& args,
                       size_t first,
                       Qv264Enc::TagEncParamBase* base);

// A trace callback printing "log level=L text=TEXT" (newlines inside the
// text as \n) to standard output.
void PrintLogLine(void* context, int level, const char* text);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_CODEC_H264ENC_PROBE_UTIL_H_
