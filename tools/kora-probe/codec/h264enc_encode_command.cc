// h264enc-encode --in SRC.yuv --size WxH --fps F [--frames N] [--out
// OUT.264] [--recon REC.yuv] [--set NAME=VALUE]... [--at N:idr|N:intra|
// N:option=CODE:VALUE|N:bitrate=L:BPS|N:maxbitrate=L:BPS|N:ltr=0|1]...
// [--timestamps FILE] [--ack LAG [--lose N,...]] [--flush] [--mbstats]
// [--stats]: encodes an I420 file
// picture by picture and prints one line per option set (option n=..
// code=.. result=..) and per EncodeFrame call (with the slices of the coded
// picture and, with --mbstats, its macroblocks by coded type), a summary
// and, with --stats, the encoder's statistics record. --timestamps gives the
// input time of each picture in ms, one a line (later pictures keep
// 1000 n / fps). Picture n carries frame id n; --ack acknowledges frame
// n - LAG after picture n (option 30) except the --lose ones.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codec/h264_encoder/mb_cache.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

double NowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Action {
  enum Kind { kIdr, kIntra, kOption } kind;
  int code;
  double value;
  int layer = 0;  // of the bit-rate records
};

// Sets one option with its payload in the type the code takes.
int SetEncoderOption(CQv264SVCEncoder* encoder, const Action& act) {
  const auto code = static_cast<ENCODER_OPTION>(act.code);
  switch (code) {
    case ENCODER_OPTION_FRAME_RATE: {
      float v = static_cast<float>(act.value);
      return encoder->SetOption(code, &v);
    }
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      SLayerBitrate v = {act.layer, static_cast<int32_t>(act.value)};
      return encoder->SetOption(code, &v);
    }
    case ENCODER_OPTION_LTR: {
      SLTRConfig v = {act.value != 0, 0};
      return encoder->SetOption(code, &v);
    }
    case ENCODER_OPTION_SSEI:
    case ENCODER_OPTION_PREFIX_NAL_CTRL:
    case ENCODER_OPTION_IS_LOSSLESS_LINK:
    case ENCODER_OPTION_ONLY_REF_RECEIVED_FRM: {
      bool v = act.value != 0;
      return encoder->SetOption(code, &v);
    }
    case ENCODER_OPTION_FRAME_RECEIVED: {
      uint32_t v = static_cast<uint32_t>(act.value);
      return encoder->SetOption(code, &v);
    }
    default: {
      int v = static_cast<int>(act.value);
      return encoder->SetOption(code, &v);
    }
  }
}

bool ParseAction(const std::string& s, int* n, Action* action) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos)
    return false;
  char* end = nullptr;
  *n = static_cast<int>(strtol(s.c_str(), &end, 10));
  if (end != s.c_str() + colon || *n < 0)
    return false;
  const std::string what = s.substr(colon + 1);
  if (what == "idr") {
    *action = {Action::kIdr, 0, 0};
    return true;
  }
  if (what == "intra") {
    *action = {Action::kIntra, 0, 0};
    return true;
  }
  int code = 0, layer = 0;
  double value = 0;
  char tail;
  if (sscanf(what.c_str(), "option=%d:%lf%c", &code, &value, &tail) == 2) {
    *action = {Action::kOption, code, value};
    return true;
  }
  if (sscanf(what.c_str(), "bitrate=%d:%lf%c", &layer, &value, &tail) == 2) {
    *action = {Action::kOption, ENCODER_OPTION_BITRATE, value, layer};
    return true;
  }
  if (sscanf(what.c_str(), "maxbitrate=%d:%lf%c", &layer, &value, &tail) == 2) {
    *action = {Action::kOption, ENCODER_OPTION_MAX_BITRATE, value, layer};
    return true;
  }
  if (sscanf(what.c_str(), "ltr=%lf%c", &value, &tail) == 1) {
    *action = {Action::kOption, ENCODER_OPTION_LTR, value};
    return true;
  }
  return false;
}

