// h264enc-preprocess --size WxH --coded WxH --format 23|26 [--roi N]
// --out OUT: reads one picture (I420, or NV12: luma then interleaved
// chroma) on stdin, takes it into a coded-size pool picture as the encoder
// does, writes that picture as I420 to OUT and prints roi_valid=0|1.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/preprocess.h"
#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

using namespace Qv264Enc;

bool ParseSize(const std::string& s, int* w, int* h) {
  char tail;
  return sscanf(s.c_str(), "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 &&
         *w <= 8192 && *h <= 8192;
}

}  // namespace

int RunH264EncPreprocess(const std::vector<std::string>& args) {
  int w = 0, h = 0, cw = 0, ch = 0, format = 0, roi = -1;
  std::string out_path;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& k = args[i];
    const std::string& v = args[i + 1];
    bool ok = true;
    if (k == "--size")
      ok = ParseSize(v, &w, &h);
    else if (k == "--coded")
      ok = ParseSize(v, &cw, &ch);
    else if (k == "--format")
      ok = (format = atoi(v.c_str())) == 23 || format == 26;
    else if (k == "--roi")
      ok = (roi = atoi(v.c_str())) >= 0;
    else if (k == "--out")
      out_path = v;
    else
      ok = false;
    if (!ok) {
      fprintf(stderr, "h264enc-preprocess: bad %s %s\n", k.c_str(), v.c_str());
      return 2;
    }
  }
  if (args.size() % 2 || !w || !cw || !format || out_path.empty()) {
    fprintf(stderr,
            "h264enc-preprocess: --size WxH --coded WxH --format 23|26 "
            "[--roi N] --out OUT expected\n");
    return 2;
  }
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
  std::vector<uint8_t> in(luma + 2 * chroma);
  if (fread(in.data(), 1, in.size(), stdin) != in.size()) {
    fprintf(stderr, "h264enc-preprocess: short input (%zu bytes needed)\n",
            in.size());
    return 1;
  }
  Source_Picture_s pic = {};
  pic.iColorFormat = format;
  pic.iPicWidth = w;
  pic.iPicHeight = h;
  pic.pData[0] = in.data();
  pic.iStride[0] = w;
  if (format == videoFormatNV12) {
    pic.pData[1] = in.data() + luma;
    pic.iStride[1] = w & ~1;
  } else {
    pic.pData[1] = in.data() + luma;
    pic.pData[2] = in.data() + luma + chroma;
    pic.iStride[1] = pic.iStride[2] = w / 2;
  }
  std::vector<float> map(roi > 0 ? roi : 0, 1.0f);
  if (roi >= 0) {
    pic.iRoiMethod = 1;
    pic.iRoiCount = roi;
    pic.pRoiMap = map.data();
  }

  Qv264Common::CMemoryAlign memory(16);
  TagQvsSvcCodingParam param;
  param.FillDefault();
  param.iLookahead = 0;
  param.sSpatialLayers[0].iVideoWidth = cw;
  param.sSpatialLayers[0].iVideoHeight = ch;
  TagPicture* coded = nullptr;
  {
    CQvsPreProcess pre(&memory, &param, nullptr);
    if (pre.BuildSpatialPicList(&pic, 0) != 1) {
      fprintf(stderr, "h264enc-preprocess: picture refused\n");
      return 1;
    }
    coded = pre.TakeNextPicture(false);
    FILE* out = fopen(out_path.c_str(), "wb");
    if (!out) {
      fprintf(stderr, "h264enc-preprocess: cannot write %s\n",
              out_path.c_str());
      pre.ReleasePicture(coded);
      return 1;
    }
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? cw / 2 : cw, ph = p ? ch / 2 : ch;
      for (int r = 0; r < ph; ++r)
        fwrite(coded->pData[p] + r * coded->iLineSize[p], 1, pw, out);
    }
    fclose(out);
    printf("roi_valid=%d\n", coded->bRoiValid);
    pre.ReleasePicture(coded);
  }
  return 0;
}

}  // namespace kora_probe
