#include "vexa/stats/quality_score.h"

#include <stdint.h>
#include <stdlib.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/internal/stream_type.h"

namespace vexa {
namespace {

RoomStats Sample(uint32_t rtt,
                 uint32_t loss,
                 uint32_t stream_type = kStreamTypeBigVideo) {
  RoomStats stats;
  stats.p2.emplace();
  stats.p2->p3 = rtt;
  stats.p3.emplace();
  RoomLocalVideoExtraStats extra;
  extra.p1 = stream_type;
  extra.p6 = loss;
  stats.p3->p16.push_back(extra);
  return stats;
}

CompletionReport ScoredReport() {
  CompletionReport report;
  report.enter_room.emplace();
  report.enter_room->join_start = 1;
  report.user.emplace();
  report.user->role = 20;
  report.local_stats.emplace();
  return report;
}

class QualityScoreTest : public testing::Test {
 protected:
  void Step(const RoomStats& stats, int64_t advance_ms = 2000) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(advance_ms));
    score_.UpdateRoomStats(stats);
  }

  mav_base::SimpleTestTickClock clock_;
  QualityScore score_{nullptr, &clock_};
};

TEST(QualityScoreStaticTest, QosAddScoreDelayLimitsAndBitrateSteps) {
  struct Case {
    uint32_t delay, bitrate, target, minimum, stream_type;
    float expected;
  } cases[] = {
      {10, 0, 0, 0, kStreamTypeBigVideo, 5.0f},
      {49, 0, 0, 0, kStreamTypeBigVideo, 4.5f},
      // 40 - 5 * trunc(79 / 10): still 5 points at 129 ms, none at 130.
      {129, 0, 0, 0, kStreamTypeBigVideo, 0.5f},
      {130, 0, 0, 0, kStreamTypeBigVideo, 0.0f},
      // Sub video: 40 - 5 * trunc(159 / 20) at 209 ms, none at 210.
      {209, 0, 0, 0, kStreamTypeSubVideo, 0.5f},
      {210, 0, 0, 0, kStreamTypeSubVideo, 0.0f},
      {130, 500, 400, 100, kStreamTypeBigVideo, 5.0f},
      {130, 50, 400, 100, kStreamTypeBigVideo, 0.0f},
      {130, 50, 400, 400, kStreamTypeBigVideo, 5.0f},
      // (250 - 100) / 30 = 5 steps of 5 points.
      {130, 250, 400, 100, kStreamTypeBigVideo, 2.5f},
      // A span of 5 makes steps of 0.5: 3 / 0.5 = 6 steps.
      {130, 3, 5, 0, kStreamTypeBigVideo, 3.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.expected,
                    QualityScore::CalculateQosAddScore(
                        c.delay, c.bitrate, c.target, c.minimum, c.stream_type))
        << c.delay << " " << c.bitrate << " " << c.target << " " << c.minimum;
  }
}

TEST(QualityScoreStaticTest, BadNetDeductions) {
  struct Case {
    std::set<int32_t> events;
    double expected;
  } cases[] = {
      {{}, 0.0},     {{2, 1003}, 3.25}, {{1, 2, 3}, 2.0},
      {{1001}, 1.0}, {{1, 1002}, 2.25}, {{4, 999}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.expected,
                     QualityScore::CalculateBadNetEventDeductScore(c.events));
  }
}

TEST_F(QualityScoreTest, RoundTripPointsAndAveraging) {
  // Loss 0, rtt 4999: 10 - 8 = 2; rtt 5000 costs all 10.
  Step(Sample(4999, 0));
  EXPECT_FLOAT_EQ(2.0f, *score_.qos_score());
  QualityScore other(nullptr, &clock_);
  other.UpdateRoomStats(Sample(5000, 0));
  EXPECT_FLOAT_EQ(0.0f, *other.qos_score());
}

