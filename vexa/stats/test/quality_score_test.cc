/*
 * Pins down how a quality scorer turns samples and completion reports into scores, bad cases and
 * log lines. Room samples go in through UpdateRoomStats() and build up state in the scorer over
 * time: a running score and bad cases, which FillQosScoreReport() copies into a report. The net
 * scores and evaluation lines are instead computed from a filled report, with key path points
 * adding error deductions. Time comes from a clock moved by hand wherever it matters, and the
 * texts are compared whole, so a changed separator or label breaks a test.
 */
#include "vexa/stats/quality_score.h"

#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/internal/stream_type.h"

namespace vexa {
namespace quality_score_test {
namespace {

// Builds the least a sample needs to be scored: a round trip time and one local video entry. Tests
// set further fields on p16[0], which therefore has to exist.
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

// Fills the parts the scorer insists on. Without local_stats no QoS score is written, without
// join_start no net score is computed, and without a user the summary line is empty.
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
  // The clock moves before the sample is given, so the sample carries the new time. With the
  // default of 2000 ms, n steps cover 2 * n seconds.
  void Step(const RoomStats& stats, int64_t advance_ms = 2000) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(advance_ms));
    score_.UpdateRoomStats(stats);
  }

  // Declared before score_, which is given its address and so must be built after it and destroyed
  // before it.
  mav_base::SimpleTestTickClock clock_;
  QualityScore score_{nullptr, &clock_};
};

// Points are divided by 10, so the result runs from 0 to 5. At 129 ms the delay gives 40 - 35 = 5
// points, or 0.5. At 130 ms big video gets nothing for delay, so the rows with a bitrate show the
// bitrate part alone. There the span from minimum to target is cut into 10 steps of 5 points: 100
// to 400 makes steps of 30, and a target equal to the minimum must not lead to a division by zero.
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

// Events 1 to 3 and 1001 to 1003 form two groups. Within a group only the heaviest event counts: 1
// costs 1.0 and 2 costs 1.25, yet {1, 2, 3} costs 2.0 and not their sum. The groups are added, so
// {2, 1003} costs 1.25 + 2.0 = 3.25. Numbers outside both groups, such as 4 and 999, cost nothing.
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
  // A second scorer is needed because qos_score() averages over samples: fed to score_, the 0
  // would be mixed with the 2 before it.
  QualityScore other(nullptr, &clock_);
  other.UpdateRoomStats(Sample(5000, 0));
  EXPECT_FLOAT_EQ(0.0f, *other.qos_score());
}

TEST_F(QualityScoreTest, EightThenFourGivesReportScore30) {
  // 10 - 2 = 8; a delay beyond the limit adds nothing.
  QualityScore score(nullptr, &clock_);
  RoomStats first = Sample(1000, 0);
  // 500 ms is past the 130 ms limit for big video, so only the round trip time decides the 8
  // points.
  first.p3->p16[0].p5 = 500;
  score.UpdateRoomStats(first);
  EXPECT_FLOAT_EQ(8.0f, *score.qos_score());
  clock_.Advance(mav_base::TimeDelta::FromSeconds(2));
  // 3000 ms costs 6 points and leaves 4. The running score becomes (8 + 4) / 2 = 6, which the
  // report gives as the whole number 30.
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

// Both parts are optional in a sample. If either is absent the whole sample is passed over, so the
// score stays unset and does not become 0.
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
  // Start times in bad cases count from this point. The first low sample comes 4000 ms later,
  // hence the start_s of 4 below.
  KeyPathPoint joined(30009, 0, clock_.NowMs());
  score_.HandleKeyPathPoint(joined);
  // Loss 120 (5 - 2 = 3 points) keeps the score low.
  RoomStats low = Sample(200, 120);
  low.p2->p12 = 33;
  low.p2->p5 = 7;
  low.p3->p16[0].p3 = 300;
  low.p3->p16[0].p12 = 300;
  // The ratio comes back as a whole number of tenths: 0.45 * 10 = 4.5 is reported as
  // bitrate_health 4.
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
  // This refers into report, which is assigned anew further down, so it must not be read after
  // that.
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
  // A delay past the limit adds no points, so the rise of the score comes from the falling loss
  // alone. Smoothing gives the old value a weight of 6 and the new one 4.
  good.p3->p16[0].p5 = 500;
  for (int i = 0; i < 8; ++i)
    Step(good);
  // Eight good steps lead from 36 s to 52 s, only 14 s after the first high sample. The case is
  // still open and its length is 52 - 4 = 48 s.
  report = ScoredReport();
  score_.FillQosScoreReport(report);
  EXPECT_EQ(48u, *report.local_stats->qos_score->badcases[0].duration_s);
  // At 54 s the high phase has lasted 16 s, so the case closes. Its length runs to this sample and
  // not to the first high one: 54 - 4 = 50 s.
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

// Net scores come from the report alone, so no sample or clock is needed. A loss of 99 gives 6
// points and (40 + 36) / 10 = 7.6, 100 gives 5 points and 7.0, and 150 gives none, which leaves
// the 4.0 for delay. An audio loss of 100 takes all 10 audio points.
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
    // The scores are optional, so their presence is asserted before they are dereferenced. With no
    // remote statistics both downlink scores stay unset, which differs from a score of 0.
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
  // Four points under 39001 cost only 2 in the end, one as a common error and one as an uplink
  // error. The second report of 30001 does not cost again.
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30001, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30001, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 30006, uint64_t{0}));
  score.HandleKeyPathPoint(KeyPathPoint(39001, 12345, uint64_t{0}));
  EXPECT_EQ(1u, score.common_errors().size());
  CompletionReport report = ScoredReport();
  report.enter_room->abnormal_reenter_count = 1;
  report.local_stats->field_28 = 10;  // 9 points
  // This event and the 1002 derived from the spread of 900 - 400 = 500 below lie in different
  // groups, so each costs its own 1.25. The sum of deductions is 5.5, and 9 - 5.5 = 3.5.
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

