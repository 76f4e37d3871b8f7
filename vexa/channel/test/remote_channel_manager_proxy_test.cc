/*
 * Tests the proxy through which other threads call a channel manager that lives on the network
 * thread. The test thread plays the network thread: its runner holds posted calls until a test
 * runs them, so a test can look at the state before and after. A packet delivered on the network
 * thread reaches the manager directly, while one from another thread waits in the queue behind
 * earlier calls. Further tests cover a manager destroyed before its proxy, statistics replies, the
 * ARQ timer and the first played frame.
 */
#include "vexa/channel/remote_channel_manager_proxy.h"

#include <stdint.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_audio_channel.h"
#include "vexa/channel/remote_channel_base.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/channel/test/fake_audio_jitter_buffer.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

// Keeps the key path events and the user ids of first played frames; the other callbacks are
// ignored.
class PointsClient : public RemoteChannelManager::Client {
 public:
  void OnChannelAdded(scoped_refptr<RemoteChannel>) override {}
  void OnChannelRemoved(scoped_refptr<RemoteChannel>, RemoveReason) override {}
  void OnRecvFirstRemoteAudioFrame(uint64_t) override {}
  void OnPlayFirstRemoteAudioFrame(const std::string& user_id) override {
    played.push_back(user_id);
  }
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    points.push_back(point.event);
  }
  void OnVideoReferenceStrategy(uint64_t, StreamType, uint32_t) override {}
  void OnChannelAvailable(const std::string&, StreamType, bool) override {}
  void OnVideoChannelSwitched(scoped_refptr<RemoteChannel>) override {}
  void OnStreamOutputStatusChanged(const StreamOutputStatus&) override {}
  void OnJitterBufferStatusChanged(const StreamOutputStatus&) override {}

  std::vector<uint32_t> points;
  std::vector<std::string> played;
};

// A video channel that counts the packets it is handed and does no work of
// its own: unlike the engine's, which hands them to a worker thread that
// posts back to the network thread whenever it gets there, so a count of
// pending tasks sees only the proxy's.
class CountingChannel : public RemoteChannelBase {
 public:
  CountingChannel(RemoteChannelManager* manager,
                  const internal::InnerChannelId& id,
                  const mav_base::TickClock* clock)
      : RemoteChannelBase(manager, id, nullptr, clock) {}

  void DeliverVideoPacket(mavel::CopyOnWriteBuffer,
                          mav_base::TimeTicks,
                          const PacketInfo&,
                          const PacketExtInfo&) override {
    ++packets;
  }

  int packets = 0;

 private:
  ~CountingChannel() override = default;
};

// The test thread is the network thread: the manager's runner runs there
// on virtual time. Calls from "other threads" come from a std::thread.
class RemoteChannelManagerProxyTest : public testing::Test {
 protected:
  RemoteChannelManagerProxyTest() {
    manager_ = std::make_unique<RemoteChannelManager>(
        &client_, nullptr, nullptr, runner_->clock());
    proxy_ =
        std::make_unique<RemoteChannelManagerProxy>(manager_.get(), runner_);
    manager_->SetConnectionInfo(server_, 77, 7);
    manager_->Start();
  }
  ~RemoteChannelManagerProxyTest() override {
    // The manager goes first; tasks still queued after that are dropped without being run.
    manager_.reset();
    runner_->ClearPendingTasks();
  }

  // The packet keeps the helper's default stream type, which is audio, so a new tinyid makes the
  // manager create an audio channel.
  mavel::CopyOnWriteBuffer Packet(uint64_t tinyid) {
    mav_testing::UdtMediaPacket p;
    p.tinyid = tinyid;
    return p.Buffer();
  }

