/*
 * Drives a LocalVideoQos with server instructions, server statistics and client bitrate steps, and
 * checks the encoder, FEC, ARQ and pacer settings that a recording host collects. Time and posted
 * tasks come from one mock task runner, so a posted call takes effect once the test runs or
 * advances that runner. Control delivers one instruction and drains the runner; EnterClientMode
 * builds on it to reach client-directed mode with a known encoder bitrate. The tests then read the
 * host's recorded lists or the object's getters, and clear a list or build a new host where
 * earlier entries would blur a count. One test adds real threads, and the last one checks log
 * lines.
 */
#include "vexa/channel/local_video_qos.h"

#include <stdint.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/test/recording_video_qos_host.h"

namespace vexa {
namespace {

// The floor GetQosStatus reports in values[0] for a 640x480 target, 226304 bps. It depends on the
// resolution, and a bitrate_limit from the server replaces it.
constexpr uint32_t kMinEncodeAt640x480 = 221 * 1024;

// Other expectations are computed from the fixed values here: the ARQ ceiling of 200000 enters the
// padding threshold and shows up as 195 kbps in the log test. A pacing_bps of 0 means no pacing,
// and the default delay of 800 ms lies below the 2000 ms that client mode holds.
VideoQoSControl MakeControl(uint32_t encode_bps,
                            uint32_t pacing_bps,
                            uint32_t delay_ms = 800) {
  VideoQoSControl c;
  c.stream_type = kStreamTypeBigVideo;
  c.encode_bitrate = encode_bps;
  c.frame_rate = 15;
  c.max_arq_bitrate = 200000;
  c.pacing_send_bitrate = pacing_bps;
  c.pacing_max_delay_ms = delay_ms;
  return c;
}

// The statistics are positional, so the slot numbers matter. Slots 2 and 3 hold the markers 7 and
// 8, which the server statistics test reads back to see that they are stored unchanged.
RemoteVideoStats MakeServerStats(uint32_t expected,
                                 uint32_t received,
                                 uint32_t final_lost,
                                 uint32_t frame_rate = 0) {
  RemoteVideoStats s;
  s.values[0] = expected;
  s.values[1] = received;
  s.values[2] = 7;
  s.values[3] = 8;
  s.values[4] = final_lost;
  s.values[5] = frame_rate;
  s.values[6] = kStreamTypeBigVideo;
  return s;
}

class LocalVideoQosTest : public testing::Test {
 protected:
  LocalVideoQosTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        host_(runner_),
        qos_(&host_, kStreamTypeBigVideo, nullptr, runner_->clock()) {}
  // This body runs before the members are destroyed, so tasks still queued are dropped while qos_
  // and host_ exist and cannot run after them.
  ~LocalVideoQosTest() override { runner_->ClearPendingTasks(); }

  // Runs what is due without moving the clock; tests that count seconds move time through Advance
  // alone.
  void Run() { runner_->RunUntilIdle(); }
  void Advance(int64_t ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  // Drains the runner before returning, so the effects of the instruction can be checked on the
  // next line.
  void Control(const VideoQoSControl& control) {
    qos_.OnVideoQosChanged(control);
    Run();
  }
  // The live scene over UDP with target `target_bps`: a first instruction,
  // still server-directed, sets the encoder to `encode_bps` and starts the
  // pacer, which makes the next instructions client-directed.
  void EnterClientMode(uint32_t target_bps,
                       uint32_t encode_bps,
                       uint32_t pacing_bps) {
    // The target and the scene must be set before the instruction: without a target the
    // instruction stops early, and the mode is decided while the instruction is handled.
    // pacing_bps must be above zero, or the pacer stays off and the mode stays with the server.
    host_.SetTarget(target_bps);
    qos_.SetQosAppScene(internal::kQosAppSceneLive);
    Control(MakeControl(encode_bps, pacing_bps));
    // A failed ASSERT returns from this helper only, not from the calling test. On success the
    // host holds one more encoder entry and one more pacer configuration, but there is no
    // pacing-rate sample yet.
    ASSERT_TRUE(host_.pacing_enabled);
    ASSERT_TRUE(qos_.IsVideoBitrateAdjustByClient());
    ASSERT_EQ(qos_.qos_encode_bitrate(), encode_bps);
  }
  // Needs at least one recorded pacer configuration, since back() on an empty vector is undefined.
  const PacedSender::PacingConfig& LastConfig() const {
    return host_.pacer_configs.back();
  }

  // The order of these three members matters. host_ is built from runner_, and qos_ takes the
  // address of host_ and the runner's clock; destruction goes the other way round, so qos_ goes
  // first.
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  RecordingVideoQosHost host_;
  LocalVideoQos qos_;
};

// A server instruction sets the encoder, the FEC ratio, the history's ARQ
// rates and the pacer, in the configuration's field order.
TEST_F(LocalVideoQosTest, ServerInstructionDrivesEncoderFecHistoryAndPacer) {
  host_.SetTarget(1000000);
  VideoQoSControl c = MakeControl(900000, 1200000, 700);
  c.fec_ratio = 25;
  c.high_priority_extra_arq_bitrate = 30000;
  c.pacing_padding_ratio = 40;
  c.bandwidth_probe_extra_bitrate = 64000;
  c.bandwidth_probe_duration_ms = 3000;
  Control(c);

  ASSERT_EQ(host_.qos_params.size(), 1u);
  EXPECT_EQ(*host_.qos_params[0].bitrate, 900000);
  EXPECT_EQ(*host_.qos_params[0].frame_rate, 15);
  ASSERT_EQ(host_.fec_ratios.size(), 1u);
  // The one FEC ratio is handed over twice, and the same 25 percent comes back below as the
  // pacer's headroom.
  EXPECT_EQ(host_.fec_ratios[0], std::make_pair(25u, 25u));
  ASSERT_EQ(host_.arq_rates.size(), 1u);
  EXPECT_EQ(host_.arq_rates[0], std::make_pair(200000u, 30000u));
  ASSERT_EQ(host_.pacer_configs.size(), 1u);
  const PacedSender::PacingConfig& p = LastConfig();
  EXPECT_EQ(p.target_bitrate, 1200000);
  EXPECT_EQ(p.max_queue_delay_ms, 700);
  EXPECT_EQ(p.padding_percent, 40);
  EXPECT_EQ(p.tcp_send_cache_threshold, 0u);
  EXPECT_EQ(p.headroom_percent, 25);
  EXPECT_EQ(p.boost_bitrate, 64000);
  EXPECT_EQ(p.boost_duration_ms, 3000);
  EXPECT_TRUE(p.weak_network);  // 900 kbps <= 0.95 x 1000 kbps
  EXPECT_TRUE(p.can_limit_rate);
  EXPECT_EQ(qos_.GetVideoMaxPacingDelayMs(), 700);
  const auto stats = qos_.GetQosStats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->value_1, 900000u);
  EXPECT_EQ(stats->value_2, 25u);
  EXPECT_EQ(stats->value_3, 15u);
  EXPECT_FALSE(qos_.IsVideoBitrateAdjustByClient());  // not the live scene

