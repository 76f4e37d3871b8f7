#include "codec/h264_encoder/encoder_context.h"

#include "codec/h264_encoder/param_validation.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogError;
using Qv264Common::Qv264Log;

const _tagVersion g_stCodecVersion = {0, 0, 0, 0, "xxxxxxx"};

int32_t QvsInitEncoderExt(TagQvsEncCtx** context,
                          TagQvsSvcCodingParam* param,
                          Qv264Common::TagLogContext* log,
                          TagExistingParasetList* existing,
                          const _tagVersion& version) {
  if (!context || !param) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), NULL == ppCtx(0x%p) or NULL == "
             "pCodingParam(0x%p).",
             static_cast<void*>(context), static_cast<void*>(param));
    return kEncReturnMemAllocErr;
  }
  int32_t result = ParamValidationExt(log, param);
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), ParamValidationExt failed return %d.",
             result);
    return result;
  }
  result = param->DetermineTemporalSettings();
  if (result != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError,
             "QvsInitEncoderExt(), DetermineTemporalSettings failed return %d "
             "(check in/out frame rate and temporal layer setting! -- in/out = "
             "2^x, x <= temppral_layer_num)",
             result);
    return result;
  }
  // The validated parameters are all a context is made of so far.
  *context = nullptr;
  return kEncReturnSuccess;
}

void QvsUninitEncoderExt(TagQvsEncCtx** context) {
  if (!context || !*context)
    return;
  *context = nullptr;
}

}  // namespace Qv264Enc