  template <typename F>
  static void OnOtherThread(F f) {
    // The join makes the call synchronous: when it returns, the posts are queued and the test may
    // read shared state without a lock.
    std::thread t(f);
    t.join();
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Makes runner_ the current task runner of the test thread, which a thread started by
  // OnOtherThread does not have.
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  const mav_net::IPEndPoint server_{mav_net::IPAddress(127, 0, 0, 9), 8000};
  PointsClient client_;
  // Declared after runner_ and client_, whose addresses and clock it is given, so it is destroyed
  // before them.
  std::unique_ptr<RemoteChannelManager> manager_;
  std::unique_ptr<RemoteChannelManagerProxy> proxy_;
};

TEST_F(RemoteChannelManagerProxyTest, PacketOnTheNetworkThreadRunsAtOnce) {
  mav_testing::UdtMediaPacket video;
  video.stream_type = kStreamTypeBigVideo;
  auto channel = mav_base::MakeRefCounted<CountingChannel>(
      manager_.get(), internal::InnerChannelId(video.tinyid, video.stream_type),
      runner_->clock());
  // Registered under the packet's own tinyid and stream type, so the packet finds this channel.
  manager_->AddChannelForTesting(channel);
  proxy_->Stop();  // queued
  // Taken after the stop is posted, so the comparison below would show even one extra task.
  const size_t queued = runner_->NumPendingTasks();
  proxy_->DeliverPacket(video.Buffer(), server_, runner_->NowTicks());
  // Ahead of the queued stop, and without a task of its own.
  EXPECT_EQ(1, channel->packets);
  EXPECT_EQ(queued, runner_->NumPendingTasks());
  runner_->RunUntilIdle();
  EXPECT_EQ(1, channel->packets);
  EXPECT_TRUE(manager_->ChannelsForTesting().empty());
}

TEST_F(RemoteChannelManagerProxyTest, PacketFromAnotherThreadQueuesBehind) {
  proxy_->Stop();
  const size_t queued = runner_->NumPendingTasks();
  OnOtherThread([&] {
    proxy_->DeliverPacket(Packet(5), server_, mav_base::TimeTicks());
  });
  // A packet handled at once would have been seen by the manager before the stop; instead it adds
  // one task behind it.
  EXPECT_TRUE(manager_->ChannelsForTesting().empty());
  EXPECT_EQ(queued + 1, runner_->NumPendingTasks());
  runner_->RunUntilIdle();
  // It ran after the stop, which refuses it.
  EXPECT_TRUE(manager_->ChannelsForTesting().empty());
}

TEST_F(RemoteChannelManagerProxyTest, CallsKeepTheirOrder) {
  // Goes past the proxy to give the stop a channel to remove.
  manager_->ReceivePacket(Packet(5), server_, runner_->NowTicks());
  ASSERT_EQ(1u, manager_->ChannelsForTesting().size());
  OnOtherThread([&] {
    proxy_->Stop();
    proxy_->ResetState();
  });
  runner_->RunUntilIdle();
  // The stop removed the channel before the reset could raise its point.
  EXPECT_TRUE(client_.points.empty());
  EXPECT_EQ(3u, manager_->state_for_testing());
  EXPECT_EQ((std::vector<std::string>{"Stop()", "ResetState()"}),
            proxy_->calls());
}

TEST_F(RemoteChannelManagerProxyTest, NothingReachesAManagerThatIsGone) {
  manager_->Stop();
  manager_.reset();
  const size_t queued = runner_->NumPendingTasks();
  // This is the network thread, where a delivery is normally direct, so the proxy has to notice by
  // itself that the manager is gone; it neither calls it nor posts a task.
  proxy_->DeliverPacket(Packet(5), server_, runner_->NowTicks());
  EXPECT_EQ(queued, runner_->NumPendingTasks());

  // Holds one inner vector per reply, which tells a reply with no channels from no reply at all. A
  // caller asking for statistics gets its callback even without a manager.
  std::vector<std::vector<RemoteChannelStats>> replies;
  proxy_->GetStats(mav_base::BindOnce(
                       [](std::vector<std::vector<RemoteChannelStats>>* out,
                          std::vector<RemoteChannelStats> stats) {
                         out->push_back(std::move(stats));
                       },
                       &replies),
                   true);
  proxy_->Start();
  runner_->RunUntilIdle();
  ASSERT_EQ(1u, replies.size());
  EXPECT_TRUE(replies[0].empty());
}

TEST_F(RemoteChannelManagerProxyTest, GetStatsRepliesWithEveryChannel) {
  manager_->ReceivePacket(Packet(5), server_, runner_->NowTicks());
  manager_->ReceivePacket(Packet(6), server_, runner_->NowTicks());
  std::vector<RemoteChannelStats> reply;
  bool replied = false;
  // The callback writes to locals through pointers, so the queue must be run before the test
  // returns. The reply comes later even though the call is made on the network thread.
  proxy_->GetStats(mav_base::BindOnce(
                       [](bool* replied, std::vector<RemoteChannelStats>* out,
                          std::vector<RemoteChannelStats> stats) {
                         *replied = true;
                         *out = std::move(stats);
                       },
                       &replied, &reply),
                   false);
  EXPECT_FALSE(replied);
  runner_->RunUntilIdle();
  EXPECT_TRUE(replied);
  EXPECT_EQ(2u, reply.size());
}

// Posted from another thread, started once however often asked: the tick
// keeps the period of the first start.
TEST_F(RemoteChannelManagerProxyTest, ArqTimerStartsOnce) {
  manager_->ReceivePacket(Packet(5), server_, runner_->NowTicks());
  // The cast holds because tinyid 5 arrived as an audio packet.
  auto audio =
      static_cast<RemoteAudioChannel*>(manager_->ChannelsForTesting()[0].get());
  auto fake = std::make_shared<FakeAudioJitterBuffer>();
  audio->SetJitterBufferForTesting(fake);
  fake->need_arq_answer = true;

  OnOtherThread([&] { proxy_->EnsureArqProcessTimerStart(); });
  EXPECT_FALSE(manager_->IsArqProcessTimerStart());
  runner_->RunUntilIdle();
  EXPECT_TRUE(manager_->IsArqProcessTimerStart());
  // The tick period is 10 ms, counted from the start at 0. Asking again at 5 ms must not restart
  // it: the first tick still comes at 10, not at 15, and the ticks at 20 and 30 then bring the
  // count to 3.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(5));
  OnOtherThread([&] { proxy_->EnsureArqProcessTimerStart(); });
  proxy_->EnsureArqProcessTimerStart();
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(5));
  EXPECT_EQ(1, fake->need_arq);
  EXPECT_EQ(1, fake->process_arq);
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  EXPECT_EQ(3, fake->process_arq);

  // Without work the timer stops after more than 5 s.
  fake->need_arq_answer = false;
  // 5030 ms is 503 ticks, so the idle time passes 5000 ms and does not merely reach it.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(5030));
  EXPECT_FALSE(manager_->IsArqProcessTimerStart());
}

// The first played frame is told to the client on the network thread.
TEST_F(RemoteChannelManagerProxyTest, FirstPlayedFrameHopsToTheNetworkThread) {
  manager_->ReceivePacket(Packet(5), server_, runner_->NowTicks());
  auto audio =
      static_cast<RemoteAudioChannel*>(manager_->ChannelsForTesting()[0].get());
  auto fake = std::make_shared<FakeAudioJitterBuffer>();
  // The fake answers with 960, as if it had a frame to give, so the pull below counts as the first
  // played frame.
  fake->frame_result = 960;
  audio->SetJitterBufferForTesting(fake);
  OnOtherThread([&] {
    mavel::audio::AudioPacket frame;
    audio->GetAudioFrame(&frame);
  });
  EXPECT_TRUE(client_.played.empty());
  runner_->RunUntilIdle();
  EXPECT_EQ(1u, client_.played.size());
}

}  // namespace
}  // namespace vexa