// Audio weighs loss by 7 and delay by 3. For the anchor that is (7 * 8 + 3 * 9) / 10 = 8.3. The
// audience is allowed more delay, so 250 ms earns 10 points there and the score becomes (56 + 30)
// / 10 = 8.6.
TEST(QualityScoreNetTest, DownlinkByRole) {
  QualityScore score(nullptr);
  CompletionReport report = ScoredReport();
  CompletionRemoteStatistics audio;
  audio.user.emplace();
  audio.user->tinyid = 5;
  audio.field_20 = kStreamTypeAudio;
  audio.field_56 = 20;   // 7 * 8 = 56
  audio.field_16 = 250;  // anchor: 9
  // Copying keeps the same user, so both entries belong to tinyid 5 and differ by stream type in
  // field_20.
  CompletionRemoteStatistics video = audio;
  video.field_20 = kStreamTypeBigVideo;
  // U is the distance from 1000, here 1000 - 960 = 40. Its 9 points weigh twice as much as the
  // other two parts. The sum of 925 is divided by 10 as an integer, which drops the half: 92, not
  // 92.5.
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
  // The whole text has to be a number. Trailing letters make the setting invalid, and the leading
  // 12 is not used.
  setenv(kQualityDiagAppIdSetting, "12x", 1);
  EXPECT_FALSE(QualityScore::DiagnosticAppId());
  // The environment belongs to the whole process, so the variable is removed to keep it from
  // reaching other tests.
  unsetenv(kQualityDiagAppIdSetting);
  EXPECT_FALSE(QualityScore::DiagnosticAppId());
}

// Evaluation lines.

CompletionUserInfo RemoteUser(uint64_t tinyid) {
  CompletionUserInfo user;
  user.user_id = "u" + std::to_string(tinyid);
  user.tinyid = tinyid;
  user.role = 20;
  return user;
}

CompletionRemoteStatistics RemoteVideo(uint64_t tinyid, uint32_t stream_type) {
  CompletionRemoteStatistics entry;
  entry.user = RemoteUser(tinyid);
  entry.field_20 = stream_type;
  return entry;
}

