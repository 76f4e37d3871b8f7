#include "video/mac/Encode/zyc_video_encode_config.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace mavel {
namespace {

using video::EncodeParams;

TEST(ZyCVideoEncodeConfigTest, RestartNeededFieldsAreCopiedAndReported) {
  struct Case {
    std::string name;
    std::function<void(EncodeParams*)> set;
    bool restart;
    std::function<bool(const ZyCVideoEncodeConfig&)> check;
  };
  const Case kCases[] = {
      {"nothing", [](EncodeParams*) {}, false,
       [](const ZyCVideoEncodeConfig& c) {
         return c.resolution() == ZyCSize{360, 640};
       }},
      {"width alone", [](EncodeParams* p) { p->width = 1280; }, false,
       [](const ZyCVideoEncodeConfig& c) {
         return c.resolution() == ZyCSize{360, 640};
       }},
      {"height alone", [](EncodeParams* p) { p->height = 720; }, false,
       [](const ZyCVideoEncodeConfig& c) {
         return c.resolution() == ZyCSize{360, 640};
       }},
      {"both sides",
       [](EncodeParams* p) {
         p->width = 1280;
         p->height = 720;
       },
       true,
       [](const ZyCVideoEncodeConfig& c) {
         return c.resolution() == ZyCSize{1280, 720};
       }},
      {"same size",
       [](EncodeParams* p) {
         p->width = 360;
         p->height = 640;
       },
       false, nullptr},
      {"rc method", [](EncodeParams* p) { p->rc_method = video::kRcMethodCBR; },
       true, [](const ZyCVideoEncodeConfig& c) { return c.rcMethod() == 0; }},
      {"b frames", [](EncodeParams* p) { p->enables_b_frame = true; }, true,
       [](const ZyCVideoEncodeConfig& c) { return c.enablesBFrame(); }},
      {"realtime", [](EncodeParams* p) { p->realtime = false; }, true,
       [](const ZyCVideoEncodeConfig& c) { return !c.realtime(); }},
      {"annexb", [](EncodeParams* p) { p->annexb = false; }, true,
       [](const ZyCVideoEncodeConfig& c) { return !c.isAnnexB(); }},
      {"gop", [](EncodeParams* p) { p->gop = 4; }, true,
       [](const ZyCVideoEncodeConfig& c) { return c.gop() == 4; }},
      {"min qp", [](EncodeParams* p) { p->min_qp = 10; }, true,
       [](const ZyCVideoEncodeConfig& c) { return c.minQP() == 10; }},
      {"max qp", [](EncodeParams* p) { p->max_qp = 40; }, true,
       [](const ZyCVideoEncodeConfig& c) { return c.maxQP() == 40; }},
      {"base frame index", [](EncodeParams* p) { p->base_frame_index = 7; },
       true,
       [](const ZyCVideoEncodeConfig& c) { return c.baseFrameIndex() == 7; }},
      {"base gop index", [](EncodeParams* p) { p->base_gop_index = 9; }, true,
       [](const ZyCVideoEncodeConfig& c) { return c.baseGopIndex() == 9; }},
      {"reference gop",
       [](EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategyGop;
       },
       false, nullptr},
      {"reference rps",
       [](EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategyRps;
       },
       true,
       [](const ZyCVideoEncodeConfig& c) {
         return c.enablesRps() && !c.enablesSvc() && !c.unlimitedGop();
       }},
      {"reference svc",
       [](EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategySvc;
       },
       true,
       [](const ZyCVideoEncodeConfig& c) {
         return !c.enablesRps() && c.enablesSvc() && !c.unlimitedGop();
       }},
      {"reference unlimited",
       [](EncodeParams* p) {
         p->reference_strategy = video::kReferenceStrategyUnlimitedGop;
       },
       true,
       [](const ZyCVideoEncodeConfig& c) {
         return !c.enablesRps() && !c.enablesSvc() && c.unlimitedGop();
       }},
      {"never restart",
       [](EncodeParams* p) {
         p->framerate = 30;
         p->bitrate = 2000;
         p->is_transcoding_mode = true;
         p->complexity = 1;
         p->thread_number = 4;
         p->encoder_strategy = video::kEncoderStrategyForceSoftware;
         p->rps_nearest_mode = 1;
       },
       false,
       [](const ZyCVideoEncodeConfig& c) {
         return c.frameRate() == 15 && c.bitrate() == 750 &&
                !c.enablesTranscoding() && c.strategy() == 0;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCVideoEncodeConfig config;
    EncodeParams params;
    c.set(&params);
    EXPECT_EQ(c.restart, config.updateRestartNeededParams(params));
    if (c.check) {
      EXPECT_TRUE(c.check(config));
    }
    // The same values again change nothing.
    EXPECT_FALSE(config.updateRestartNeededParams(params));
  }
}

TEST(ZyCVideoEncodeConfigTest, AnnexBAlreadyStoredCountsAsNoChange) {
  ZyCVideoEncodeConfig config;
  config.setIsAnnexB(false);
  EncodeParams params;
  params.annexb = false;
  EXPECT_FALSE(config.updateRestartNeededParams(params));
}

TEST(ZyCVideoEncodeConfigTest, BuildsTheSoftwareEncodersParameters) {
  ZyCVideoEncodeConfig config;
  config.setResolution(ZyCSize{320.9, 240.2});
  config.setFrameRate(25);
  config.setBitrate(900);
  config.setMinQP(5);
  config.setMaxQP(40);
  config.setGop(4);
  config.setBaseFrameIndex(3);
  config.setBaseGopIndex(6);
  config.setIsAnnexB(false);
  config.setEncodeUsage(1);
  config.setEnablesRoi(true);
  video::VideoEncodeParams p = config.buildEncodeParams();
  EXPECT_EQ(320, p.width);
  EXPECT_EQ(240, p.height);
  EXPECT_EQ(25u, p.fps);
  EXPECT_EQ(900u, p.bitrate);
  EXPECT_EQ(5u, p.min_qp);
  EXPECT_EQ(40u, p.max_qp);
  // The configuration's GOP is not handed over: the record's own stays.
  EXPECT_EQ(video::VideoEncodeParams().gop, p.gop);
  EXPECT_EQ(3u, p.base_frame_index);
  EXPECT_EQ(6u, p.base_gop_index);
  EXPECT_FALSE(p.annexb);
  EXPECT_EQ(1, p.encode_usage);
  EXPECT_TRUE(p.enables_roi);
  EXPECT_FALSE(p.unlimited_gop);

  config.setUnlimitedGop(true);
  config.setEnablesRps(true);
  p = config.buildEncodeParams();
  EXPECT_TRUE(p.unlimited_gop);
  EXPECT_EQ(0x7fffffffu, p.gop);
  EXPECT_TRUE(p.enables_rps);
}

}  // namespace
}  // namespace mavel
