// h264enc-init [--size WxH] [NAME=VALUE ...] [--adjust NAME=VALUE ...]:
// creates an encoder, initialises it with the default extended parameters
// and the given fields, releases and destroys it, printing every log line
// (trace level 16) as it comes, "init=N" right after the initialisation
// returns and then the context's sizes. With --adjust the changed fields go
// to the running encoder as an option-3 change before the release.
#include <stdio.h>
#include <string.h>

#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

namespace {

struct LogWatch {
  long long memory_after_free = -1;
  int releases = 0;
};

void WatchLine(void* context, int level, const char* text) {
  LogWatch* watch = static_cast<LogWatch*>(context);
  const char* free_line =
      strstr(text, "FreeMemorySvc(), verify memory usage (");
  if (free_line)
    sscanf(free_line, "FreeMemorySvc(), verify memory usage (%lld",
           &watch->memory_after_free);
  if (strstr(text, "QvsUninitEncoderExt(), pCtx="))
    ++watch->releases;
  PrintLogLine(nullptr, level, text);
}

void PrintContext(const Qv264Enc::TagQvsEncCtx* ctx) {
  if (!ctx)
    return;
  printf(
      "context threads=%d slices=%d mv_range=%d mvd_range=%d frame_bs=%d "
      "slice_bs=%d ref_pics=%d memory=%llu\n",
      ctx->iActiveThreadsNum, ctx->iMaxSliceCount, ctx->iMvRange,
      ctx->iMvdRange, ctx->iLayerFrameBsSize[0], ctx->iSliceBufferSize[0],
      ctx->ppRefPicListExt[0]->iCount,
      static_cast<unsigned long long>(ctx->pMemAlign->QvsGetMemoryUsage() +
                                      sizeof(*ctx)));
}

}  // namespace

int RunH264EncInit(const std::vector<std::string>& args) {
  Qv264Enc::TagEncParamExt ext;
  Qv264Enc::TagQvsSvcCodingParam::FillDefault(ext);
  std::vector<std::string> fields, adjust;
  bool adjusting = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--adjust") {
      adjusting = true;
    } else if (args[i] == "--size" && i + 1 < args.size() && !adjusting) {
      int w = 0, h = 0;
      if (sscanf(args[++i].c_str(), "%dx%d", &w, &h) != 2)
        return UsageError("h264enc-init");
      ext.iPicWidth = w;
      ext.iPicHeight = h;
      ext.sSpatialLayers[0].iVideoWidth = w;
      ext.sSpatialLayers[0].iVideoHeight = h;
    } else {
      (adjusting ? adjust : fields).push_back(args[i]);
    }
  }
  if (!ApplyEncParamArgs(fields, 0, &ext))
    return UsageError("h264enc-init");
  Qv264Enc::TagEncParamExt changed = ext;
  if (!ApplyEncParamArgs(adjust, 0, &changed))
    return UsageError("h264enc-init");
  Qv264Enc::CQv264SVCEncoder* encoder = nullptr;
  if (Qv264CreateSVCEncoder(&encoder) != 0)
    return 1;
  LogWatch watch;
  void* watch_context = &watch;
  int level = Qv264Common::kQv264LogDetail;
  Qv264Common::Qv264TraceCallback callback = &WatchLine;
  encoder->SetOption(Qv264Enc::ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  encoder->SetOption(Qv264Enc::ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
  encoder->SetOption(Qv264Enc::ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT,
                     &watch_context);
  const int result = encoder->InitializeExt(&ext);
  printf("init=%d\n", result);
  PrintContext(encoder->encoder_context());
  if (result == 0 && adjusting) {
    const int releases = watch.releases;
    const int adjusted = encoder->SetOption(
        Qv264Enc::ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &changed);
    printf("adjust=%s result=%d\n",
           watch.releases > releases ? "reset" : "inplace", adjusted);
    PrintContext(encoder->encoder_context());
  }
  fflush(stdout);
  encoder->Uninitialize();
  if (result == 0)
    printf("memory_after_free=%lld\n", watch.memory_after_free);
  Qv264DestroySVCEncoder(encoder);
  return 0;
}

}  // namespace kora_probe