// Two received video streams, one received audio stream, and two entries
// the video part skips (no user; custom data).
void AddRemoteStreams(CompletionReport& report) {
  // The lines show averages over the two video streams a and b, whose values are chosen to differ.
  // A 5000 in field_55 marks the entries to be skipped: if one slipped in, the delay average of
  // (300 + 100) / 2 = 200 would jump.
  CompletionRemoteStatistics a = RemoteVideo(7, kStreamTypeBigVideo);
  a.field_7 = 10000;
  a.field_52 = 1000;
  a.field_58 = 5;
  a.field_59 = 0.9;
  a.field_55 = 300;
  a.field_60 = 980;
  a.field_62 = 250;
  a.field_61 = 50;
  a.field_21 = 1;
  a.field_63 = 2;
  CompletionRemoteStatistics b = RemoteVideo(8, kStreamTypeSubVideo);
  b.field_7 = 10000;
  b.field_52 = 0;
  b.field_58 = 80;
  b.field_59 = 0.7;
  b.field_55 = 100;
  b.field_60 = 920;
  b.field_62 = 20;
  b.field_61 = 250;
  // 3 counts as both hardware and software decoding. With the 1 of the first stream this gives 100
  // percent hardware and 50 percent software, so the two shares need not add up to 100.
  b.field_21 = 3;
  b.field_63 = 1;
  CompletionRemoteStatistics audio1 = RemoteVideo(7, kStreamTypeAudio);
  audio1.field_56 = 10;
  audio1.field_16 = 100;
  CompletionRemoteStatistics audio2 = RemoteVideo(8, kStreamTypeAudio);
  audio2.field_56 = 20;
  audio2.field_16 = 200;
  CompletionRemoteStatistics no_user;
  no_user.field_20 = kStreamTypeBigVideo;
  no_user.field_55 = 5000;
  CompletionRemoteStatistics custom = RemoteVideo(9, kStreamTypeCustomData);
  custom.field_55 = 5000;
  report.remote_stats = {a, audio1, b, no_user, audio2, custom};
}

// Each case starts from a fully filled report, applies change to it and compares the complete
// line, so a row states only what differs from the full report.
struct LineCase {
  const char* name;
  std::function<void(CompletionReport&)> change;
  std::string expected;
};

CompletionReport FullAudioReport() {
  CompletionReport report;
  report.enter_room.emplace();
  report.enter_room->audio_api = 1;
  report.enter_room->mic_start_result = 10003;
  // The startup cost is end minus begin, 350 - 100 = 250 ms.
  report.enter_room->mic_start_begin = 100;
  report.enter_room->mic_start_end = 350;
  report.basic.emplace();
  report.basic->platform = "android";
  report.basic->capture_thread_health = 2000;
  report.basic->play_thread_health = 1990;
  report.basic->device_play_delay = 40;
  report.local_stats.emplace();
  report.local_stats->field_25 = 2;
  report.local_stats->field_1 = 3;
  report.local_stats->field_40 = 1;
  report.local_stats->field_31 = 12;
  report.remote_all.emplace();
  // Each unit of field_11 covers 2000 ms of playing, so 30 gives 60000 ms. The 150 ms of blocking
  // in field_2 is set against one such period: 7.5 percent, cut to 7%.
  report.remote_all->field_11 = 30;
  report.remote_all->field_5 = 85;
  report.remote_all->field_2 = 150;
  report.remote_all->field_10 = 7;
  report.remote_all->field_9 = 4;
  report.remote_all->field_8 = 5;
  report.remote_all->field_14 = 60;
  return report;
}

