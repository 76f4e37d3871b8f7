// h264enc-validate [--base] [NAME=VALUE ...]: the default parameters with
// the given fields, translated (the base record with --base), their
// temporal structure derived and validated. Prints each log line, then
// every coding-parameter field that differs from the coding defaults as
// "param NAME=VALUE", then "temporal=N" when deriving the temporal
// structure failed, and last "result=N" (the validation's code).
#include <stdio.h>

#include "codec/h264_encoder/common/codec_trace.h"
#include "codec/h264_encoder/param_debug_string.h"
#include "codec/h264_encoder/param_validation.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

int RunH264EncValidate(const std::vector<std::string>& args) {
  const bool base = !args.empty() && args[0] == "--base";
  const size_t first = base ? 1 : 0;

  Qv264Enc::TagQvsSvcCodingParam defaults;
  defaults.FillDefault();
  Qv264Enc::TagQvsSvcCodingParam coding = defaults;
  if (base) {
    Qv264Enc::TagEncParamExt ext;
    Qv264Enc::TagQvsSvcCodingParam::FillDefault(ext);
    Qv264Enc::TagEncParamBase record = {ext.iUsageType, ext.iPicWidth,
                                        ext.iPicHeight, ext.iTargetBitrate,
                                        ext.iRCMode,    ext.fMaxFrameRate};
    if (!ApplyEncParamArgs(args, first, &record))
      return UsageError("h264enc-validate");
    coding.ParamBaseTranscode(record);
  } else {
    Qv264Enc::TagEncParamExt ext;
    Qv264Enc::TagQvsSvcCodingParam::FillDefault(ext);
    if (!ApplyEncParamArgs(args, first, &ext))
      return UsageError("h264enc-validate");
    coding.ParamTranscode(ext);
  }

  Qv264Common::qv264CodecTrace trace;
  trace.SetTraceLevel(Qv264Common::kQv264LogDetail);
  trace.SetTraceCallback(&PrintLogLine);
  const int temporal = coding.DetermineTemporalSettings();
  const int result = Qv264Enc::ParamValidationExt(trace.log_context(), &coding);

  // The temporal-id lists print one entry per coding index of the GOP:
  // they compare against defaults of the same GOP size, the GOP size itself
  // against the plain defaults.
  Qv264Enc::TagQvsSvcCodingParam same_gop = defaults;
  same_gop.uiGopSize = coding.uiGopSize;
  const std::vector<std::string> plain = Qv264Enc::ToDebugLines(defaults);
  const std::vector<std::string> before = Qv264Enc::ToDebugLines(same_gop);
  const std::vector<std::string> after = Qv264Enc::ToDebugLines(coding);
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    const bool gop_line = after[i].rfind("uiGopSize=", 0) == 0;
    if (after[i] != (gop_line ? plain[i] : before[i]))
      printf("param %s\n", after[i].c_str());
  }
  if (temporal != 0)
    printf("temporal=%d\n", temporal);
  printf("result=%d\n", result);
  return 0;
}

}  // namespace kora_probe