// The slices of layer 0's last picture, and its macroblocks by type.
std::string SliceText(const TagQvsEncCtx* ctx, bool mb_stats) {
  if (!ctx || !ctx->ppDqLayerList || !ctx->ppDqLayerList[0])
    return "";
  const TagDqLayer* layer = ctx->ppDqLayerList[0];
  const int slices =
      std::max(1, std::min(GetCurrentSliceNum(layer), layer->iMaxSliceNum));
  std::string text = " slices=" + std::to_string(slices) + " first_mb=";
  for (int s = 0; s < slices; ++s) {
    text += (s ? "," : "") + std::to_string(layer->pFirstMbIdxOfSlice
                                                ? layer->pFirstMbIdxOfSlice[s]
                                                : 0);
  }
  if (!mb_stats)
    return text;
  int i16 = 0, i4 = 0, i8 = 0, p = 0, skip = 0;
  for (int i = 0; i < layer->iMbWidth * layer->iMbHeight; ++i) {
    const uint32_t type = layer->sMbDataP[i].uiMbType;
    if (type == MB_TYPE_INTRA16x16)
      ++i16;
    else if (type == MB_TYPE_INTRA4x4)
      ++i4;
    else if (type == MB_TYPE_INTRA8x8)
      ++i8;
    else if (type & MB_TYPE_SKIP)
      ++skip;
    else if (IsInterMb(type))
      ++p;
  }
  return text + " mb_i16=" + std::to_string(i16) +
         " mb_i4=" + std::to_string(i4) + " mb_i8=" + std::to_string(i8) +
         " mb_p=" + std::to_string(p) + " mb_skip=" + std::to_string(skip);
}

// Prints one call's line and appends its NAL units to `out`.
void Report(int n,
            int result,
            const SFrameBSInfo& info,
            int qp,
            const std::string& refs,
            const std::string& slices,
            FILE* out,
            long long* total) {
  std::string nals, slice_bytes;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    const uint8_t* p = layer.pBsBuf;
    for (int k = 0; k < layer.iNalCount; ++k) {
      const int type = p[4] & 0x1f;
      nals += (nals.empty() ? "" : ",") + std::to_string(type);
      // Each slice NAL unit's bytes, start code included.
      if (type == 1 || type == 5 || type == 20) {
        slice_bytes += (slice_bytes.empty() ? " slice_bytes=" : ",") +
                       std::to_string(layer.pNalLengthInByte[k]);
      }
      if (out)
        fwrite(p, 1, layer.pNalLengthInByte[k], out);
      p += layer.pNalLengthInByte[k];
    }
  }
  const int bytes = result == 0 ? info.iFrameSizeInBytes : 0;
  *total += bytes;
  const bool coded =
      result == 0 && info.eFrameType != videoFrameTypeInvalid && bytes > 0;
  printf("frame n=%d result=%d type=%d nals=%s bytes=%d qp=%d%s%s%s\n", n,
         result, result == 0 ? info.eFrameType : 0,
         nals.empty() ? "-" : nals.c_str(), bytes, qp,
         coded ? refs.c_str() : "", coded ? slices.c_str() : "",
         coded ? slice_bytes.c_str() : "");
}

}  // namespace