TEST(QualityScoreLinesTest, AudioLine) {
  const std::string tail =
      ", mic_startup_cost_ms: 250, capture_thread_health: 2000, "
      "capture_boom_count: 2, echo_leak_count: 3, dsp_reset_count: 1, "
      "capture_to_encode_cost_ms: 12, play_thread_health: 1990, "
      "play_total_time_ms: 60000, subjective_score: 85, block_percent: 7%, "
      "plc_count: 7, decelerate_count: 4, accelerate_count: 5, "
      "recv_to_play_cost_ms: 60, device_play_delay: 40";
  // Each audio item brings its own leading comma, so a line with items continues with a comma
  // right after this head, and a report without values leaves just the head.
  const std::string head = "Quality Evaluation (Audio): ";
  const LineCase cases[] = {
      {"everything on android", [](CompletionReport&) {},
       head +
           ", api_name: aaudio, mic_start_result: [10003]mic not authorized" +
           tail},
      {"opensl, no mic device",
       [](CompletionReport& r) {
         r.enter_room->audio_api = 2;
         r.enter_room->mic_start_result = 10001;
       },
       head + ", api_name: opensl, mic_start_result: [10001]no mic device" +
           tail},
      {"other interface, other code",
       [](CompletionReport& r) {
         r.enter_room->audio_api = 5;
         // A code without a known text is printed as the bare number in brackets.
         r.enter_room->mic_start_result = -7;
       },
       head + ", api_name: java, mic_start_result: [-7]" + tail},
      {"interface only on android",
       [](CompletionReport& r) { r.basic->platform = "ios"; },
       head + ", mic_start_result: [10003]mic not authorized" + tail},
      {"remote statistics only, stalls over the whole time",
       [](CompletionReport& r) {
         r.enter_room.reset();
         // 5000 ms is more than the 2000 ms period, and the share is capped at 100%.
         r.remote_all->field_2 = 5000;
         r.local_stats.reset();
         r.basic.reset();
       },
       head +
           ", play_total_time_ms: 60000, subjective_score: 85, block_percent: "
           "100%, plc_count: 7, decelerate_count: 4, accelerate_count: 5, "
           "recv_to_play_cost_ms: 60"},
      {"nothing known", [](CompletionReport& r) { r = CompletionReport(); },
       head},
  };
  QualityScore score(nullptr);
  for (const LineCase& c : cases) {
    CompletionReport report = FullAudioReport();
    c.change(report);
    EXPECT_EQ(c.expected, score.AudioEvaluationLine(report)) << c.name;
  }
  CompletionReport report = FullAudioReport();
  // The end now lies before the begin of 100. The item is left out, so no negative cost is
  // printed.
  report.enter_room->mic_start_end = 99;
  EXPECT_EQ(std::string::npos,
            score.AudioEvaluationLine(report).find("mic_startup_cost_ms"));
}

CompletionReport VideoReport() {
  CompletionReport report;
  report.local_stats.emplace();
  CompletionLocalStatistics& l = *report.local_stats;
  l.field_6 = 1;
  l.field_38 = 2;
  l.field_10 = 3;
  l.field_39 = 9;
  l.camera_startup_ms = 420;
  CompletionLocalVideoExtra main;
  main.stream_type = kStreamTypeBigVideo;
  main.uplink_time_cost = 18;
  main.fps_health = 1;
  main.bitrate_health = 0.5;
  CompletionLocalVideoExtra small;
  // Small video has a produce cost too, but it must not show up: the line covers only the main and
  // sub streams.
  small.stream_type = kStreamTypeSmallVideo;
  small.uplink_time_cost = 5;
  CompletionLocalVideoExtra sub;
  sub.stream_type = kStreamTypeSubVideo;
  sub.uplink_time_cost = 30;
  sub.fps_health = 0.8;
  sub.bitrate_health = 1;
  l.video_extras = {main, small, sub};
  AddRemoteStreams(report);
  return report;
}

TEST(QualityScoreLinesTest, VideoLine) {
  const std::string head = "Quality Evaluation (Video): ";
  const std::string main =
      "uplink_time_cost(main): 18ms, fps_health(main): 1, "
      "bitrate_health(main): 0.5, encoder_type(main): Hardware, "
      "codec_type(main): HEVC";
  // The sub labels read healthy where the main ones read health. Here 3 in field_10 stands for
  // Both, and the 9 in field_39 is no known codec, so it prints Unknown.
  const std::string sub =
      "uplink_time_cost(sub): 30ms, fps_healthy(sub): 0.8, "
      "bitrate_healthy(sub): 1, encoder_type(sub): Both, codec_type(sub): "
      "Unknown";
  const std::string camera = ", camera_startup_time_cost(ms): 420";
  // Worst stream: the sub stream, 0.4 * 7 + (0.2 * 0.5 + 0.4) * 10.
  const std::string remote =
      ", downlink_quality_score: 7.8, block_percent: 5, render_health: 0.8, "
      "decode_to_render_cost: 42ms, downlink_video_delay_ms: 200ms, "
      "av_unsync_stream_percent: 50, hardware_decoder_percent: 100, "
      "software_decoder_percent: 50, hevc_codec_percent: 50, "
      "total_stream_count: 2. ";
  const LineCase cases[] = {
      {"both local streams and two remote ones", [](CompletionReport&) {},
       head + main + ", " + sub + camera + remote},
      {"a stream without produce cost is left out",
       [](CompletionReport& r) {
         // A cost of 0 drops every item of the main stream, not only the cost. The sub items then
         // come first and carry no leading comma.
         r.local_stats->video_extras[0].uplink_time_cost = 0;
         r.local_stats->field_39 = 4;
         r.local_stats->field_10 = 7;
       },
       head +
           "uplink_time_cost(sub): 30ms, fps_healthy(sub): 0.8, "
           "bitrate_healthy(sub): 1, encoder_type(sub): Unknown, "
           "codec_type(sub): AV1" +
           camera + remote},
      {"types absent, software VP8",
       [](CompletionReport& r) {
         r.local_stats->field_6 = 2;
         r.local_stats->field_38 = 3;
         // An absent encoder or codec type removes its item, whereas an unknown number is still
         // printed as Unknown.
         r.local_stats->field_10.reset();
         r.local_stats->field_39.reset();
         r.local_stats->camera_startup_ms.reset();
         r.remote_stats.clear();
       },
       head + "uplink_time_cost(main): 18ms, fps_health(main): 1, "
              "bitrate_health(main): 0.5, encoder_type(main): Software, "
              "codec_type(main): VP8, uplink_time_cost(sub): 30ms, "
              "fps_healthy(sub): 0.8, bitrate_healthy(sub): 1"},
      {"remote streams only",
       [](CompletionReport& r) { r.local_stats.reset(); }, head + remote},
      {"nothing known", [](CompletionReport& r) { r = CompletionReport(); },
       head},
  };
  QualityScore score(nullptr);
  for (const LineCase& c : cases) {
    CompletionReport report = VideoReport();
    c.change(report);
    EXPECT_EQ(c.expected, score.VideoEvaluationLine(report)) << c.name;
  }
}

