// ffmpeg reads the parameter sets the writers produce.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/nal_unit.h"
#include "codec/h264_encoder/param_sets.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

void AppendNal(std::vector<uint8_t>* out,
               const std::vector<uint8_t>& rbsp,
               int32_t rbsp_len,
               EQvsNalUnitType type) {
  TagQvsNalRaw nal = {};
  nal.pRawData = const_cast<uint8_t*>(rbsp.data());
  nal.iPayloadSize = rbsp_len;
  nal.sNalExt.eNalUnitType = type;
  nal.sNalExt.uiNalRefIdc = 3;
  std::vector<uint8_t> unit(rbsp_len * 2 + 16);
  int32_t len = 0;
  ASSERT_EQ(QvsEncodeNal(&nal, nullptr, static_cast<int32_t>(unit.size()),
                         unit.data(), &len),
            0);
  out->insert(out->end(), unit.begin(), unit.begin() + len);
}

// The value of the first traced element `name`, or -1.
long TracedValue(const std::string& log, const std::string& name) {
  const size_t at = log.find(" " + name + " ");
  if (at == std::string::npos)
    return -1;
  const size_t eq = log.find("= ", at);
  const size_t eol = log.find('\n', at);
  if (eq == std::string::npos || eq > eol)
    return -1;
  return strtol(log.c_str() + eq + 2, nullptr, 10);
}

TEST(ParamSetsFfmpegTest, TraceHeadersAgrees) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed";
  SSpatialLayerConfig layer = {};
  layer.iVideoWidth = 1920;
  layer.iVideoHeight = 1088;
  layer.uiProfileIdc = PRO_HIGH;
  layer.uiFrameRateDen = 1;
  layer.uiFrameRateNum = 30;
  layer.bVideoSignalInfoPresent = true;
  layer.uiVuiVideoFormat = 5;
  layer.bColourDescPresent = true;
  layer.uiVuiColourPrimaries = 1;
  layer.uiVuiTransfer = 1;
  layer.uiVuiMatrixCoeffs = 1;
  TagDLayerParam dlayer = {};
  dlayer.iSrcLayerWidth = 1920;
  dlayer.iSrcLayerHeight = 1080;
  dlayer.fOutputFrameRate = 30;
  TagQvsSPS sps;
  QvsInitSps(&sps, &layer, &dlayer, 1, 0, true, 1, true);
  TagQvsPPS pps;
  QvsInitPps(&pps, &sps, 0, true, true);
  pps.bTransform8x8ModeFlag = true;

  std::vector<uint8_t> stream, buf(256, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), 256);
  QvsWriteSpsNal(&sps, &bs, nullptr);
  AppendNal(&stream, buf, BsGetBytePos(&bs), NAL_UNIT_SPS);
  BsInit(&bs, buf.data(), 256);
  QvsWritePpsSyntax(&pps, &bs, 0, 0);
  AppendNal(&stream, buf, BsGetBytePos(&bs), NAL_UNIT_PPS);

  char dir[] = "/tmp/ps_ffmpeg_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/ps.264";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(stream.data(), 1, stream.size(), f);
  fclose(f);
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel trace -f h264 "
      "-i " +
      path + " -c copy -bsf:v trace_headers -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string log;
  char line[512];
  while (fgets(line, sizeof(line), p))
    log += line;
  pclose(p);
  unlink(path.c_str());
  rmdir(dir);

  struct Want {
    const char* name;
    long value;
  };
  const Want kWant[] = {
      {"profile_idc", 100},
      {"constraint_set4_flag", 1},
      {"level_idc", 40},
      {"seq_parameter_set_id", 0},
      {"frame_cropping_flag", 1},
      {"frame_crop_right_offset", 0},
      {"frame_crop_bottom_offset", 4},
      {"video_format", 5},
      {"matrix_coefficients", 1},
      {"num_units_in_tick", 1},
      {"time_scale", 60},
      {"max_dec_frame_buffering", 1},
      {"entropy_coding_mode_flag", 1},
      {"transform_8x8_mode_flag", 1},
  };
  for (const Want& want : kWant)
    EXPECT_EQ(TracedValue(log, want.name), want.value) << want.name;
  // ffmpeg then stops for want of a picture; the headers themselves parse.
  EXPECT_EQ(log.find("Failed to read"), std::string::npos) << log;
}

}  // namespace
}  // namespace Qv264Enc
