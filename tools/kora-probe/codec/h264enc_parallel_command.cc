// h264enc-parallel K --in SRC.yuv --size WxH --fps F [--frames N]
// [--set NAME=VALUE]...: K encoders of the same parameters code the same
// pictures at once, each on its own thread of the probe (their slice
// workers come from the one pool of the process); each one's stream is
// printed as "encoder i=I frames=N md5=HEX", in encoder order.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "base/md5.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/codec/h264enc_probe_util.h"

namespace kora_probe {

using Qv264Enc::CQv264SVCEncoder;
using Qv264Enc::TagEncParamExt;

namespace {

struct Run {
  int status = 0;
  int frames = 0;
  std::string stream;
};

void EncodeAll(const std::vector<std::string>& fields,
               const std::vector<uint8_t>& clip,
               int w,
               int h,
               float fps,
               int frames,
               Run* run) {
  CQv264SVCEncoder* encoder = nullptr;
  Qv264CreateSVCEncoder(&encoder);
  TagEncParamExt param;
  encoder->GetDefaultParams(&param);
  param.iPicWidth = w;
  param.iPicHeight = h;
  param.fMaxFrameRate = fps;
  if (!ApplyEncParamArgs(fields, 0, &param) ||
      encoder->InitializeExt(&param) != 0) {
    run->status = 1;
    Qv264DestroySVCEncoder(encoder);
    return;
  }
  const size_t size = static_cast<size_t>(w) * h + 2 * (w / 2) * (h / 2);
  for (int n = 0; n < frames; ++n) {
    const uint8_t* picture = clip.data() + n * size;
    Qv264Enc::Source_Picture_s pic = {};
    pic.iColorFormat = Qv264Enc::colorFormatI420;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    pic.iStride[0] = w;
    pic.iStride[1] = pic.iStride[2] = w / 2;
    pic.pData[0] = const_cast<uint8_t*>(picture);
    pic.pData[1] = pic.pData[0] + w * h;
    pic.pData[2] = pic.pData[1] + (w / 2) * (h / 2);
    pic.iRpsFrameIndex = n;
    pic.uiTimeStamp = static_cast<long long>(1000.0 * n / fps);
    Qv264Enc::SFrameBSInfo info = {};
    const int result = encoder->EncodeFrame(&pic, &info);
    if (result >= 2) {
      run->status = 1;
      break;
    }
    for (int l = 0; l < info.iLayerNum; ++l) {
      const Qv264Enc::SLayerBSInfo& layer = info.sLayerInfo[l];
      int bytes = 0;
      for (int k = 0; k < layer.iNalCount; ++k)
        bytes += layer.pNalLengthInByte[k];
      run->stream.append(reinterpret_cast<const char*>(layer.pBsBuf), bytes);
    }
    ++run->frames;
  }
  encoder->Uninitialize();
  Qv264DestroySVCEncoder(encoder);
}

}  // namespace

int RunH264EncParallel(const std::vector<std::string>& args) {
  if (args.empty() || atoi(args[0].c_str()) < 1 || atoi(args[0].c_str()) > 16) {
    fprintf(stderr, "h264enc-parallel: K (1..16) first\n");
    return 2;
  }
  const int count = atoi(args[0].c_str());
  std::string in_path;
  int w = 0, h = 0, frames = -1;
  float fps = 0;
  std::vector<std::string> fields;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) {
      fprintf(stderr, "h264enc-parallel: %s needs a value\n", a.c_str());
      return 2;
    }
    const std::string& v = args[++i];
    bool ok = true;
    char tail;
    if (a == "--in") {
      in_path = v;
    } else if (a == "--size") {
      ok = sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 &&
           w <= 8192 && h <= 8192;
    } else if (a == "--fps") {
      fps = static_cast<float>(atof(v.c_str()));
      ok = fps > 0;
    } else if (a == "--frames") {
      frames = atoi(v.c_str());
      ok = frames >= 0;
    } else if (a == "--set") {
      fields.push_back(v);
    } else {
      ok = false;
    }
    if (!ok) {
      fprintf(stderr, "h264enc-parallel: bad %s %s\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (in_path.empty() || !w || fps <= 0) {
    fprintf(stderr, "h264enc-parallel: --in SRC.yuv --size WxH --fps F\n");
    return 2;
  }
  FILE* in = fopen(in_path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "h264enc-parallel: cannot read %s\n", in_path.c_str());
    return 1;
  }
  const size_t size = static_cast<size_t>(w) * h + 2 * (w / 2) * (h / 2);
  std::vector<uint8_t> clip;
  std::vector<uint8_t> picture(size);
  int available = 0;
  while ((frames < 0 || available < frames) &&
         fread(picture.data(), 1, size, in) == size) {
    clip.insert(clip.end(), picture.begin(), picture.end());
    ++available;
  }
  fclose(in);
  std::vector<Run> runs(count);
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    threads.emplace_back(EncodeAll, std::cref(fields), std::cref(clip), w, h,
                         fps, available, &run);
  }
  for (std::thread& thread : threads)
    thread.join();
  int status = 0;
  for (int i = 0; i < count; ++i) {
    const Run& run = runs[i];
    if (run.status != 0) {
      printf("encoder i=%d failed\n", i);
      status = 1;
      continue;
    }
    printf("encoder i=%d frames=%d md5=%s\n", i, run.frames,
           mav_base::MD5String(run.stream).c_str());
  }
  return status;
}

}  // namespace kora_probe