// Uplink losses are held in thousandths and printed as percent, so 25 becomes 2.5%. Downlink
// values are averages printed without conversion: audio loss (10 + 20) / 2 = 15, decodable ratio
// (980 + 920) / 2 = 950, and the gap (250 + 20) / 2 = 135 from field_62.
TEST(QualityScoreLinesTest, NetLine) {
  const auto report_with = []() {
    CompletionReport report;
    report.local_stats.emplace();
    report.local_stats->field_28 = 25;
    CompletionLocalVideoExtra main;
    main.stream_type = kStreamTypeBigVideo;
    main.uplink_video_final_loss = 100;
    main.uplink_video_delay_ms = 40;
    CompletionLocalVideoExtra sub;
    sub.stream_type = kStreamTypeSubVideo;
    sub.uplink_video_final_loss = 35;
    sub.uplink_video_delay_ms = 90;
    // The sub stream listed first: the line still gives main, then sub.
    report.local_stats->video_extras = {sub, main};
    AddRemoteStreams(report);
    report.enter_room.emplace();
    report.enter_room->abnormal_reenter_count = 2;
    return report;
  };
  const std::string head = "Quality Evaluation (Net): ";
  const LineCase cases[] = {
      {"every value", [](CompletionReport&) {},
       head +
           "uplink_audio_final_loss: 2.5%, uplink_video_final_loss(main): 10%, "
           "uplink_video_final_loss(sub): 3.5%, uplink_video_delay_ms(main): "
           "40, uplink_video_delay_ms(sub): 90, downlink_audio_final_loss: 15, "
           "downlink_audio_delay_ms: 150, downlink_video_decodable_ratio: 950, "
           "downlink_video_delay_ms: 200, downlink_pts_gap_ms: 135, "
           "abnormal_reenter_room_count: 2"},
      {"uplink only, no sub delay",
       [](CompletionReport& r) {
         r.remote_stats.clear();
         // Index 0 is the sub stream here, because the report lists it first.
         r.local_stats->video_extras[0].uplink_video_delay_ms.reset();
         r.enter_room.reset();
       },
       head +
           "uplink_audio_final_loss: 2.5%, uplink_video_final_loss(main): 10%, "
           "uplink_video_final_loss(sub): 3.5%, uplink_video_delay_ms(main): "
           "40"},
      {"downlink only",
       [](CompletionReport& r) {
         r.local_stats.reset();
         // With the count unset its item disappears. Resetting local_stats alone would leave it at
         // the end of the line.
         r.enter_room->abnormal_reenter_count.reset();
       },
       head +
           ", downlink_audio_final_loss: 15, downlink_audio_delay_ms: 150, "
           "downlink_video_decodable_ratio: 950, downlink_video_delay_ms: 200, "
           "downlink_pts_gap_ms: 135"},
      {"nothing known", [](CompletionReport& r) { r = CompletionReport(); },
       head},
  };
  QualityScore score(nullptr);
  for (const LineCase& c : cases) {
    CompletionReport report = report_with();
    c.change(report);
    EXPECT_EQ(c.expected, score.NetEvaluationLine(report)) << c.name;
  }
}

