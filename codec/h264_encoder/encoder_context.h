// Creation and release of the encoder context, the state an initialised
// encoder owns. Creation starts by validating the coding parameters and
// deriving their temporal structure; the context itself (buffers, kernels,
// rate control) is built behind these two calls, and until it is, a
// successful creation hands out no context. Runs on the encoder's calling
// thread.
#ifndef CODEC_H264_ENCODER_ENCODER_CONTEXT_H_
#define CODEC_H264_ENCODER_ENCODER_CONTEXT_H_

#include <stdint.h>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

// The library's version as the encoder reports it.
struct _tagVersion {
  uint32_t uMajor;
  uint32_t uMinor;
  uint32_t uRevision;
  uint32_t uReserved;
  char strBuild[8];
};

extern const _tagVersion g_stCodecVersion;

// Everything an initialised encoder owns.
struct TagQvsEncCtx;
// Parameter sets carried over a full reset.
struct TagExistingParasetList;

// 0, or 1 for missing arguments, or the validation's code. `*context` is
// set only on success.
int32_t QvsInitEncoderExt(TagQvsEncCtx** context,
                          TagQvsSvcCodingParam* param,
                          Qv264Common::TagLogContext* log,
                          TagExistingParasetList* existing,
                          const _tagVersion& version);
// Releases everything and sets `*context` to null; null is accepted.
void QvsUninitEncoderExt(TagQvsEncCtx** context);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_ENCODER_CONTEXT_H_