TEST_F(QualityScoreTest, EightThenFourGivesReportScore30) {
  // 10 - 2 = 8; a delay beyond the limit adds nothing.
  QualityScore score(nullptr, &clock_);
  RoomStats first = Sample(1000, 0);
  first.p3->p16[0].p5 = 500;
  score.UpdateRoomStats(first);
  EXPECT_FLOAT_EQ(8.0f, *score.qos_score());
  clock_.Advance(mav_base::TimeDelta::FromSeconds(2));
  score.UpdateRoomStats(Sample(3000, 0));
  EXPECT_FLOAT_EQ(6.0f, *score.qos_score());
  CompletionReport report = ScoredReport();
  score.FillQosScoreReport(report);
  ASSERT_TRUE(report.local_stats->qos_score);
  EXPECT_EQ(30u, *report.local_stats->qos_score->qos_score);
  // Without local statistics nothing is written.
  CompletionReport bare;
  score.FillQosScoreReport(bare);
  EXPECT_FALSE(bare.local_stats);
}

TEST_F(QualityScoreTest, SampleWithoutRttOrLocalStatsIsIgnored) {
  RoomStats no_rtt = Sample(100, 0);
  no_rtt.p2->p3.reset();
  Step(no_rtt);
  RoomStats no_local = Sample(100, 0);
  no_local.p3.reset();
  Step(no_local);
  EXPECT_FALSE(score_.qos_score());
}

TEST_F(QualityScoreTest, BadcaseOpensAfter30sAndClosesAfter15sHigh) {
  KeyPathPoint joined(30009, 0, clock_.NowMs());
  score_.HandleKeyPathPoint(joined);
  // Loss 120 (5 - 2 = 3 points) keeps the score low.
  RoomStats low = Sample(200, 120);
  low.p2->p12 = 33;
  low.p2->p5 = 7;
  low.p3->p16[0].p3 = 300;
  low.p3->p16[0].p12 = 300;
  low.p3->p16[0].p9 = 0.45;
  Step(low, 4000);  // low start
  for (int i = 0; i < 15; ++i)
    Step(low);  // 30 s after the low start: still no bad case
  CompletionReport report = ScoredReport();
  score_.FillQosScoreReport(report);
  EXPECT_TRUE(report.local_stats->qos_score->badcases.empty());
  Step(low);  // 32 s: the bad case opens
  report = ScoredReport();
  score_.FillQosScoreReport(report);
  ASSERT_EQ(1u, report.local_stats->qos_score->badcases.size());
  const CompletionLocalQosBadcase& open =
      report.local_stats->qos_score->badcases[0];
  EXPECT_EQ(kStreamTypeBigVideo, *open.stream_type);
  EXPECT_EQ(4u, *open.start_s);
  EXPECT_EQ(200u, *open.server_rtt_ms);
  EXPECT_EQ(33u, *open.gateway_rtt_ms);
  EXPECT_EQ(7u, *open.origin_loss);
  EXPECT_EQ(4u, *open.bitrate_health);
  EXPECT_TRUE(*open.irresistible);
  // An open case reports its length so far.
  EXPECT_EQ(32u, *open.duration_s);

  // Good samples: the smoothed loss (6 * 120 + 0) / 10 = 72 already gives
  // 7 points. The first high sample (38 s) starts the close timer; the case
  // closes 15 s after it, at the sample of 54 s, with its full length.
  RoomStats good = Sample(200, 0);
  good.p3->p16[0].p5 = 500;
  for (int i = 0; i < 8; ++i)
    Step(good);
  report = ScoredReport();
  score_.FillQosScoreReport(report);
  EXPECT_EQ(48u, *report.local_stats->qos_score->badcases[0].duration_s);
  Step(good);
  report = ScoredReport();
  score_.FillQosScoreReport(report);
  ASSERT_EQ(1u, report.local_stats->qos_score->badcases.size());
  EXPECT_EQ(50u, *report.local_stats->qos_score->badcases[0].duration_s);
  // Later samples leave the closed case alone.
  Step(good);
  Step(good);
  report = ScoredReport();
  score_.FillQosScoreReport(report);
  EXPECT_EQ(50u, *report.local_stats->qos_score->badcases[0].duration_s);
}