// The summary repeats each net score with the inputs behind it, so the numbers can be followed
// from the text. Audio loss 50 gives 5 points, and bad net event 1 takes 1, leaving 4. The same
// event deducts 0 from the video uplink.
TEST(QualityScoreLinesTest, SummaryLineWithInputTexts) {
  const auto report_with = []() {
    CompletionReport report = ScoredReport();
    report.user->tinyid = 1;
    report.local_stats->field_28 = 50;
    report.local_stats->field_33 = 100;
    report.local_stats->bad_net_events = {1};
    CompletionLocalVideoExtra main;
    main.stream_type = kStreamTypeBigVideo;
    main.uplink_video_final_loss = 40;
    main.uplink_video_delay_ms = 10;
    main.fps_health = 1;
    main.bitrate_health = 1;
    main.field_7 = 0.09;
    main.uplink_time_cost = 5;
    report.local_stats->video_extras = {main};
    CompletionRemoteStatistics audio = RemoteVideo(7, kStreamTypeAudio);
    audio.field_56 = 0;
    audio.field_16 = 100;
    report.remote_stats = {audio};
    return report;
  };
  const std::string uplink =
      "Quality Evaluation (Summary Score): net_uplink_audio: 4 "
      "{avg_uplink_audio_final_loss:50 | uplink_audio_bad_net_deduct_score: "
      "1}, net_uplink_video: 8.8 { | <BigStream | "
      "avg_uplink_video_final_loss:40 | avg_uplink_video_pacing_delay:10 | "
      "uplink_video_bad_net_deduct_score: 0>}, ";
  const std::string downlink_audio =
      "net_downlink_audio: 10 {tinyid:7 | avg_downlink_audio_final_loss:0 | "
      "avg_downlink_audio_delay:100 | downlink_audio_bad_net_deduct_score: "
      "0}, ";
  const std::string audio_details =
      ", [audio uplink detail] boom_count: 0, "
      "capture_health_abnormal_count: 0, capture_to_encode_cost_ms: 0, "
      "capture_to_encode_cost_abnormal_count: 0, echo_leak_count: 0, "
      "uplink_statistics_count: 100";
  const std::string video_details =
      " [main video uplink] video_quality_score: 0.09, fps_health: 1, "
      "bitrate_health: 1, produce_cost_ms_per_frame: 5";
  const LineCase cases[] = {
      {"uplink and downlink audio", [](CompletionReport&) {},
       uplink + downlink_audio +
           "| audio_uplink_score: 4, video_uplink_score: 8.8" + audio_details +
           video_details},
      {"with the downlink of all users and a received video",
       [](CompletionReport& r) {
         r.remote_stats.clear();
         r.remote_all.emplace();
         r.remote_all->field_11 = 10;
         r.remote_all->field_5 = 80;
         r.remote_all->field_2 = 120;
         CompletionRemoteStatistics video = RemoteVideo(8, kStreamTypeBigVideo);
         // 1000 means everything could be decoded, so the text shows an undecodable value of 1000
         // - 1000 = 0.
         video.field_60 = 1000;
         video.field_55 = 100;
         video.field_7 = 10000;
         // Half of the 10000 ms is blocked, which gives a render block score of only 1. Together
         // with 2 for time cost and 4 for the audio and video gap it makes the
         // video_downlink_score of 7.
         video.field_52 = 5000;
         video.field_58 = 5;
         video.field_61 = 50;
         r.remote_stats = {video};
       },
       uplink +
           "net_downlink_video: 10 {tinyid:8 | "
           "avg_downlink_video_undecodable:0 "
           "| avg_downlink_video_delay:100 | "
           "avg_downlink_abs_audio_video_render_pts_gap:50 | "
           "avg_downlink_video_render_block:5000 | "
           "downlink_video_bad_net_deduct_score: 0}, | audio_uplink_score: 4, "
           "video_uplink_score: 8.8, audio_downlink_score: 9, "
           "video_downlink_score: 7" +
           audio_details +
           " [audio downlink] subjective_score: 80, "
           "subjective_bad_score_count: 0, subjective_very_bad_score_count: 0, "
           "block_time: 120, block_time_200_500_count: 0, "
           "block_time_over_500_count: 0, accelerate_count: 0, "
           "decelerate_count: 0, plc_count: 0, play_health_abnormal_count: 0, "
           "downlink_statistics_count: 10" +
           video_details +
           " render_block_rate_score: 1, video_downlink_time_cost_score: 2, "
           "audio_video_gap_score: 4"},
      {"no user", [](CompletionReport& r) { r.user.reset(); }, ""},
      {"no enter-room path", [](CompletionReport& r) { r.enter_room.reset(); },
       ""},
  };
  // A report without a user or without the enter-room part gives an empty string, unlike the other
  // lines, which keep at least their head.
  QualityScore score(nullptr);
  for (const LineCase& c : cases) {
    CompletionReport report = report_with();
    c.change(report);
    EXPECT_EQ(c.expected, score.GenerateSummaryScoreString(report)) << c.name;
  }
}

