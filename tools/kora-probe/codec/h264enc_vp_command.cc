// h264enc-vp METHOD --size WxH [--dst WxH] [--angle A] [--ref REF.yuv]
// [--out OUT.yuv] < SRC.yuv: runs one method of the encoder's video
// processing on an I420 picture (against REF, or the picture itself) and
// prints result=N and what the method found: change=.. blocks=.. (3),
// sad=N (5), background=HEX (6, macroblock i is bit 7 - i % 8 of byte
// i / 8), complexity=N (7), scroll=0|1 offset=N (9). Denoise (2),
// downsampling (4, to --dst) and rotation (8, by --angle) write OUT.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/vp/vp_frame_work.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264VP;

bool ParseSize(const std::string& s, int* w, int* h) {
  char tail;
  return sscanf(s.c_str(), "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 &&
         *w <= 8192 && *h <= 8192;
}

size_t I420Size(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
}

SPixMap MapOf(std::vector<uint8_t>* data, int w, int h) {
  SPixMap map = {};
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
  map.pPixel[0] = data->data();
  map.pPixel[1] = data->data() + luma;
  map.pPixel[2] = data->data() + luma + chroma;
  map.iStride[0] = w;
  map.iStride[1] = map.iStride[2] = w / 2;
  map.iSizeInBits = 8;
  map.sRect.iRectWidth = w;
  map.sRect.iRectHeight = h;
  map.eFormat = kVpFormatI420;
  return map;
}

bool ReadAll(FILE* f, std::vector<uint8_t>* data) {
  return fread(data->data(), 1, data->size(), f) == data->size();
}

}  // namespace

