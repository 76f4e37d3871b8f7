#include "vexa/pacing/udp_paced_sender.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/pacing/test/pacing_test_util.h"

namespace vexa {
namespace {

using test::FakePacerChannel;
using test::MakePacket;

constexpr int kKbps = 1024;

class UdpPacedSenderTest : public ::testing::Test {
 protected:
  UdpPacedSenderTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_) {
    MakePacer(PacedSender::kPacingTypeDefault);
  }
  ~UdpPacedSenderTest() override {
    pacer_.reset();
    runner_->ClearPendingTasks();
  }

  void MakePacer(PacedSender::PacingType type) {
    pacer_ = std::make_unique<UdpPacedSender>(type, &channel_, "pacer",
                                              runner_->clock());
    channel_.set_pacer(pacer_.get());
  }

  // Weak network: the media rate is the target, whatever the input.
  static PacedSender::PacingConfig WeakConfig(int target_kbps,
                                              int delay_ms,
                                              int padding_percent) {
    PacedSender::PacingConfig config;
    config.target_bitrate = target_kbps * kKbps;
    config.max_queue_delay_ms = delay_ms;
    config.padding_percent = padding_percent;
    config.weak_network = true;
    return config;
  }

  void Advance(int ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  int64_t NowMs() const { return runner_->clock()->NowMs(); }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  FakePacerChannel channel_;
  std::unique_ptr<UdpPacedSender> pacer_;
};

TEST_F(UdpPacedSenderTest, TicksEvery20MsAndCountsALongGapAs50Ms) {
  // No queue delay and no padding: the room is the media budget itself.
  pacer_->SetConfig(WeakConfig(800, 0, 0));
  pacer_->Start();  // the first tick runs at once: 50 ms of budget
  ASSERT_EQ(channel_.drops().size(), 1u);
  EXPECT_EQ(channel_.drops().back().room_bytes, 5000);
  Advance(20);
  ASSERT_EQ(channel_.drops().size(), 2u);
  EXPECT_EQ(channel_.drops().back().room_bytes, 7000);
  pacer_->Stop();
  Advance(100);
  EXPECT_EQ(channel_.drops().size(), 2u);
  pacer_->Start();
  EXPECT_EQ(channel_.drops().back().room_bytes, 7000 + 5000);
  Advance(1000);
  EXPECT_EQ(channel_.drops().size(), 3u + 50u);
  EXPECT_EQ(channel_.drops().back().room_bytes, 20000);
}

TEST_F(UdpPacedSenderTest, MediaAndPaddingRatesFollowTheTables) {
  struct Case {
    PacedSender::PacingType type;
    bool weak;
    bool can_limit_rate;
    int media_kbps;
    int padding_kbps;
  } const kCases[] = {
      {PacedSender::kPacingTypeDefault, false, true, 2000, 500},
      {PacedSender::kPacingTypeSubStream, false, true, 2400, 500},
      {PacedSender::kPacingTypeDefault, true, true, 1000, 500},
      {PacedSender::kPacingTypeDefault, false, false, 1000, 800},
  };
  for (const Case& c : kCases) {
    MakePacer(c.type);
    PacedSender::PacingConfig config;
    config.target_bitrate = 1000 * kKbps;
    config.max_queue_delay_ms = 600;
    config.headroom_percent = 20;
    config.padding_percent = 80;
    config.weak_network = c.weak;
    config.can_limit_rate = c.can_limit_rate;
    pacer_->SetConfig(config);
    pacer_->SyncInputAndOutputBitrate(3000, 500);
    EXPECT_EQ(pacer_->media_rate_kbps(), c.media_kbps)
        << c.type << c.weak << c.can_limit_rate;
    EXPECT_EQ(pacer_->padding_rate_kbps(), c.padding_kbps)
        << c.type << c.weak << c.can_limit_rate;
  }
}

TEST_F(UdpPacedSenderTest, InputRateComesFromTheLastSecondAndAnOldQueue) {
  PacedSender::PacingConfig config;
  config.target_bitrate = 1000 * kKbps;
  config.max_queue_delay_ms = 600;
  pacer_->SetConfig(config);
  pacer_->SyncInputAndOutputBitrate(3000, 0);
  EXPECT_EQ(pacer_->media_rate_kbps(), 2000);
  Advance(1001);
  pacer_->SyncInputAndOutputBitrate(500, 0);  // 3,000 is out of the window
  EXPECT_EQ(pacer_->media_rate_kbps(), 1000);
  // 256,000 queued bytes (2,000 kbit) whose oldest packet waited over half
  // the queue delay count as the input rate.
  pacer_->AddPacket(MakePacket(256000, {}, std::nullopt, NowMs() - 301));
  pacer_->SyncInputAndOutputBitrate(500, 0);
  EXPECT_EQ(pacer_->media_rate_kbps(), 2000);
}

TEST_F(UdpPacedSenderTest, BoostRaisesTheRateUntilItsDurationHasPassed) {
  PacedSender::PacingConfig config = WeakConfig(1000, 600, 0);
  config.boost_bitrate = 500 * kKbps;
  config.boost_duration_ms = 100;
  pacer_->SetConfig(config);
  EXPECT_TRUE(pacer_->boosting());
  EXPECT_EQ(pacer_->media_rate_kbps(), 1500);
  pacer_->Start();
  channel_.AddWaiting(1, 1000);
  Advance(20);
  ASSERT_EQ(channel_.sent_boosting().size(), 1u);
  EXPECT_TRUE(channel_.sent_boosting()[0]);
  // A second boost while one runs changes nothing.
  Advance(40);
  config.boost_bitrate = 2000 * kKbps;
  config.boost_duration_ms = 10000;
  pacer_->SetConfig(config);
  EXPECT_EQ(pacer_->media_rate_kbps(), 1500);
  Advance(40);  // 100 ms: not yet over
  EXPECT_TRUE(pacer_->boosting());
  Advance(20);
  EXPECT_FALSE(pacer_->boosting());
  EXPECT_EQ(pacer_->media_rate_kbps(), 1000);
  channel_.AddWaiting(1, 1000);
  Advance(20);
  ASSERT_EQ(channel_.sent_boosting().size(), 2u);
  EXPECT_FALSE(channel_.sent_boosting()[1]);
}

TEST_F(UdpPacedSenderTest, WeakNetworkLimitsTheRateAgainAfter10sWithoutConfig) {
  PacedSender::PacingConfig config = WeakConfig(1000, 600, 80);
  config.can_limit_rate = false;
  pacer_->SetConfig(config);
  pacer_->SyncInputAndOutputBitrate(0, 300);
  EXPECT_EQ(pacer_->padding_rate_kbps(), 800);
  pacer_->Start();
  Advance(10000);
  EXPECT_FALSE(pacer_->can_limit_rate());
  Advance(20);
  EXPECT_TRUE(pacer_->can_limit_rate());
  EXPECT_EQ(pacer_->padding_rate_kbps(), 300);

  // Without a weak network the flag stays as configured.
  MakePacer(PacedSender::kPacingTypeDefault);
  config.weak_network = false;
  pacer_->SetConfig(config);
  pacer_->Start();
  Advance(20000);
  EXPECT_FALSE(pacer_->can_limit_rate());
}

TEST_F(UdpPacedSenderTest, RoomCountsTheQueueAndTheQueueDelay) {
  pacer_->SetConfig(WeakConfig(800, 600, 0));
  pacer_->AddPacket(MakePacket(3000));
  pacer_->Start();
  ASSERT_EQ(channel_.drops().size(), 1u);
  // 5,000 bytes of budget - 3,000 queued + 800 kbps × 600 ms.
  EXPECT_EQ(channel_.drops()[0].room_bytes, 5000 - 3000 + 60000);
  EXPECT_EQ(channel_.drops()[0].room_ms, 600);
  // The packet went out; the room is never negative.
  EXPECT_EQ(channel_.sent_bytes(), 3000);
  pacer_->AddPacket(MakePacket(200000));
  pacer_->AddPacket(MakePacket(200000));
  Advance(20);
  EXPECT_EQ(channel_.drops().back().room_bytes, 0);
}

TEST_F(UdpPacedSenderTest, PullsWhileTheBudgetCoversTheQueueAndSendsItsWorth) {
  pacer_->SetConfig(WeakConfig(800, 600, 0));
  channel_.AddWaiting(10, 1000);
  pacer_->Start();
  // 5,000 bytes of budget cover a queue of up to 5,000 bytes: six pulls;
  // sending stops once the budget is spent.
  EXPECT_EQ(channel_.enqueue_calls(), 6);
  EXPECT_EQ(channel_.sent().size(), 5u);
  EXPECT_EQ(pacer_->queue_length(), 1u);
  Advance(20);  // 2,000 more bytes
  EXPECT_EQ(channel_.sent().size(), 7u);
}

TEST_F(UdpPacedSenderTest, PadsAnEmptyQueueWithWhatBothBudgetsLeave) {
  PacedSender::PacingConfig config = WeakConfig(800, 600, 50);
  config.can_limit_rate = false;
  pacer_->SetConfig(config);
  pacer_->Start();
  ASSERT_EQ(channel_.paddings().size(), 1u);
  // Padding 400 kbps over 50 ms, below the media budget's 5,000.
  EXPECT_EQ(channel_.paddings()[0].bytes, 2500);
  EXPECT_FALSE(channel_.paddings()[0].can_limit_rate);
  // The padding was charged to both budgets: 5,000 - 2,500 + 2,000.
  Advance(20);
  EXPECT_EQ(channel_.drops().back().room_bytes, 4500 + 60000);
  // A queue that stays after sending means no padding in that tick.
  channel_.Clear();
  pacer_->AddPacket(MakePacket(30000));
  pacer_->AddPacket(MakePacket(1000));
  Advance(20);
  EXPECT_EQ(channel_.sent().size(), 1u);
  EXPECT_TRUE(channel_.paddings().empty());
}

TEST_F(UdpPacedSenderTest, DiscardsPacketsShorterThanTheirHeader) {
  struct Case {
    size_t size;
    std::optional<uint16_t> ext_length;
    bool sent;
  } const kCases[] = {
      {10, std::nullopt, false},  // too short to hold the length field
      {30, std::nullopt, false},
      {31, 0, false},
      {32, 0, true},
      {131, 100, false},
      {132, 100, true},
  };
  for (const Case& c : kCases) {
    MakePacer(PacedSender::kPacingTypeDefault);
    channel_.Clear();
    pacer_->SetConfig(WeakConfig(800, 600, 0));
    pacer_->AddPacket(MakePacket(c.size, {}, c.ext_length));
    pacer_->AddPacket(MakePacket(100));
    pacer_->Start();
    if (c.sent) {
      EXPECT_EQ(channel_.sent().size(), 2u) << c.size;
    } else {
      // Dropped, and nothing more this tick; the next tick goes on.
      EXPECT_EQ(channel_.sent().size(), 0u) << c.size;
      EXPECT_EQ(pacer_->queue_length(), 1u) << c.size;
      EXPECT_EQ(pacer_->queued_bytes(), 100) << c.size;
      Advance(20);
      EXPECT_EQ(channel_.sent().size(), 1u) << c.size;
    }
  }
}

TEST_F(UdpPacedSenderTest, RefreshesOnlyTheFirstReliableSendTime) {
  pacer_->SetConfig(WeakConfig(800, 600, 0));
  pacer_->AddPacket(MakePacket(
      100, {{10001, 0x1111}, {10003, 0x2222}, {10003, 0x3333}}));
  const uint64_t before = internal::GetNtpTime();
  pacer_->Start();
  const uint64_t after = internal::GetNtpTime();
  ASSERT_EQ(channel_.sent().size(), 1u);
  const uint8_t* data = channel_.sent()[0]->buffer.cdata();
  EXPECT_EQ(udt::LoadBE16(data + 31 + 4), 0x1111);
  const uint16_t stamped = udt::LoadBE16(data + 37 + 4);
  EXPECT_LE(static_cast<uint16_t>(stamped - static_cast<uint16_t>(before)),
            static_cast<uint16_t>(after - before));
  EXPECT_EQ(udt::LoadBE16(data + 43 + 4), 0x3333);
}

TEST_F(UdpPacedSenderTest, StopDiscardsTheQueueAndAllowsRateLimitsAgain) {
  PacedSender::PacingConfig config = WeakConfig(8, 600, 0);
  config.can_limit_rate = false;
  pacer_->SetConfig(config);
  pacer_->AddPacket(MakePacket(50000));
  pacer_->AddPacket(MakePacket(50000));
  pacer_->Start();
  EXPECT_EQ(pacer_->queue_length(), 1u);
  pacer_->Stop();
  EXPECT_EQ(pacer_->queue_length(), 0u);
  EXPECT_EQ(pacer_->queued_bytes(), 0);
  EXPECT_TRUE(pacer_->can_limit_rate());
  Advance(100);
  EXPECT_EQ(channel_.sent().size(), 1u);
}

TEST(PacedSenderTest, SendTimeRefreshStopsAtTheEndOfTheBlock) {
  struct Case {
    std::vector<test::Tlv> tlvs;
    std::optional<uint16_t> ext_length;
    bool refreshed;
  } const kCases[] = {
      {{{10003, 1}}, std::nullopt, true},
      {{{10001, 1}}, std::nullopt, false},
      {{{10005, 1}, {10003, 1}}, std::nullopt, true},
      // The block ends before the 10003 TLV.
      {{{10005, 1}, {10003, 1}}, 6, false},
      // A TLV running past the block ends the walk.
      {{{10005, 1}, {10003, 1}}, 10, false},
      {{}, std::nullopt, false},
  };
  for (const Case& c : kCases) {
    auto packet = MakePacket(64, c.tlvs, c.ext_length);
    EXPECT_EQ(PacedSender::UpdateSendTimestamp(&packet->buffer, 0x12345),
              c.refreshed);
    if (c.refreshed) {
      const uint8_t* data = packet->buffer.cdata();
      EXPECT_EQ(udt::LoadBE16(data + 31 + 6 * (c.tlvs.size() - 1) + 4),
                0x2345);
    }
  }
  // A block length past the buffer stops at the buffer's end.
  auto packet = MakePacket(40, {{10005, 1}}, 1000);
  EXPECT_FALSE(PacedSender::UpdateSendTimestamp(&packet->buffer, 1));
  mavel::CopyOnWriteBuffer tiny(10);
  EXPECT_FALSE(PacedSender::UpdateSendTimestamp(&tiny, 1));
}

}  // namespace
}  // namespace vexa