// Answers as an enabled logger and keeps each text it is handed, whatever the level, so a test can
// count the lines and check their order.
class RecordingOnlineLogger : public mavel::OnlineLogger {
 public:
  void SetLevel(mavel::LogMessageLevel) override {}
  mavel::LogMessageLevel GetLevel() const override {
    return mavel::kLogMessageLevelApi;
  }
  void SetEnabled(bool) override {}
  bool GetEnabled() const override { return true; }
  void SetAccountInfo(const AccountInfo&) override {}
  AccountInfo GetAccountInfo() const override { return {}; }
  void Reset() override {}
  void SetModuleApiLogEnabled(bool) override {}
  bool IsModuleApiLogEnabled() const override { return true; }
  void Log(mavel::LogMessageLevel,
           const std::string& text,
           const std::string&,
           bool) override {
    lines.push_back(text);
  }
  std::string ToString() const override { return "@q "; }

  std::vector<std::string> lines;

 private:
  // Private, so the logger cannot live on the stack or be deleted directly. It is held through a
  // scoped_refptr and goes away with the last reference.
  ~RecordingOnlineLogger() override = default;
};

TEST(QualityScoreLinesTest, DiagnosticAppGetsEveryLineOnce) {
  auto logger = mav_base::MakeRefCounted<RecordingOnlineLogger>();
  QualityScore score(logger);
  CompletionReport report = ScoredReport();
  report.app_id = 1400000001;
  report.basic.emplace();
  unsetenv(kQualityDiagAppIdSetting);
  score.FillQosScoreReport(report);
  score.ReportQualityScore(report);
  EXPECT_TRUE(logger->lines.empty());

  // A setting for another app id must keep the log empty just as a missing one does. The same
  // scorer is used throughout, so the setting has to take effect on later calls and may not be
  // fixed at construction.
  setenv(kQualityDiagAppIdSetting, "1400000002", 1);
  score.ReportQualityScore(report);
  EXPECT_TRUE(logger->lines.empty());

  setenv(kQualityDiagAppIdSetting, "1400000001", 1);
  // The QoS line needs a scored sample, and the report must be filled before it is reported, so
  // the three calls keep this order.
  score.UpdateRoomStats(Sample(100, 0));
  score.FillQosScoreReport(report);
  score.ReportQualityScore(report);
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would let
  // the setting leak into later ones.
  unsetenv(kQualityDiagAppIdSetting);
  // The QoS line and the five evaluation lines: each its own call site, so
  // that none is lost to the per-site limit of 5 lines.
  const char* const labels[] = {
      "qos_score",
      "Quality Evaluation (Audio):",
      "Quality Evaluation (Video):",
      "Quality Evaluation (Net):",
      "Performance Evaluation (Base): avg_app_cpu: 0",
      "Quality Evaluation (Summary Score):",
  };
  // An exact count shows that no line is missing or written twice. It also keeps the index into
  // lines valid in the loop, which checks the order.
  ASSERT_EQ(std::size(labels), logger->lines.size());
  for (size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_NE(std::string::npos, logger->lines[i].find(labels[i]))
        << logger->lines[i];
  }
}

}  // namespace
}  // namespace quality_score_test
}  // namespace vexa
