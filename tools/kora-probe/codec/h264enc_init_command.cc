// h264enc-init [NAME=VALUE ...]: creates an encoder, initialises it with
// the default extended parameters and the given fields, releases and
// destroys it, printing every log line (trace level 16) as it comes and
// "init=N" right after the initialisation returns.
#include <stdio.h>

#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

int RunH264EncInit(const std::vector<std::string>& args) {
  Qv264Enc::TagEncParamExt ext;
  Qv264Enc::TagQvsSvcCodingParam::FillDefault(ext);
  if (!ApplyEncParamArgs(args, 0, &ext))
    return UsageError("h264enc-init");
  Qv264Enc::CQv264SVCEncoder* encoder = nullptr;
  if (Qv264CreateSVCEncoder(&encoder) != 0)
    return 1;
  int level = Qv264Common::kQv264LogDetail;
  Qv264Common::Qv264TraceCallback callback = &PrintLogLine;
  encoder->SetOption(Qv264Enc::ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  encoder->SetOption(Qv264Enc::ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
  const int result = encoder->InitializeExt(&ext);
  printf("init=%d\n", result);
  fflush(stdout);
  encoder->Uninitialize();
  Qv264DestroySVCEncoder(encoder);
  return 0;
}

}  // namespace kora_probe
