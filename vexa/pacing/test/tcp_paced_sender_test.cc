#include "vexa/pacing/tcp_paced_sender.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/pacing/paced_sender_factory.h"
#include "vexa/pacing/test/pacing_test_util.h"
#include "vexa/pacing/udp_paced_sender.h"

namespace vexa {
namespace {

using test::FakePacerChannel;
using test::MakePacket;

class TcpPacedSenderTest : public ::testing::Test {
 protected:
  TcpPacedSenderTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_) {
    channel_.set_pacer(&pacer_);
  }
  ~TcpPacedSenderTest() override {
    pacer_holder_.reset();
    runner_->ClearPendingTasks();
  }

  void Advance(int ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  FakePacerChannel channel_;
  std::unique_ptr<TcpPacedSender> pacer_holder_ =
      std::make_unique<TcpPacedSender>(&channel_, "tcp pacer",
                                       runner_->clock());
  TcpPacedSender& pacer_ = *pacer_holder_;
};

TEST_F(TcpPacedSenderTest, AFullSendCacheAsksToDropAndSendsNothing) {
  struct Case {
    int target_bitrate;  // bps; 0 keeps the default 800 kbps
    int max_delay_ms;    // 0 keeps the default 1,000 ms
    uint64_t cache;
    int64_t room_bytes;
    int room_ms;
  } const kCases[] = {
      {800 << 10, 1000, 60000, 40000, 400},
      {0, 0, 60000, 40000, 400},
      {800 << 10, 1000, 100000, 0, 0},  // the delay is used up
      {800 << 10, 1000, 120000, 0, 0},
      {7 << 10, 1000, 60000, 0, 0},     // under 1 byte per ms
  };
  for (const Case& c : kCases) {
    TcpPacedSender pacer(&channel_, "tcp", runner_->clock());
    channel_.set_pacer(&pacer);
    channel_.Clear();
    PacedSender::PacingConfig config;
    config.target_bitrate = c.target_bitrate;
    config.max_queue_delay_ms = c.max_delay_ms;
    pacer.SetConfig(config);
    channel_.set_cache(c.cache);
    channel_.AddWaiting(1, 500);
    pacer.DrainIfNeeded();
    ASSERT_EQ(channel_.drops().size(), 1u) << c.cache;
    EXPECT_EQ(channel_.drops()[0].room_bytes, c.room_bytes) << c.cache;
    EXPECT_EQ(channel_.drops()[0].room_ms, c.room_ms) << c.cache;
    EXPECT_TRUE(channel_.sent().empty());
    EXPECT_EQ(channel_.enqueue_calls(), 0);
    channel_.set_cache(std::nullopt);
    pacer.DrainIfNeeded();  // empties the waiting list
  }
}

TEST_F(TcpPacedSenderTest, UnderTheThresholdHandsOnEveryPacketTheChannelHas) {
  PacedSender::PacingConfig config;
  config.tcp_send_cache_threshold = 1000;
  pacer_.SetConfig(config);
  channel_.set_cache(1000);  // not above the threshold
  channel_.AddWaiting(5, 700);
  pacer_.AddPacket(MakePacket(300, {{10003, 7}}));
  pacer_.Start();
  Advance(99);
  EXPECT_TRUE(channel_.sent().empty());
  Advance(1);
  ASSERT_EQ(channel_.sent().size(), 6u);
  EXPECT_EQ(channel_.sent()[0]->buffer.size(), 300u);
  EXPECT_EQ(channel_.sent_boosting()[0], false);
  EXPECT_EQ(channel_.enqueue_calls(), 6);  // the last one found nothing
  EXPECT_EQ(pacer_.queued_bytes(), 0);
  EXPECT_TRUE(channel_.drops().empty());
  // An empty queue asks the channel once per tick.
  Advance(100);
  EXPECT_EQ(channel_.enqueue_calls(), 7);
}

TEST_F(TcpPacedSenderTest, DiscardsAShortPacketAndStopsTheTick) {
  pacer_.AddPacket(MakePacket(20));
  pacer_.AddPacket(MakePacket(100));
  pacer_.DrainIfNeeded();
  EXPECT_TRUE(channel_.sent().empty());
  EXPECT_EQ(pacer_.queue_length(), 1u);
  EXPECT_EQ(pacer_.queued_bytes(), 100);
  pacer_.DrainIfNeeded();
  EXPECT_EQ(channel_.sent().size(), 1u);
}

TEST_F(TcpPacedSenderTest, StopKeepsTheQueueAndZeroConfigKeepsValues) {
  PacedSender::PacingConfig config;
  config.target_bitrate = 1600 << 10;
  pacer_.SetConfig(config);
  EXPECT_EQ(pacer_.target_kbps(), 1600);
  pacer_.SetConfig(PacedSender::PacingConfig());
  EXPECT_EQ(pacer_.target_kbps(), 1600);

  channel_.set_cache(5000);
  pacer_.AddPacket(MakePacket(100));
  pacer_.Start();
  Advance(100);
  EXPECT_EQ(channel_.drops().size(), 1u);
  pacer_.Stop();
  Advance(1000);
  EXPECT_EQ(channel_.drops().size(), 1u);
  EXPECT_EQ(pacer_.queue_length(), 1u);
  channel_.set_cache(0);
  pacer_.Start();
  Advance(100);
  EXPECT_EQ(channel_.sent().size(), 1u);
}

TEST(PacedSenderFactoryTest, MakesThePacerOfTheProtocol) {
  FakePacerChannel channel;
  struct Case {
    TransportProtocol protocol;
    bool udp;
    bool tcp;
  } const kCases[] = {
      {kTransportProtocolUdp, true, false},
      {kTransportProtocolTcp, false, true},
      {kTransportProtocolUnknown, false, false},
      {static_cast<TransportProtocol>(3), false, false},
  };
  for (const Case& c : kCases) {
    PacedSenderFactory::PacingInitParams params;
    params.protocol = c.protocol;
    params.pacing_type = PacedSender::kPacingTypeSubStream;
    params.delegate = &channel;
    params.name = "video pacer";
    std::unique_ptr<PacedSender> pacer = PacedSenderFactory::Create(params);
    EXPECT_EQ(dynamic_cast<UdpPacedSender*>(pacer.get()) != nullptr, c.udp);
    EXPECT_EQ(dynamic_cast<TcpPacedSender*>(pacer.get()) != nullptr, c.tcp);
    if (pacer) {
      EXPECT_EQ(pacer->ToString(), "video pacer");
    }
  }
}

}  // namespace
}  // namespace vexa
