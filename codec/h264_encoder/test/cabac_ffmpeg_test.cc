// ffmpeg decodes the encoder's CABAC streams to exactly its
// reconstruction, for every context model and QP range.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/test/ffmpeg_decode.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace cabac_ffmpeg_test {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 6;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

using testing_decode::ReadFileBytes;

class CabacFfmpegTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
      GTEST_SKIP() << "ffmpeg not installed";
    char dir[] = "/tmp/cabac_ffmpeg_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:"
        "rate=30 -frames:v 6 -pix_fmt yuv420p -f rawvideo " +
        dir_ + "/clip.yuv";
    ASSERT_EQ(system(cmd.c_str()), 0);
    clip_ = ReadFileBytes(dir_ + "/clip.yuv");
    ASSERT_EQ(clip_.size(), kPictureBytes * kFrames);
  }
  void TearDown() override {
    if (!dir_.empty())
      system(("rm -rf " + dir_).c_str());
  }

  // Codes the clip at a fixed QP with the given cabac_init_idc; whether
  // ffmpeg's decode equals the reconstruction dump.
  testing::AssertionResult DecodesToDump(uint32_t init_idc, int qp) {
    CQv264SVCEncoder* encoder = nullptr;
    Qv264CreateSVCEncoder(&encoder);
    int level = 0;
    encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
    TagEncParamExt param;
    encoder->GetDefaultParams(&param);
    param.iPicWidth = kWidth;
    param.iPicHeight = kHeight;
    param.fMaxFrameRate = 30;
    param.iRCMode = RC_MODE_OFF;
    param.sSpatialLayers[0].iDLayerQp = qp;
    param.iComplexityMode = HIGH_COMPLEXITY;
    param.iEntropyCodingModeFlag = 1;
    param.bTransform8x8 = true;
    param.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
    param.iMultipleThreadIdc = 1;
    param.bEnableDumpRec = true;
    const std::string rec = dir_ + "/rec.yuv", out = dir_ + "/out.264";
    EXPECT_EQ(encoder->InitializeExt(&param), 0);
    SLayerDumpFile dump = {0, rec.c_str()};
    encoder->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump);
    const_cast<TagQvsEncCtx*>(encoder->encoder_context())->uiCabacInitIdc =
        init_idc;
    FILE* f = fopen(out.c_str(), "wb");
    for (int n = 0; n < kFrames; ++n) {
      Source_Picture_s pic = {};
      pic.iColorFormat = colorFormatI420;
      pic.iPicWidth = kWidth;
      pic.iPicHeight = kHeight;
      pic.iStride[0] = kWidth;
      pic.iStride[1] = pic.iStride[2] = kWidth / 2;
      pic.pData[0] = clip_.data() + n * kPictureBytes;
      pic.pData[1] = pic.pData[0] + kWidth * kHeight;
      pic.pData[2] = pic.pData[1] + kWidth * kHeight / 4;
      pic.uiTimeStamp = n * 33;
      SFrameBSInfo info = {};
      EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0);
      for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        int32_t size = 0;
        for (int k = 0; k < layer.iNalCount; ++k)
          size += layer.pNalLengthInByte[k];
        fwrite(layer.pBsBuf, 1, size, f);
      }
    }
    fclose(f);
    Qv264DestroySVCEncoder(encoder);
    return testing_decode::DecodesToDump(out, ReadFileBytes(rec));
  }

  std::string dir_;
  std::vector<uint8_t> clip_;
};

TEST_F(CabacFfmpegTest, EveryInitIdcAndQpRangeDecodesToTheReconstruction) {
  for (uint32_t idc : {0u, 1u, 2u}) {
    for (int qp : {4, 18, 30, 42, 51})
      EXPECT_TRUE(DecodesToDump(idc, qp)) << "idc " << idc << " qp " << qp;
  }
}

}  // namespace
}  // namespace cabac_ffmpeg_test
}  // namespace Qv264Enc