int RunH264EncVp(const std::vector<std::string>& args) {
  if (args.empty()) {
    fprintf(stderr, "h264enc-vp: METHOD expected\n");
    return 2;
  }
  const int method = atoi(args[0].c_str());
  int w = 0, h = 0, dw = 0, dh = 0, angle = 0;
  std::string ref_path, out_path;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::string& k = args[i];
    const std::string& v = args[i + 1];
    bool ok = true;
    if (k == "--size")
      ok = ParseSize(v, &w, &h);
    else if (k == "--dst")
      ok = ParseSize(v, &dw, &dh);
    else if (k == "--angle")
      angle = atoi(v.c_str());
    else if (k == "--ref")
      ref_path = v;
    else if (k == "--out")
      out_path = v;
    else
      ok = false;
    if (!ok) {
      fprintf(stderr, "h264enc-vp: bad %s %s\n", k.c_str(), v.c_str());
      return 2;
    }
  }
  if (args.size() % 2 == 0 || !w) {
    fprintf(stderr,
            "h264enc-vp: METHOD --size WxH [--dst WxH] [--angle A] [--ref "
            "REF.yuv] [--out OUT.yuv] expected\n");
    return 2;
  }
  std::vector<uint8_t> src(I420Size(w, h));
  if (!ReadAll(stdin, &src)) {
    fprintf(stderr, "h264enc-vp: short input (%zu bytes needed)\n", src.size());
    return 1;
  }
  std::vector<uint8_t> ref = src;
  if (!ref_path.empty()) {
    FILE* f = fopen(ref_path.c_str(), "rb");
    const bool ok = f && ReadAll(f, &ref);
    if (f)
      fclose(f);
    if (!ok) {
      fprintf(stderr, "h264enc-vp: cannot read %s\n", ref_path.c_str());
      return 1;
    }
  }
  const int reduced = VpMethodOf(method);
  if (reduced == METHOD_IMAGE_ROTATE)
    dw = angle == 180 ? w : h, dh = angle == 180 ? h : w;
  else if (reduced != METHOD_DOWNSAMPLE)
    dw = w, dh = h;
  if (!dw) {
    fprintf(stderr, "h264enc-vp: --dst WxH expected\n");
    return 2;
  }
  std::vector<uint8_t> out(I420Size(dw, dh));
  SPixMap s = MapOf(&src, w, h);
  SPixMap r = MapOf(&ref, w, h);
  SPixMap d = MapOf(&out, dw, dh);

  CVpFrameWork vp(0);
  const int mbs = (w / 16) * (h / 16);
  std::vector<int32_t> sad(4 * mbs), sd(4 * mbs), sum(mbs), sq(mbs), ssd(mbs);
  std::vector<uint8_t> mad(4 * mbs);
  SVAACalcResult res = {};
  res.pSad8x8 = reinterpret_cast<int32_t(*)[4]>(sad.data());
  res.pSumOfDiff8x8 = reinterpret_cast<int32_t(*)[4]>(sd.data());
  res.pMad8x8 = reinterpret_cast<uint8_t(*)[4]>(mad.data());
  res.pSum16x16 = sum.data();
  res.pSumOfSquare16x16 = sq.data();
  res.pSsd16x16 = ssd.data();
  // Background and complexity work from the statistics.
  if (reduced >= METHOD_VAA_STATISTICS &&
      reduced <= METHOD_COMPLEXITY_ANALYSIS) {
    SVAACalcParam calc = {1, reduced == METHOD_BACKGROUND_DETECTION, 0, &res};
    vp.Set(METHOD_VAA_STATISTICS, &calc);
    if (reduced != METHOD_VAA_STATISTICS)
      vp.Process(METHOD_VAA_STATISTICS, &s, &r, SProcessParam{0});
  }
  std::vector<int8_t> flags(mbs);
  SBGDInterface bgd = {flags.data(), &res};
  if (reduced == METHOD_BACKGROUND_DETECTION)
    vp.Set(method, &bgd);
  SComplexityAnalysisParam cx = {0,       0,       0,       0,   nullptr,
                                 nullptr, nullptr, nullptr, &res};
  if (reduced == METHOD_COMPLEXITY_ANALYSIS)
    vp.Set(method, &cx);

  int call = method;
  if (reduced == METHOD_IMAGE_ROTATE)
    call = VpRotateMethod(angle);
  const int result = vp.Process(
      call, &s,
      reduced == METHOD_DENOISE
          ? &s
          : (reduced == METHOD_IMAGE_ROTATE || reduced == METHOD_DOWNSAMPLE
                 ? &d
                 : &r),
      SProcessParam{0});
  printf("result=%d\n", result);
  switch (reduced) {
    case METHOD_SCENE_CHANGE_DETECTION: {
      SSceneChangeResult sc = {};
      vp.Get(method, &sc);
      printf("change=%d blocks=%d\n", sc.eSceneChangeIdc, sc.iMotionBlockNum);
      break;
    }
    case METHOD_VAA_STATISTICS:
      printf("sad=%d\n", res.iFrameSad);
      break;
    case METHOD_BACKGROUND_DETECTION: {
      std::string hex;
      for (int i = 0; i < mbs; i += 8) {
        int byte = 0;
        for (int b = 0; b < 8 && i + b < mbs; ++b)
          byte |= (flags[i + b] ? 1 : 0) << (7 - b);
        static const char kHex[] = "0123456789abcdef";
        hex += kHex[(byte >> 4) & 0xf];
        hex += kHex[byte & 0xf];
      }
      printf("background=%s\n", hex.c_str());
      break;
    }
    case METHOD_COMPLEXITY_ANALYSIS: {
      int64_t complexity = 0;
      vp.Get(method, &complexity);
      printf("complexity=%lld\n", static_cast<long long>(complexity));
      break;
    }
    case METHOD_SCROLL_DETECTION: {
      SScrollDetectionParam sp = {};
      vp.Get(method, &sp);
      printf("scroll=%d offset=%d\n", sp.bScrollDetectFlag, sp.iScrollMvY);
      break;
    }
    default:
      break;
  }
  if (!out_path.empty() &&
      (reduced == METHOD_DENOISE || reduced == METHOD_DOWNSAMPLE ||
       reduced == METHOD_IMAGE_ROTATE)) {
    const std::vector<uint8_t>& data = reduced == METHOD_DENOISE ? src : out;
    FILE* f = fopen(out_path.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) {
      if (f)
        fclose(f);
      fprintf(stderr, "h264enc-vp: cannot write %s\n", out_path.c_str());
      return 1;
    }
    fclose(f);
  }
  return 0;
}

}  // namespace kora_probe
