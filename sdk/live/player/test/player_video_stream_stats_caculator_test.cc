#include "sdk/live/player/player_video_stream_stats_caculator.h"

#include <gtest/gtest.h>

#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace live {
namespace {

using Calc = PlayerVideoStreamStatsCaculator;

class CaculatorTest : public ::testing::Test {
 protected:
  // Moves the clock to `ms` after a base of 0.
  void At(int64_t ms) {
    clock_.SetNowTicks(mav_base::TimeTicks() +
                       mav_base::TimeDelta::FromMilliseconds(ms));
  }

  mav_base::SimpleTestTickClock clock_;
  Calc calc_{&clock_};
};

TEST_F(CaculatorTest, CostsAreMeasuredFromReception) {
  mav_testing::ScopedLogRecorder log;
  At(100);
  calc_.UpdatePoint(Calc::kRecvFirstFrame);
  At(250);
  calc_.UpdatePoint(Calc::kDecodeFirstFrame);
  At(400);
  calc_.UpdatePoint(Calc::kRenderFirstFrame);
  const PlayerVideoStreamStats stats = calc_.GetStats();
  EXPECT_EQ(stats.first_frame_received_ms, 100);
  EXPECT_EQ(stats.first_frame_decoded_ms, 250);
  EXPECT_EQ(stats.first_frame_rendered_ms, 400);
  EXPECT_TRUE(log.Has("Decode first video frame finish. cost:150"));
  EXPECT_TRUE(log.Has("Render first video frame finish. cost:300"));
  EXPECT_TRUE(log.Has("Recv first video frame."));
}

TEST_F(CaculatorTest, DecodeBeforeReceiveCountsFromZero) {
  mav_testing::ScopedLogRecorder log;
  At(250);
  calc_.UpdatePoint(Calc::kDecodeFirstFrame);
  EXPECT_EQ(calc_.GetStats().first_frame_decoded_ms, 250);
  EXPECT_EQ(calc_.GetStats().first_frame_received_ms, 0);
  EXPECT_TRUE(log.Has("Decode first video frame finish. cost:250"));
}

TEST_F(CaculatorTest, RepeatedPointsKeepTheFirstUntilReset) {
  At(100);
  calc_.UpdatePoint(Calc::kRecvFirstFrame);
  calc_.UpdatePoint(Calc::kDecodeFirstFrame);
  calc_.UpdatePoint(Calc::kRenderFirstFrame);
  At(900);
  for (Calc::Point p : {Calc::kRecvFirstFrame, Calc::kDecodeFirstFrame,
                        Calc::kRenderFirstFrame})
    calc_.UpdatePoint(p);
  PlayerVideoStreamStats stats = calc_.GetStats();
  EXPECT_EQ(stats.first_frame_received_ms, 100);
  EXPECT_EQ(stats.first_frame_decoded_ms, 100);
  EXPECT_EQ(stats.first_frame_rendered_ms, 100);

  int32_t software = 0;
  int32_t h265 = 1;
  int64_t error = -5;
  calc_.UpdatePoint(Calc::kDecoderType, &software);
  calc_.UpdatePoint(Calc::kCodecType, &h265);
  calc_.UpdatePoint(Calc::kVideoError, &error);
  // Null values and unknown points change nothing.
  calc_.UpdatePoint(Calc::kDecoderType);
  calc_.UpdatePoint(Calc::kVideoError, nullptr);
  calc_.UpdatePoint(static_cast<Calc::Point>(9), &error);
  stats = calc_.GetStats();
  EXPECT_EQ(stats.decoder_type, 0);
  EXPECT_EQ(stats.codec, 1);
  EXPECT_EQ(stats.last_error_code, -5);

  calc_.Reset();
  stats = calc_.GetStats();
  EXPECT_EQ(stats.first_frame_received_ms, 0);
  EXPECT_EQ(stats.first_frame_decoded_ms, 0);
  EXPECT_EQ(stats.first_frame_rendered_ms, 0);
  EXPECT_EQ(stats.decoder_type, 1);
  EXPECT_EQ(stats.codec, 0);
  EXPECT_EQ(stats.last_error_code, 0);
}

TEST_F(CaculatorTest, RenderBeforeDecodeTimeIsIgnored) {
  At(300);
  calc_.UpdatePoint(Calc::kDecodeFirstFrame);
  At(200);
  calc_.UpdatePoint(Calc::kRenderFirstFrame);
  EXPECT_EQ(calc_.GetStats().first_frame_rendered_ms, 0);
}

}  // namespace
}  // namespace live
}  // namespace mavel