TEST(QualityScoreNetTest, UplinkLossPointsAndAudioZero) {
  struct Case {
    uint32_t loss;
    double video;
  } cases[] = {
      // delay 0: 40 points; (40 + 6 * points) / 10.
      {99, 7.6},
      {100, 7.0},
      {150, 4.0},
  };
  for (const Case& c : cases) {
    QualityScore score(nullptr);
    CompletionReport report = ScoredReport();
    CompletionLocalVideoExtra extra;
    extra.stream_type = kStreamTypeBigVideo;
    extra.uplink_video_final_loss = c.loss;
    report.local_stats->video_extras.push_back(extra);
    report.local_stats->field_28 = 100;
    const QualityScore::NetScore net = score.CalculateNetScore(report);
    ASSERT_TRUE(net.uplink_video);
    EXPECT_NEAR(c.video, *net.uplink_video, 1e-9) << c.loss;
    ASSERT_TRUE(net.uplink_audio);
    EXPECT_DOUBLE_EQ(0.0, *net.uplink_audio);
    EXPECT_FALSE(net.downlink_audio);
    EXPECT_FALSE(net.downlink_video);
  }
}

TEST(QualityScoreNetTest, ErrorsReentriesAndDeductionsLowerTheScore) {
  QualityScore score(nullptr);
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30001, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30001, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30006, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 12345, uint64_t{0}));
  EXPECT_EQ(1u, score.common_errors().size());
  CompletionReport report = ScoredReport();
  report.enter_room->abnormal_reenter_count = 1;
  report.local_stats->field_28 = 10;  // 9 points
  report.local_stats->bad_net_events = {2};
  report.basic.emplace();
  report.basic->basic_3_highest = 900;
  report.basic->basic_3_lowest = 400;  // d = 500: {1002}
  const QualityScore::NetScore net = score.CalculateNetScore(report);
  // 9 - (1 reentry + 1 common + 1 uplink + 1.25 + 1.25)
  EXPECT_NEAR(3.5, *net.uplink_audio, 1e-9);

  // Without the enter-room start nothing is scored.
  report.enter_room->join_start.reset();
  EXPECT_FALSE(score.CalculateNetScore(report).uplink_audio);
}

TEST(QualityScoreNetTest, DownlinkByRole) {
  QualityScore score(nullptr);
  CompletionReport report = ScoredReport();
  CompletionRemoteStatistics audio;
  audio.user.emplace();
  audio.user->tinyid = 5;
  audio.field_20 = kStreamTypeAudio;
  audio.field_56 = 20;   // 7 * 8 = 56
  audio.field_16 = 250;  // anchor: 9
  CompletionRemoteStatistics video = audio;
  video.field_20 = kStreamTypeBigVideo;
  video.field_60 = 960;  // U = 40: 9 points
  video.field_55 = 100;  // 10
  video.field_61 = 120;  // 225
  report.remote_stats = {audio, video};
  QualityScore::NetScore net = score.CalculateNetScore(report);
  EXPECT_NEAR(8.3, *net.downlink_audio, 1e-9);
  // ((225 + 450 + 250) / 10) / 10 = 92 / 10
  EXPECT_NEAR(9.2, *net.downlink_video, 1e-9);
  report.user->role = 21;  // audience: 250 ms and 100 ms give 10
  net = score.CalculateNetScore(report);
  EXPECT_NEAR(8.6, *net.downlink_audio, 1e-9);
}

TEST(QualityScoreDiagTest, DiagnosticAppIdSetting) {
  setenv(kQualityDiagAppIdSetting, "1400000001", 1);
  EXPECT_EQ(1400000001u, *QualityScore::DiagnosticAppId());
  setenv(kQualityDiagAppIdSetting, "12x", 1);
  EXPECT_FALSE(QualityScore::DiagnosticAppId());
  unsetenv(kQualityDiagAppIdSetting);
  EXPECT_FALSE(QualityScore::DiagnosticAppId());
}

}  // namespace
}  // namespace vexa