int RunH264EncEncode(const std::vector<std::string>& args) {
  std::string in_path, out_path, recon_path;
  int w = 0, h = 0, frames = -1;
  float fps = 0;
  bool flush = false, mb_stats = false, stats = false;
  std::vector<std::string> fields;
  std::multimap<int, Action> actions;
  std::vector<long long> timestamps;
  int ack_lag = -1;
  std::vector<int> lost;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--flush") {
      flush = true;
      continue;
    }
    if (a == "--mbstats") {
      mb_stats = true;
      continue;
    }
    if (a == "--stats") {
      stats = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      fprintf(stderr, "h264enc-encode: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string& v = args[++i];
    bool ok = true;
    if (a == "--in") {
      in_path = v;
    } else if (a == "--out") {
      out_path = v;
    } else if (a == "--recon") {
      recon_path = v;
    } else if (a == "--size") {
      char tail;
      ok = sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 &&
           w <= 8192 && h <= 8192;
    } else if (a == "--fps") {
      fps = static_cast<float>(atof(v.c_str()));
      ok = fps > 0;
    } else if (a == "--frames") {
      frames = atoi(v.c_str());
      ok = frames >= 0;
    } else if (a == "--timestamps") {
      FILE* f = fopen(v.c_str(), "r");
      long long t = 0;
      ok = f != nullptr;
      while (f && fscanf(f, "%lld", &t) == 1)
        timestamps.push_back(t);
      if (f)
        fclose(f);
    } else if (a == "--ack") {
      char tail;
      ok = sscanf(v.c_str(), "%d%c", &ack_lag, &tail) == 1 && ack_lag >= 0;
    } else if (a == "--lose") {
      size_t at = 0;
      while (ok && at <= v.size()) {
        const size_t comma = std::min(v.find(',', at), v.size());
        char tail;
        int frame = 0;
        ok = sscanf(v.substr(at, comma - at).c_str(), "%d%c", &frame, &tail) ==
             1;
        lost.push_back(frame);
        at = comma + 1;
      }
    } else if (a == "--set") {
      fields.push_back(v);
    } else if (a == "--at") {
      int n = 0;
      Action action;
      ok = ParseAction(v, &n, &action);
      if (ok)
        actions.insert({n, action});
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "h264enc-encode: bad %s %s\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (in_path.empty() || !w || fps <= 0) {
    fprintf(stderr, "h264enc-encode: --in SRC.yuv --size WxH --fps F\n");
    return 2;
  }
  FILE* in = fopen(in_path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "h264enc-encode: cannot read %s\n", in_path.c_str());
    return 1;
  }
  FILE* out = nullptr;
  if (!out_path.empty() && !(out = fopen(out_path.c_str(), "wb"))) {
    fprintf(stderr, "h264enc-encode: cannot write %s\n", out_path.c_str());
    fclose(in);
    return 1;
  }
  CQv264SVCEncoder* encoder = nullptr;
  Qv264CreateSVCEncoder(&encoder);
  TagEncParamExt param;
  encoder->GetDefaultParams(&param);
  param.iPicWidth = w;
  param.iPicHeight = h;
  param.fMaxFrameRate = fps;
  param.bEnableDumpRec = !recon_path.empty();
  int status = 0;
  if (!ApplyEncParamArgs(fields, 0, &param)) {
    status = 2;
  } else if (encoder->InitializeExt(&param) != 0) {
    fprintf(stderr, "h264enc-encode: initialisation refused\n");
    status = 1;
  } else if (!recon_path.empty()) {
    SLayerDumpFile dump = {0, recon_path.c_str()};
    encoder->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump);
  }

  const size_t size = static_cast<size_t>(w) * h + 2 * (w / 2) * (h / 2);
  std::vector<uint8_t> buffer(size);
  long long total = 0;
  int n = 0, calls = 0;
  const double start = NowSeconds();
  // The pictures the last coded one may predict from (motion is searched in
  // the first), whether it became a long-term reference and the marking
  // operations it wrote.
  auto refs_of = [&]() {
    const TagQvsEncCtx* ctx = encoder->encoder_context();
    const int poc = ctx ? ctx->iRefPocOfLastPic[0] : -1;
    std::string refs = std::to_string(poc);
    for (int i = 1; poc >= 0 && i < ctx->iRefCountOfLastPic[0]; ++i)
      refs += "," + std::to_string(ctx->iRefPocsOfLastPic[0][i]);
    std::string mmco;
    for (int i = 0; ctx && i < ctx->uiLastMmcoCount[0]; ++i)
      mmco += (i ? "," : "") + std::to_string(ctx->uiLastMmcoOps[0][i]);
    return std::string(" refs=") + (poc < 0 ? "-" : refs) +
           " ltr=" + (ctx && ctx->bLastMarkedLongTerm[0] ? "1" : "0") +
           " mmco=" + (mmco.empty() ? "-" : mmco);
  };
  auto qp_of = [&]() {
    const TagQvsEncCtx* ctx = encoder->encoder_context();
    return ctx ? ctx->iFrameQp : -1;
  };
  while (status == 0 && (frames < 0 || n < frames) &&
         fread(buffer.data(), 1, size, in) == size) {
    auto range = actions.equal_range(n);
    for (auto it = range.first; it != range.second; ++it) {
      const Action& act = it->second;
      if (act.kind == Action::kIdr) {
        encoder->ForceIntraFrame(true, 0, -1);
      } else if (act.kind == Action::kIntra) {
        encoder->ForceIntraFrame(false, 0, -1);
      } else {
        printf("option n=%d code=%d result=%d\n", n, act.code,
               SetEncoderOption(encoder, act));
      }
    }
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    pic.iStride[0] = w;
    pic.iStride[1] = pic.iStride[2] = w / 2;
    pic.pData[0] = buffer.data();
    pic.pData[1] = buffer.data() + w * h;
    pic.pData[2] = pic.pData[1] + (w / 2) * (h / 2);
    pic.iRpsFrameIndex = n;
    pic.uiTimeStamp = static_cast<size_t>(n) < timestamps.size()
                          ? timestamps[n]
                          : static_cast<long long>(1000.0 * n / fps);
    SFrameBSInfo info = {};
    const int result = encoder->EncodeFrame(&pic, &info);
    Report(n, result, info, qp_of(), refs_of(),
           SliceText(encoder->encoder_context(), mb_stats), out, &total);
    const int acked = n - ack_lag;
    if (ack_lag >= 0 && acked >= 0 &&
        std::find(lost.begin(), lost.end(), acked) == lost.end()) {
      uint32_t id = static_cast<uint32_t>(acked);
      encoder->SetOption(ENCODER_OPTION_FRAME_RECEIVED, &id);
    }
    ++n;
    ++calls;
    if (result >= 2)
      status = 1;
  }
  while (status == 0 && flush) {
    SFrameBSInfo info = {};
    const int result = encoder->EncodeFrame(nullptr, &info);
    if (result == 1)
      break;
    Report(calls, result, info, qp_of(), refs_of(),
           SliceText(encoder->encoder_context(), mb_stats), out, &total);
    ++calls;
    if (result >= 2)
      status = 1;
  }
  const double seconds = NowSeconds() - start;
  if (status != 2) {
    const double kbps = n > 0 ? total * 8.0 * fps / n / 1000.0 : 0;
    printf("frames=%d bytes=%lld kbps=%.1f fps=%.1f\n", n, total, kbps,
           seconds > 0 ? n / seconds : 0.0);
  }
  SEncoderStatistics st = {};
  if (stats && status != 2 &&
      encoder->GetOption(ENCODER_OPTION_GET_STATISTICS, &st) == 0) {
    printf(
        "stats width=%u height=%u fps=%.2f latest_fps=%.2f latest_bitrate=%u "
        "input=%u idr_req=%u idr_sent=%u ltr_sent=%u\n",
        st.uiWidth, st.uiHeight, static_cast<double>(st.fAverageFrameRate),
        static_cast<double>(st.fLatestFrameRate), st.uiLatestBitRate,
        st.uiInputFrameCount, st.uiIDRReqNum, st.uiIDRSentNum, st.uiLTRSentNum);
  }
  Qv264DestroySVCEncoder(encoder);
  fclose(in);
  if (out)
    fclose(out);
  return status;
}

}  // namespace kora_probe
