// h264enc-defaults [--complexity-defaults]: the encoder's default extended
// parameters (and those of the low-complexity mode when asked), one
// NAME=VALUE line per field in record order.
#include <stdio.h>

#include "codec/h264_encoder/param_debug_string.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

int RunH264EncDefaults(const std::vector<std::string>& args) {
  bool complexity = false;
  for (const std::string& arg : args) {
    if (arg != "--complexity-defaults")
      return UsageError("h264enc-defaults");
    complexity = true;
  }
  Qv264Enc::CQv264SVCEncoder* encoder = nullptr;
  if (Qv264CreateSVCEncoder(&encoder) != 0)
    return 1;
  Qv264Enc::TagEncParamExt ext;
  encoder->GetDefaultParams(&ext);
  if (complexity)
    encoder->ParamDefaultByComplexity(&ext);
  Qv264DestroySVCEncoder(encoder);
  for (const std::string& line : Qv264Enc::ToDebugLines(ext))
    printf("%s\n", line.c_str());
  return 0;
}

}  // namespace kora_probe