  // Only the bitrate changes. 960000 is above 0.95 x 1000000 = 950000, so the weak-network flag
  // drops.
  c.encode_bitrate = 960000;
  Control(c);
  EXPECT_FALSE(LastConfig().weak_network);
}

// Reference strategy and resolution fields of the encoder parameters.
TEST_F(LocalVideoQosTest, EncoderFieldsFollowSwitchesTransportAndAbility) {
  // Inputs come first, then the expected results. The optional fields are compared as optionals,
  // so a field left unset differs from one set to 0 or false.
  struct Case {
    const char* name;
    uint32_t rps_switch;
    uint32_t svc_switch;
    int32_t unlimited;
    uint32_t full_iframe;
    bool tcp;
    uint32_t adjust_res;
    bool rps, svc;
    mav_base::Optional<int32_t> nearest;
    mav_base::Optional<bool> unlimited_gop;
    bool resolution;
  };
  // With both switches on, the reference strategy wins over UDP and layered coding is off. Over
  // TCP the result flips: rps is false, svc is true and the nearest size is 0 instead of 3. Of the
  // unlimited values -1, 0 and 1, only 1 sets unlimited_gop, and the resolution is passed on only
  // where adjust_res is 1.
  const Case kCases[] = {
      {"rps", 1, 1, -1, 0, false, 0, true, false, 3, mav_base::nullopt, false},
      {"svc", 0, 1, 1, 1, false, 1, false, true, mav_base::nullopt, true, true},
      {"rps over tcp", 1, 1, 0, 0, true, 0, false, true, 0, mav_base::nullopt,
       false},
      {"plain gop", 0, 0, 1, 0, false, 0, false, false, mav_base::nullopt, true,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // qos_ and host_ are shared by all the cases, so the list is emptied to let each case find
    // exactly one entry.
    host_.qos_params.clear();
    host_.tcp = c.tcp;
    host_.SetTarget(1000000);
    host_.options.adjust_res = c.adjust_res;
    // No pacing bitrate keeps the object server-directed, which is the mode in which an
    // instruction reaches the encoder.
    VideoQoSControl control = MakeControl(800000, 0);
    control.encoder_option_switch = c.rps_switch;
    control.encoder_option_value = 3;
    control.layered_coding_switch = c.svc_switch;
    control.encoder_mode = c.unlimited;
    control.encoder_flag = c.full_iframe;
    control.width = 960;
    control.height = 540;
    control.encoder_value = 77;
    control.encoder_switch = true;
    Control(control);
    ASSERT_EQ(host_.qos_params.size(), 1u);
    const VideoSourceInterface::QosEncodeParams& p = host_.qos_params[0];
    EXPECT_EQ(*p.rps, c.rps);
    EXPECT_EQ(*p.svc, c.svc);
    EXPECT_EQ(p.rps_nearest_size, c.nearest);
    EXPECT_EQ(p.unlimited_gop, c.unlimited_gop);
    EXPECT_EQ(*p.full_iframe, c.full_iframe != 0);
    EXPECT_EQ(p.width.has_value(), c.resolution);
    if (c.resolution) {
      EXPECT_EQ(*p.width, 960);
      EXPECT_EQ(*p.height, 540);
    }
    EXPECT_EQ(*p.encoder_value, 77u);
    EXPECT_TRUE(*p.encoder_switch);
  }
}

// Without video settings (or without a source) the instruction stops
// early; the custom data stream takes FEC, ARQ and pacing only.
TEST_F(LocalVideoQosTest, EarlyStopsAndTheCustomDataStream) {
  // No target has been set. The instruction is stored before this stop, so last_control() is set
  // although nothing reaches the encoder, the FEC or the pacer.
  Control(MakeControl(800000, 1000000));
  EXPECT_TRUE(qos_.last_control());
  EXPECT_TRUE(host_.qos_params.empty());
  EXPECT_TRUE(host_.fec_ratios.empty());
  EXPECT_TRUE(host_.pacer_configs.empty());
  EXPECT_FALSE(qos_.GetQosStats());

  host_.SetTarget(1000000);
  host_.source_alive = false;
  // Forgets the instruction stored above. Without this reset, last_control() below could not show
  // that a missing source stops the next instruction before it is stored.
  qos_.ResetOnStop();
  Control(MakeControl(800000, 1000000));
  EXPECT_FALSE(qos_.last_control());
  EXPECT_TRUE(host_.pacer_configs.empty());

  // A second host keeps the records apart, while the shared runner lets Run() drive both objects.
  RecordingVideoQosHost host(runner_);
  LocalVideoQos custom(&host, kStreamTypeCustomData, nullptr, runner_->clock());
  EXPECT_EQ(custom.monitor(), nullptr);
  VideoQoSControl c = MakeControl(800000, 500000, 900);
  c.stream_type = kStreamTypeCustomData;
  c.fec_ratio = 30;
  c.high_priority_extra_arq_bitrate = 1000;
  c.pacing_padding_ratio = 20;
  c.bandwidth_probe_extra_bitrate = 5000;
  // Mode 2 turns rate limiting off for the big stream, as the padding test shows, but here
  // can_limit_rate stays true. The probe bitrate of 5000 is likewise not passed on, so the boost
  // is 0.
  c.padding_mode = 2;
  custom.OnVideoQosChanged(c);
  Run();
  EXPECT_TRUE(host.qos_params.empty());
  ASSERT_EQ(host.fec_ratios.size(), 1u);
  EXPECT_EQ(host.fec_ratios[0], std::make_pair(30u, 30u));
  EXPECT_EQ(host.arq_rates[0], std::make_pair(200000u, 1000u));
  ASSERT_EQ(host.pacer_configs.size(), 1u);
  const PacedSender::PacingConfig& p = host.pacer_configs[0];
  EXPECT_EQ(p.target_bitrate, 500000);
  EXPECT_EQ(p.max_queue_delay_ms, 900);
  EXPECT_EQ(p.padding_percent, 20);
  EXPECT_EQ(p.headroom_percent, 30);
  EXPECT_EQ(p.boost_bitrate, 0);
  EXPECT_TRUE(p.can_limit_rate);
  // The 900 ms went to the pacer only; the getter still returns its start value.
  EXPECT_EQ(custom.GetVideoMaxPacingDelayMs(), 600);
}

// Rate limiting: off with limit-rate mode 2 or the live scene, turned back
// on when the padding would exceed 2.5 x (max ARQ + T x (100 + FEC) / 100).
TEST_F(LocalVideoQosTest, PaddingLimitTurnsRateLimitingOn) {
  struct Case {
    const char* name;
    uint32_t limit_mode;
    uint32_t scene;
    uint32_t padding_ratio;
    uint32_t probe_bps;
    bool can_limit_rate;
  };
  // T = 1 Mbps, FEC 20 %, max ARQ 200 kbps: threshold 3.5 Mbps; pacing
  // bitrate 3 Mbps.
  const Case kCases[] = {
      {"mode 0 limits", 0, 0, 100, 600000, true},
      {"mode 2, padding below threshold", 2, 0, 100, 400000, false},
      {"mode 2, padding equal to threshold", 2, 0, 100, 500000, false},
      {"mode 2, padding above threshold", 2, 0, 100, 600000, true},
      {"mode 2, half padding", 2, 0, 50, 600000, false},
      {"live scene, padding above threshold", 0, 4, 100, 600000, true},
      {"live scene, no padding", 0, 4, 0, 600000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    host_.SetTarget(1000000);
    host_.tcp = true;  // stays server-directed
    qos_.SetQosAppScene(static_cast<internal::QosAppScene>(c.scene));
    VideoQoSControl control = MakeControl(800000, 3000000);
    control.fec_ratio = 20;
    control.padding_mode = c.limit_mode;
    control.pacing_padding_ratio = c.padding_ratio;
    control.bandwidth_probe_extra_bitrate = c.probe_bps;
    Control(control);
    EXPECT_EQ(LastConfig().can_limit_rate, c.can_limit_rate);
  }
}

// The mode in force follows pacing, the scene, the transport and the
// server's switch, and is checked after the pacer configuration.
TEST_F(LocalVideoQosTest, ClientModeNeedsLiveSceneUdpPacingAndServerConsent) {
  struct Case {
    const char* name;
    uint32_t scene;
    bool tcp;
    bool disabled;
    bool client;
  };
  const Case kCases[] = {
      {"live over udp", 4, false, false, true},
      {"other scene", 1, false, false, false},
      {"tcp", 4, true, false, false},
      {"server disabled it", 4, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new pair for each case, so that neither the mode nor a running pacer carries over from the
    // case before.
    RecordingVideoQosHost host(runner_);
    LocalVideoQos qos(&host, kStreamTypeBigVideo, nullptr, runner_->clock());
    host.SetTarget(1000000);
    host.tcp = c.tcp;
    qos.SetQosAppScene(static_cast<internal::QosAppScene>(c.scene));
    qos.DisableVideoBitrateAdjustByDashAlgorithm(c.disabled);
    EXPECT_TRUE(qos.client_adjust_allowed());  // posted
    Run();
    EXPECT_EQ(qos.client_adjust_allowed(), !c.disabled);
    // One instruction is enough to change the mode: it starts the pacer first, and the mode check
    // that follows already sees it running.
    qos.OnVideoQosChanged(MakeControl(800000, 1000000));
    Run();
    EXPECT_EQ(qos.IsVideoBitrateAdjustByClient(), c.client);
    if (!c.client)
      continue;
    // A zero pacing bitrate stops the pacer and hands control back.
    qos.OnVideoQosChanged(MakeControl(800000, 0));
    Run();
    EXPECT_FALSE(host.pacing_enabled);
    EXPECT_FALSE(qos.IsVideoBitrateAdjustByClient());
  }
}

// With a server max delay of 800 ms the client mode keeps the pacer at
// 2000 ms until the encoder stayed below target for more than 20 s.
TEST_F(LocalVideoQosTest, ClientModeHoldsMaxDelayAt2000MsFor20sBelowTarget) {
  // The encoder runs at half the target, so the time below target can build up from here. This
  // first instruction is still server-directed and therefore passes the 800 ms through.
  EnterClientMode(1000000, 500000, 1500000);
  EXPECT_EQ(LastConfig().max_queue_delay_ms, 800);
  // The last round, i = 10, stands at exactly 20 s and still expects 2000 ms, so the limit must be
  // passed and not just reached.
  for (int i = 0; i <= 10; ++i) {
    SCOPED_TRACE(i);
    Control(MakeControl(500000, 1500000));
    // i x 2 s below target so far.
    EXPECT_EQ(LastConfig().max_queue_delay_ms, 2000);
    EXPECT_EQ(qos_.GetVideoMaxPacingDelayMs(), 2000);
    Advance(2000);
  }
  // The clock is already at 22 s, but the time below target is only added up when an instruction
  // arrives, so it still reads 20 s.
  EXPECT_EQ(qos_.below_target_time().InSeconds(), 20);
  Control(MakeControl(500000, 1500000));  // 22 s below target
  EXPECT_EQ(LastConfig().max_queue_delay_ms, 800);
  EXPECT_EQ(qos_.GetVideoMaxPacingDelayMs(), 800);
  Advance(2000);
  Control(MakeControl(500000, 1500000));
  EXPECT_EQ(LastConfig().max_queue_delay_ms, 800);

  struct Case {
    uint32_t delay;
    uint32_t expected;
  };
  // A delay of 0 stays 0, and delays of 2000 ms or more come back unchanged.
  const Case kCases[] = {{0, 0}, {2000, 2000}, {2500, 2500}};
  for (const Case& c : kCases)
    EXPECT_EQ(qos_.GetPacingMaxDelayMsIfClientAdjusBitrate(c.delay, 1000000),
              c.expected);
}

// An empty frame queue without audio pacing doubles the bitrate per step
// until the pacing rate (less 5 %, over the 1.04 overhead) caps it.
TEST_F(LocalVideoQosTest, ClientStepsAtMostDoubleTheBitrate) {
  // The second instruction is needed because the first, server-directed one leaves no pacing-rate
  // sample, and a client step does nothing without one.
  EnterClientMode(3000000, 300000, 1500000);
  Control(MakeControl(300000, 1500000));
  ASSERT_EQ(qos_.pacing_rate_sample_count(), 1u);
  host_.qos_params.clear();
  // 300000 doubles to 600000 and then to 1200000. The next doubling would give 2400000, but the
  // cap is 1500000 x 0.95 / 1.04 = 1370192. The final 0 means that a step at the cap sends
  // nothing.
  const int32_t kSteps[] = {600000, 1200000, 1370192, 0};
  for (int32_t expected : kSteps) {
    SCOPED_TRACE(expected);
    Advance(2000);
    qos_.AdjustEncodeBitrateByClientIfNeeded();
    if (expected == 0) {
      EXPECT_TRUE(host_.qos_params.empty());
      continue;
    }
    ASSERT_EQ(host_.qos_params.size(), 1u);
    EXPECT_EQ(*host_.qos_params[0].bitrate, expected);
    EXPECT_EQ(*host_.qos_params[0].frame_rate, expected >= 554 * 1024 ? 15 : 5);
    EXPECT_EQ(qos_.qos_encode_bitrate(), static_cast<uint32_t>(expected));
    host_.qos_params.clear();
  }
}

// Steps of 50000 bps or less are not applied, unless they reach the
// target; the server's delivery (final loss, frame-rate gap) holds the
// bitrate at the server's.
TEST_F(LocalVideoQosTest, ClientStepsNeedMoreThan50000BpsOrTheTarget) {
  // Each case starts from an encoder bitrate of 1000000. A delivery problem limits the step to
  // server_bps; otherwise the step may double to 2000000, cut to the target.
  struct Case {
    const char* name;
    uint32_t target;
    uint32_t server_bps;
    uint32_t final_lost;
    int64_t client_fps, server_fps;  // -1: no frame-rate samples
    int32_t expected;                // 0: not applied
  };
  // A gain of exactly 50000 is still dropped, but 30000 is applied when it lands on the target of
  // 1030000. The tolerated frame-rate gap is not a plain ratio: 15/12 and 5/4 are both 0.8, yet
  // only the first holds the bitrate back. A gap of 2 passes at 15 and holds at 5.
  const Case kCases[] = {
      {"final loss, +30000", 3000000, 1030000, 10, -1, 0, 0},
      {"final loss, +50000", 3000000, 1050000, 10, -1, 0, 0},
      {"final loss, +60000", 3000000, 1060000, 10, -1, 0, 1060000},
      {"reaches the target, +30000", 1030000, 500000, 0, -1, 0, 1030000},
      {"frame rates 15/12", 3000000, 1060000, 0, 15, 12, 1060000},
      {"frame rates 15/13", 3000000, 1060000, 0, 15, 13, 2000000},
      {"frame rates 5/3", 3000000, 1060000, 0, 5, 3, 1060000},
      {"frame rates 5/4", 3000000, 1060000, 0, 5, 4, 2000000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingVideoQosHost host(runner_);
    LocalVideoQos qos(&host, kStreamTypeBigVideo, nullptr, runner_->clock());
    host.SetTarget(c.target);
    host.first_packet_time =
        runner_->NowTicks() - mav_base::TimeDelta::FromSeconds(11);
    qos.SetQosAppScene(internal::kQosAppSceneLive);
    qos.OnVideoQosChanged(MakeControl(1000000, 3000000));
    Run();
    ASSERT_TRUE(qos.IsVideoBitrateAdjustByClient());
    // This second instruction supplies the pacing-rate sample and the server's bitrate. In client
    // mode it does not touch the encoder, which stays at 1000000.
    qos.OnVideoQosChanged(MakeControl(c.server_bps, 3000000));
    Run();
    host.paced_frame_rate = c.client_fps;
    qos.OnGotServerStats(MakeServerStats(100, 100, c.final_lost,
                                         static_cast<uint32_t>(c.server_fps)));
    // Drops the entry left by the first instruction, so only the client step below is counted.
    host.qos_params.clear();
    qos.AdjustEncodeBitrateByClientIfNeeded();
    if (c.expected == 0) {
      EXPECT_TRUE(host.qos_params.empty());
      EXPECT_EQ(qos.qos_encode_bitrate(), 1000000u);
    } else {
      ASSERT_EQ(host.qos_params.size(), 1u);
      EXPECT_EQ(*host.qos_params[0].bitrate, c.expected);
    }
  }
}

// Follows the length of qos_params call by call, which shows which steps reach the encoder and
// which are skipped.
TEST_F(LocalVideoQosTest, ClientStepNeedsAPacingRateAndAStableTarget) {
  EnterClientMode(2000000, 800000, 1500000);
  // No client-mode instruction yet: no pacing sample.
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  EXPECT_EQ(host_.qos_params.size(), 1u);  // the first instruction's only

  // Adds the sample that was lacking. Doubling 800000 gives 1600000, so the pacing cap of 1370192
  // decides the next step.
  Control(MakeControl(800000, 1500000));
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  ASSERT_EQ(host_.qos_params.size(), 2u);
  EXPECT_EQ(*host_.qos_params[1].bitrate, 1370192);
  // A new target re-applies the current bitrate with a frame rate for the
  // new resolution, and waits for the next step.
  host_.SetTarget(2000000, 320, 240, 15);
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  ASSERT_EQ(host_.qos_params.size(), 3u);
  EXPECT_EQ(*host_.qos_params[2].bitrate, 1370192);
  // The bitrate already sits at the pacing cap, so nothing more is sent.
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  EXPECT_EQ(host_.qos_params.size(), 3u);
  // The server path leaves the encoder alone in client mode.
  Control(MakeControl(700000, 1500000));
  EXPECT_EQ(host_.qos_params.size(), 3u);
}

// Calls the static estimate directly, with bitrates in kbps, so neither a host nor a runner is
// needed.
TEST(LocalVideoQosFramerateTest, EstimatesFrameRateFromBitrate) {
  struct Case {
    int width, height, target_kbps, fps, kbps, expected;
  };
  // The full frame rate needs the cap, which is the smaller of the resolution's figure and the
  // target. With a cap of 554, 444 is just over 80 percent and gives 10, 443 is just under and
  // gives 8, 388 is just over 70 percent and still gives 8, and 387 gives 5. A target of 300
  // becomes the cap itself, and 241 is just over 80 percent of it.
  const Case kCases[] = {
      {640, 480, 2000, 15, 400, 8},  // cap 554
      {640, 480, 2000, 15, 554, 15}, {640, 480, 2000, 15, 444, 10},
      {640, 480, 2000, 15, 443, 8},  {640, 480, 2000, 15, 388, 8},
      {640, 480, 2000, 15, 387, 5},  {640, 480, 300, 24, 300, 24},
      {640, 480, 300, 24, 241, 10},  {1280, 720, 5000, 30, 0, 5},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LocalVideoQos::GetEstimateFramerate(c.width, c.height,
                                                  c.target_kbps, c.fps, c.kbps),
              c.expected)
        << c.width << "x" << c.height << " " << c.kbps;
  }
}

// Loss before and after recovery, in percent x 0.8, smoothed with a fifth
// of the old value; frame-rate samples only in client mode.
TEST_F(LocalVideoQosTest, ServerStatsSmoothLossAndKeepFrameRates) {
  struct Step {
    uint32_t expected, received, final_lost;
    uint32_t loss, final_loss;
  };
  // Each result is the sample x 0.8 plus old / 5, cut to an integer. A 10 percent loss gives 8,
  // then 8 + 1 = 9. Receiving 120 of 100 counts as no loss, leaving 9 / 5 = 1. An expected count
  // of 0 gives 0. The last row goes to 80 + 80 / 5 = 96 and would go wrong if the percentage were
  // worked out in 32 bits.
  const Step kSteps[] = {
      {0, 0, 0, 0, 0},     {100, 90, 5, 8, 4},      {100, 90, 5, 9, 4},
      {100, 120, 0, 1, 0}, {1000, 0, 1000, 80, 80}, {4000000000u, 0, 0, 96, 16},
  };
  for (const Step& s : kSteps) {
    qos_.OnGotServerStats(
        MakeServerStats(s.expected, s.received, s.final_lost));
    EXPECT_EQ(qos_.server_loss_ratio(), s.loss) << s.expected;
    EXPECT_EQ(qos_.server_final_loss_ratio(), s.final_loss) << s.expected;
  }
  const RemoteVideoStats stored = qos_.GetServerStats();
  EXPECT_EQ(stored.values[0], 4000000000u);
  EXPECT_EQ(stored.values[2], 7u);
  EXPECT_EQ(stored.values[3], 8u);

  // Still server-directed, so a known client frame rate leaves no sample.
  host_.paced_frame_rate = 15;
  qos_.OnGotServerStats(MakeServerStats(100, 100, 0, 12));
  EXPECT_EQ(qos_.frame_rate_sample_count(), 0u);
  EnterClientMode(1000000, 500000, 1500000);
  // Samples arrive at 0 to 5 s. The one at 5 s drops the one from 0 s but keeps the one from 1 s,
  // which is exactly 4 s old. The last Advance drops nothing, because trimming happens only when a
  // sample is added.
  for (int i = 0; i < 6; ++i) {
    qos_.OnGotServerStats(MakeServerStats(100, 100, 0, 12));
    Advance(1000);
  }
  // Samples older than 4 s are dropped on the next one.
  EXPECT_EQ(qos_.frame_rate_sample_count(), 5u);
}

// Checks where the target figures come from: fixed defaults first, the source's cached parameters
// when they exist, and the configured target ahead of both. The delay limit is 80 percent of the
// max pacing delay: 600 gives 480 and 1000 gives 800.
TEST_F(LocalVideoQosTest, QosStatusCollectsTheChannelsFigures) {
  QosStatus s = qos_.GetQosStatus();
  EXPECT_EQ(s.target, (TargetEncoderSetting{500000, 640, 480, 15}));
  EXPECT_EQ(s.pacing_send_rate, 0u);
  EXPECT_EQ(s.delay_limit_ms, 480u);
  EXPECT_EQ(s.delay_budget, 60u);
  EXPECT_EQ(s.pacing_delay, 0u);
  EXPECT_DOUBLE_EQ(s.bitrate_factor, 1.0);
  EXPECT_EQ(s.values[0], kMinEncodeAt640x480);

  VideoSourceInterface::EncodeParams cached;
  cached.bitrate = 700000;
  cached.width = 1280;
  cached.height = 720;
  cached.framerate = 24;
  host_.cached_params = cached;
  s = qos_.GetQosStatus();
  EXPECT_EQ(s.target, (TargetEncoderSetting{700000, 1280, 720, 24}));
  EXPECT_EQ(s.values[0], 384u * 1024);
  host_.SetTarget(1500000, 960, 540, 20);
  s = qos_.GetQosStatus();
  EXPECT_EQ(s.target, (TargetEncoderSetting{1500000, 960, 540, 20}));

  // Redundancy: FEC + the larger of the ARQ share and the server's loss.
  struct Case {
    mav_base::Optional<uint32_t> arq, media;
    uint32_t expected_lost, received;
    double factor;
  };
  // With FEC at 10 percent, an ARQ share of 100000 / 500000 gives 1 + 0.1 + 0.2 = 1.3. Losing half
  // the packets counts as 50 x 0.8 = 40 percent, which beats the ARQ share and gives 1.5. A
  // missing ARQ rate or a media rate of 0 adds no ARQ share.
  const Case kCases[] = {
      {100000, 500000, 100, 100, 1.3},  // ARQ 20 %
      {100000, 500000, 100, 50, 1.5},   // loss 40 %
      {mav_base::nullopt, 500000, 100, 100, 1.1},
      {100000, 0, 100, 100, 1.1},
  };
  VideoQoSControl control = MakeControl(900000, 0, 1000);
  control.fec_ratio = 10;
  control.bitrate_limit = 300000;
  Control(control);
  for (const Case& c : kCases) {
    host_.arq_send_rate = c.arq;
    host_.media_send_rate = c.media;
    // The loss is smoothed over time, so without a reset the 40 of the second case would leave 8
    // in the third and turn 1.1 into 1.18. The reset also clears the stored instruction, which is
    // why it is sent again.
    qos_.ResetOnStop();
    Control(control);
    qos_.OnGotServerStats(MakeServerStats(c.expected_lost, c.received, 0));
    s = qos_.GetQosStatus();
    EXPECT_DOUBLE_EQ(s.bitrate_factor, c.factor);
    EXPECT_EQ(s.values[0], 300000u);
    EXPECT_EQ(s.delay_limit_ms, 800u);
    EXPECT_EQ(s.delay_budget, 80u);
  }
}

TEST_F(LocalVideoQosTest, EstimatesPacingDelayFromQueueAndAudioCache) {
  struct Case {
    bool pacing;
    bool audio;
    int64_t bitrate;
    double factor;
    int64_t expected;
  };
  // 10000 queued bytes are 80 ms at 1 Mbps, and the 1.04 overhead makes that 83. The 5000 bytes of
  // audio add 40 ms without overhead, giving 123. A factor of 1.5 makes 124 out of 83.2. With
  // pacing off or a bitrate of 0 the estimate is 0, so there is no division by zero.
  const Case kCases[] = {
      {true, false, 1000000, 1.0, 83},  {true, true, 1000000, 1.0, 123},
      {true, false, 1000000, 1.5, 124}, {false, false, 1000000, 1.0, 0},
      {true, false, 0, 1.0, 0},
  };
  host_.queued_bytes = 10000;
  host_.audio.audio_cache_bytes = 5000;
  for (const Case& c : kCases) {
    host_.pacing_enabled = c.pacing;
    host_.audio.audio_pacing = c.audio;
    EXPECT_EQ(qos_.GetEstimatePacingDelayMs(c.bitrate, c.factor), c.expected)
        << c.bitrate << " " << c.factor << " " << c.audio;
  }
}

// In client mode the audio's pacing rate joins the pacer's bitrate but not
// the samples the encoder estimate uses.
TEST_F(LocalVideoQosTest, AudioPacingJoinsThePacerBitrate) {
  EnterClientMode(1000000, 500000, 1500000);
  // Audio is switched on only after client mode is reached, so the first pacer configuration does
  // not include it.
  host_.audio.audio_pacing = true;
  host_.audio.audio_bitrate = 64000;
  Control(MakeControl(500000, 1000000));
  EXPECT_EQ(LastConfig().target_bitrate, 1064000);
  // 1000000 x 0.95, without the 64000 of audio that went to the pacer.
  EXPECT_EQ(qos_.GetEstimatePacingSendBps(), 950000);
  Advance(1500);
  Control(MakeControl(500000, 2000000));
  // The mean of both samples, 1500000, less 5 percent.
  EXPECT_EQ(qos_.GetEstimatePacingSendBps(), 1425000);
  // The first sample is 2.0000001 s old: dropped.
  Advance(500);
  // At exactly 2 s the first sample would still count; one microsecond more takes it out of the
  // window and leaves 2000000 x 0.95.
  runner_->FastForwardBy(mav_base::TimeDelta::FromMicroseconds(1));
  EXPECT_EQ(qos_.GetEstimatePacingSendBps(), 1900000);
  EXPECT_EQ(qos_.pacing_rate_sample_count(), 1u);
  // The last one stays however old.
  Advance(10000);
  EXPECT_EQ(qos_.GetEstimatePacingSendBps(), 1900000);
}

// With the monitor on, the server's bitrate becomes the monitor's target
// and the encoder gets it plus the offset.
TEST_F(LocalVideoQosTest, MonitorTakesTheServerTarget) {
  host_.SetTarget(1000000);
  ASSERT_NE(qos_.monitor(), nullptr);
  // The monitor exists but is still in mode 0, so the server's bitrate reaches the encoder
  // unchanged.
  Control(MakeControl(800000, 0));
  EXPECT_EQ(*host_.qos_params.back().bitrate, 800000);
  qos_.SetBitrateAdjust((1u << 30) | (60u << 8) | 10u);
  EXPECT_EQ(qos_.monitor()->mode(), 0u);  // posted
  Run();
  EXPECT_EQ(qos_.monitor()->mode(), 1u);
  Control(MakeControl(1000000, 0));
  EXPECT_EQ(*host_.qos_params.back().bitrate, 1000000);
  // 16 skipped and 16 counted windows of 500 kbps: offset +125 kbps.
  uint64_t t = 100000;
  // Each frame has 6250 bytes, or 50000 bits, and ten of them 100 ms apart make 500 kbps, half the
  // target of 1000000.
  for (int i = 0; i <= 31 * 10; ++i, t += 100)
    qos_.OnFrameAdmitted(t, 500000 / 80);
  EXPECT_EQ(*host_.qos_params.back().bitrate, 1125000);
  // Repeating the same target must not lose the offset: the encoder again gets 1000000 + 125000.
  Control(MakeControl(1000000, 0));
  EXPECT_EQ(*host_.qos_params.back().bitrate, 1125000);
  // Toggling the video restarts the skipping of windows but keeps the offset learned so far.
  qos_.OnVideoEnabledChanged();
  EXPECT_EQ(qos_.monitor()->skip_count(), 16u);
  EXPECT_EQ(qos_.monitor()->offset(), 125000);

  RecordingVideoQosHost host(runner_);
  LocalVideoQos small(&host, kStreamTypeSmallVideo, nullptr, runner_->clock());
  EXPECT_EQ(small.monitor(), nullptr);
  // A small stream has no monitor. No expectation follows; the check is that the posted task runs
  // through without one.
  small.SetBitrateAdjust(1u << 30);
  Run();
}

// A stop returns every QoS value to its start value but keeps the monitor,
// the mode and the pacing samples, which the next start clears.
TEST_F(LocalVideoQosTest, StopAndRestartResetTheirParts) {
  // Moves each value that the stop is to reset away from its start value, since a reset of
  // untouched values would prove nothing.
  EnterClientMode(1000000, 500000, 1500000);
  Control(MakeControl(500000, 1500000));
  host_.paced_frame_rate = 15;
  qos_.OnGotServerStats(MakeServerStats(100, 50, 10, 12));
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  qos_.SetBitrateAdjust(1u << 30);
  Run();
  ASSERT_TRUE(qos_.GetQosStats());
  ASSERT_NE(qos_.server_loss_ratio(), 0u);
  ASSERT_EQ(qos_.frame_rate_sample_count(), 1u);

  qos_.ResetOnStop();
  EXPECT_EQ(qos_.app_scene(), 0u);
  EXPECT_TRUE(qos_.client_adjust_allowed());
  EXPECT_EQ(qos_.GetVideoMaxPacingDelayMs(), 600);
  EXPECT_FALSE(qos_.last_control());
  EXPECT_FALSE(qos_.GetQosStats());
  EXPECT_EQ(qos_.qos_encode_bitrate(), 0u);
  EXPECT_EQ(qos_.qos_encode_frame_rate(), 0u);
  EXPECT_EQ(qos_.server_loss_ratio(), 0u);
  EXPECT_EQ(qos_.server_final_loss_ratio(), 0u);
  EXPECT_EQ(qos_.frame_rate_sample_count(), 0u);
  EXPECT_EQ(qos_.below_target_time().InMicroseconds(), 0);
  // From here on come the parts a stop leaves alone. Code that reads the mode between a stop and
  // the next start still sees client mode.
  EXPECT_TRUE(qos_.IsVideoBitrateAdjustByClient());
  EXPECT_EQ(qos_.pacing_rate_sample_count(), 1u);
  EXPECT_EQ(qos_.monitor()->mode(), 1u);

  qos_.ResetOnRestart();
  EXPECT_FALSE(qos_.IsVideoBitrateAdjustByClient());
  EXPECT_EQ(qos_.pacing_rate_sample_count(), 0u);
}

// The heartbeat answers arrive on the manager's thread while the channel's
// thread works and the statistics thread reads: the values they share are
// atomics or locked.
TEST_F(LocalVideoQosTest, ServerStatsAndStatisticsReadsAreThreadSafe) {
  EnterClientMode(2000000, 500000, 1500000);
  host_.first_packet_time =
      runner_->NowTicks() - mav_base::TimeDelta::FromSeconds(11);
  // Set before the threads start, because the host's plain fields are not meant to change while
  // the other threads run.
  host_.paced_frame_rate = 15;
  std::atomic<bool> done{false};
  std::thread manager([&] {
    // At least one round each, however late the thread gets to run.
    uint32_t i = 0;
    do {
      qos_.OnGotServerStats(MakeServerStats(100 + i % 7, 95, i % 3, 12));
      ++i;
    } while (!done.load());
  });
  std::thread statistics([&] {
    uint64_t sum = 0;
    do {
      sum += qos_.GetServerStats().values[0];
      if (auto s = qos_.GetQosStats())
        sum += s->value_1 + s->value_2 + s->value_3;
      sum += static_cast<uint64_t>(qos_.GetVideoMaxPacingDelayMs());
      sum += qos_.IsVideoBitrateAdjustByClient();
    } while (!done.load());
    // Holds even if this thread reads before the first statistics arrive, because the max pacing
    // delay is already above zero.
    EXPECT_GT(sum, 0u);
  });
  // Bitrate and FEC ratio change from round to round, so the shared values are written again and
  // again while the other threads read them.
  for (int i = 0; i < 200; ++i) {
    VideoQoSControl c = MakeControl(500000 + 1000 * (i % 5), 1500000);
    c.fec_ratio = i % 30;
    Control(c);
    Advance(100);
    qos_.AdjustEncodeBitrateByClientIfNeeded();
  }
  done.store(true);
  manager.join();
  statistics.join();
  EXPECT_TRUE(qos_.GetQosStats());
  // Each round reports 95 received of 100 to 106 expected, a loss of at least 5 percent or 4 after
  // scaling, so the ratio is above zero however the threads interleave.
  EXPECT_NE(qos_.server_loss_ratio(), 0u);
}

class LocalVideoQosLogTest : public LocalVideoQosTest {
 protected:
  std::vector<std::string> Find(const std::string& text) {
    return log_.Find(text);
  }
  // Built after the base fixture and destroyed before it, so it does not exist yet while qos_ is
  // constructed.
  LogLineRecorder log_;
};

// Find is compared with the bare message text, so the channel's prefix is checked separately on
// the full lines at the end.
TEST_F(LocalVideoQosLogTest, LogsDecisionsWithTheChannelsPrefix) {
  qos_.DisableVideoBitrateAdjustByDashAlgorithm(true);
  Run();
  qos_.DisableVideoBitrateAdjustByDashAlgorithm(false);
  Run();
  EXPECT_EQ(Find("allow client adjust"),
            (std::vector<std::string>{
                "allow client adjust encode bitrate in server config: 0",
                "allow client adjust encode bitrate in server config: 1"}));

  EnterClientMode(1000000, 800000, 1500000);
  // No pacing sample yet in client mode.
  qos_.AdjustEncodeBitrateByClientIfNeeded();
  EXPECT_EQ(Find("Adjust encode bitrate by client"),
            std::vector<std::string>{"Adjust encode bitrate by client, but "
                                     "pacing send rate is zero!"});
  // Two instructions have been sent by now, but only the first reached the encoder, so one line is
  // expected for the bitrate and one for the mode change.
  Control(MakeControl(800000, 1500000));
  EXPECT_EQ(Find("Qos SetEncodeBitrate"),
            std::vector<std::string>{"Qos SetEncodeBitrate: 800000 SetFps:15"});
  EXPECT_EQ(Find("Encode bitrate adjust change to: "),
            std::vector<std::string>{
                "Encode bitrate adjust change to: AdjustByClient"});
  // Returns to server mode without a log line, so the count of mode changes below stays at 1. The
  // instruction without pacing does not change the mode either.
  qos_.ResetOnRestart();
  qos_.AdjustEncodeBitrateByClientIfNeeded();  // server mode: silent
  EXPECT_EQ(Find("pacing send rate is zero").size(), 1u);
  Control(MakeControl(800000, 0));
  EXPECT_EQ(Find("Encode bitrate adjust change to: ").size(), 1u);

  // The padding warning goes through the online logger, unprefixed.
  VideoQoSControl c = MakeControl(800000, 3000000);
  // Mode 2 turns the limit off, but the padding of 3000000 + 2000000 exceeds 2.5 x (200000 +
  // 1000000) = 3000000. That turns it on again and logs the warning.
  c.padding_mode = 2;
  c.pacing_padding_ratio = 100;
  c.bandwidth_probe_extra_bitrate = 2000000;
  Control(c);
  const std::vector<std::string> padding =
      Find("Manual enable limit rate because padding bitrate is too large");
  ASSERT_EQ(padding.size(), 1u);
  // The kbps figures are divided by 1024 and cut off: 1000000 becomes 976, 800000 becomes 781 and
  // 3000000 becomes 2929.
  EXPECT_EQ(padding[0],
            "Manual enable limit rate because padding bitrate is too large"
            ", target_encode_bitrate(kbps):976, encode_bitrate(kbps):781"
            ", fec_ratio:0, max_arq_bitrate(kbps):195"
            ", high_priority_packet_extra_arq_bitrate(kbps):0"
            ", pacing_send_bitrate(kbps):2929, pacing_padding_ratio:100"
            ", bandwidth_probe_extra_bitrate(kbps):1953"
            ", padding_send_br_threshold(kbps):2929");
  for (const std::string& line : log_.All()) {
    if (line.find("Manual enable") != std::string::npos)
      EXPECT_EQ(line.find("[local-vexa]"), std::string::npos) << line;
    else
      EXPECT_NE(line.find("[local-vexa] BigStream "), std::string::npos)
          << line;
  }
}

}  // namespace
}  // namespace vexa
