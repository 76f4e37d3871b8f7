/*
 * Checks which strategy the controller picks for a mode and protocol, and which inputs then reach
 * the delegate. The fixture supplies a recording delegate, a fake channel manager and a mock
 * clock; the tests build controllers through Make, drive them and compare the recorded calls. Mock
 * time is advanced explicitly with FastForwardBy, so a test decides how many timer periods pass.
 */
#include "vexa/qos/qos_controller.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/qos/qos_strategy_client_tcp.h"
#include "vexa/qos/qos_strategy_client_udp.h"
#include "vexa/qos/qos_strategy_server.h"
#include "vexa/qos/test/qos_test_util.h"

namespace vexa {
namespace {

using test::FakeChannelManager;
using test::MakeVideoControl;
using test::RecordingQosDelegate;

// runner_ must come before handle_, which is constructed from it. Controllers are locals of the
// tests, so they are gone before delegate_ and manager_, whose addresses Make hands them.
class QosControllerTest : public ::testing::Test {
 protected:
  QosControllerTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_) {}
  ~QosControllerTest() override { runner_->ClearPendingTasks(); }

  std::unique_ptr<QosController> Make(uint32_t mode,
                                      TransportProtocol protocol) {
    return std::make_unique<QosController>(&delegate_, mode, protocol,
                                           &manager_, runner_->clock());
  }

  // Lists stream 2 twice with different bitrates, so that merging or reordering entries would
  // show.
  static ControlOptions OptionsWithAudio() {
    ControlOptions options;
    AudioQoSControl audio;
    audio.encode_bitrate = 48000;
    options.audio_control = audio;
    options.video_controls = {MakeVideoControl(2, 1), MakeVideoControl(3, 2),
                              MakeVideoControl(2, 3)};
    return options;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  RecordingQosDelegate delegate_;
  FakeChannelManager manager_;
};

// The protocol counts only in client mode: with an unknown protocol, mode 7 still gives the server
// strategy while client mode gives none.
TEST_F(QosControllerTest, ChoosesTheStrategyByModeAndProtocol) {
  enum Kind { kServer, kTcp, kUdp, kNone };
  struct Case {
    uint32_t mode;
    TransportProtocol protocol;
    Kind kind;
  } const kCases[] = {
      {kQosControlModeServer, kTransportProtocolTcp, kServer},
      {kQosControlModeServer, kTransportProtocolUdp, kServer},
      {7, kTransportProtocolUnknown, kServer},
      {kQosControlModeClient, kTransportProtocolTcp, kTcp},
      {kQosControlModeClient, kTransportProtocolUdp, kUdp},
      {kQosControlModeClient, kTransportProtocolUnknown, kNone},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<QosController> controller = Make(c.mode, c.protocol);
    QosStrategy* strategy = controller->strategy();
    // dynamic_cast of null yields null, so the three casts also hold for the kNone row; the last
    // check tells it apart.
    EXPECT_EQ(dynamic_cast<QosStrategyServer*>(strategy) != nullptr,
              c.kind == kServer);
    EXPECT_EQ(dynamic_cast<QosStrategyClientTcp*>(strategy) != nullptr,
              c.kind == kTcp);
    EXPECT_EQ(dynamic_cast<QosStrategyClientUdp*>(strategy) != nullptr,
              c.kind == kUdp);
    EXPECT_EQ(strategy == nullptr, c.kind == kNone);
  }
}

TEST_F(QosControllerTest, WithoutAStrategyEveryCallIsIgnored) {
  std::unique_ptr<QosController> controller =
      Make(kQosControlModeClient, static_cast<TransportProtocol>(9));
  controller->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo, 1500000,
                                                 1280, 720);
  controller->SetVideoTargetFramerate(30);
  controller->SetAudioEncodeBitrate(48000, 48000);
  controller->OnQosStatsChanged(RemoteQosStats());
  // Under server control these options would produce four calls, so an empty record shows they
  // were dropped. The 30 seconds show that no timer reports anything either.
  controller->OnControlOptionsChanged(OptionsWithAudio());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(30));
  EXPECT_TRUE(delegate_.calls.empty());
}

// Client mode gives the same result because no stream is registered and no time passes, so the TCP
// strategy has no decisions to merge in.
TEST_F(QosControllerTest, ServerInstructionsPassThroughInOrder) {
  for (uint32_t mode : {kQosControlModeServer, kQosControlModeClient}) {
    // Clears calls but not videos, which grows by three entries in each of two rounds for two
    // modes, 12 in all.
    delegate_.calls.clear();
    std::unique_ptr<QosController> controller =
        Make(mode, kTransportProtocolTcp);
    controller->OnControlOptionsChanged(OptionsWithAudio());
    EXPECT_EQ(delegate_.calls,
              (std::vector<std::string>{"audio 48000", "video 2", "video 3",
                                        "video 2"}))
        << mode;
    ControlOptions video_only = OptionsWithAudio();
    video_only.audio_control = mav_base::nullopt;
    delegate_.calls.clear();
    controller->OnControlOptionsChanged(video_only);
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"video 2", "video 3",
                                                         "video 2"}))
        << mode;
  }
  // Every field reaches the channel as the server sent it.
  ASSERT_EQ(delegate_.videos.size(), 12u);
  // 3 is the bitrate of the last stream 2 entry, where the first has 1. MakeVideoControl does not
  // set encoder_mode, so -1 is its initial value.
  EXPECT_EQ(delegate_.videos.back().encode_bitrate, 3u);
  EXPECT_EQ(delegate_.videos.back().fec_ratio, 7u);
  EXPECT_EQ(delegate_.videos.back().encoder_mode, -1);
}

TEST_F(QosControllerTest, RemoteStatisticsAndEncoderTargetsChangeNothing) {
  // UDP client control and server control ignore the encoder's targets and
  // the statistics; the UDP strategy ignores the instructions too.
  std::unique_ptr<QosController> udp =
      Make(kQosControlModeClient, kTransportProtocolUdp);
  std::unique_ptr<QosController> server =
      Make(kQosControlModeServer, kTransportProtocolUdp);
  for (QosController* controller : {udp.get(), server.get()}) {
    controller->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo,
                                                   1500000, 1280, 720);
    controller->SetVideoTargetFramerate(30);
    controller->SetAudioEncodeBitrate(48000, 48000);
    RemoteQosStats stats;
    stats.loss = 50;
    stats.rtt_ms = 900;
    controller->OnQosStatsChanged(stats);
  }
  // Just the UDP controller gets instructions, since the server one would forward them and fill
  // calls.
  udp->OnControlOptionsChanged(OptionsWithAudio());
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(60));
  EXPECT_TRUE(delegate_.calls.empty());
}

}  // namespace
}  // namespace vexa
