/*
 * Exercises LocalAudioTcpQueue on a mock clock, with a delegate that plays the transport. Packets
 * are pushed into the queue, and a pass every 20 ms releases them while the transport reports less
 * than 500 bytes waiting. The delegate adds each released packet to that figure, so a pass ends by
 * itself. A pass also marks the queue full above 16000 bytes, and the mark stays until
 * AdmitInputFrame finds the queue short enough or Restart clears it. Several tests call
 * ProcessWhenTcp directly to run a pass without waiting for the timer.
 */
#include "vexa/channel/local_audio_tcp_queue.h"

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace local_audio_tcp_queue_test {
namespace {

using mav_base::TimeDelta;

// The channel's side: the transport's send cache grows by what it is given
// and a test drains it.
class RecordingChannel : public LocalAudioTcpQueue::Delegate {
 public:
  std::string ToString() const override { return "[local-vexa] Audio"; }
  std::optional<uint64_t> GetTransportSendCacheSize() override {
    // Lets a test see that a pass ran even when it released nothing.
    ++cache_queries;
    return transport_cache;
  }
  void SendPacket(std::unique_ptr<udt::UdtPacket> packet) override {
    sent.push_back(packet->sequence);
    if (transport_cache)
      *transport_cache += packet->buffer.size();
  }

  // An empty value plays a transport that gives no answer, and SendPacket then leaves it empty.
  std::optional<uint64_t> transport_cache = 0;
  int cache_queries = 0;
  std::vector<uint32_t> sent;
};

std::unique_ptr<udt::UdtPacket> Packet(uint32_t sequence, size_t size) {
  auto packet = std::make_unique<udt::UdtPacket>();
  packet->stream_type = 1;
  packet->sequence = sequence;
  packet->buffer = mavel::CopyOnWriteBuffer(size);
  return packet;
}

class LocalAudioTcpQueueTest : public testing::Test {
 protected:
  // A running timer leaves its next pass pending in the runner. It is dropped here, while queue_
  // and channel_ still exist.
  void TearDown() override { runner_->ClearPendingTasks(); }

  // Queues `bytes` in packets of at most 1000 bytes.
  void Fill(uint64_t bytes) {
    // Numbering starts at 1 on each call. 16001 bytes become sixteen packets of 1000 and one of 1.
    uint32_t sequence = 1;
    while (bytes) {
      const uint64_t size = bytes < 1000 ? bytes : 1000;
      queue_.Push(Packet(sequence++, size));
      bytes -= size;
    }
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingChannel channel_;
  // Declared after the channel and the runner, because it takes the address of one and the clock
  // of the other.
  LocalAudioTcpQueue queue_{&channel_, runner_->clock()};
};

TEST_F(LocalAudioTcpQueueTest, ReleasesEvery20MsWhileTheSendCacheIsSmall) {
  queue_.Restart(/*tcp=*/true, runner_);
  ASSERT_TRUE(queue_.timer_running());
  for (uint32_t i = 1; i <= 4; ++i)
    queue_.Push(Packet(i, 200));
  EXPECT_EQ(800u, queue_.bytes());

  // 500 bytes waiting in the transport: nothing leaves.
  channel_.transport_cache = 500;
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(19));
  EXPECT_EQ(0, channel_.cache_queries) << "the first pass is due at 20 ms";
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(1, channel_.cache_queries);
  EXPECT_TRUE(channel_.sent.empty());

  // 499: packets leave one by one until the cache passes 499 (499 + 200).
  channel_.transport_cache = 99;
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), channel_.sent)
      << "99, 299, 499 let one more go each";
  EXPECT_EQ(200u, queue_.bytes());

  // No answer from the transport: nothing leaves.
  channel_.transport_cache.reset();
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  EXPECT_EQ(3u, channel_.sent.size());

  channel_.transport_cache = 0;
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  // Packet 4 outlived the full cache and the unanswered pass: what a pass does not send stays
  // queued in its place.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), channel_.sent);
  EXPECT_EQ(0u, queue_.bytes());
}

TEST_F(LocalAudioTcpQueueTest, MarksFullAbove16000BytesAfterAPass) {
  struct Case {
    uint64_t queued;
    bool full;
  };
  const Case kCases[] = {{16000, false}, {16001, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.queued);
    // Clears the bytes and the mark that the case before left behind.
    queue_.Restart(true, runner_);
    Fill(c.queued);
    EXPECT_FALSE(queue_.cache_full()) << "only a pass marks it";
    // At 500 the transport takes nothing, so the pass judges the queue at exactly the size that
    // was filled in.
    channel_.transport_cache = 500;
    queue_.ProcessWhenTcp();
    EXPECT_EQ(c.full, queue_.cache_full());
  }
}

TEST_F(LocalAudioTcpQueueTest, DropsInputWhileFullAbove8249Bytes) {
  struct Case {
    uint64_t left;  // bytes still queued when the frame comes
    bool admitted;
    bool full_after;
  };
  // The mark is lifted strictly below 8250 bytes, well under the 16000 that set it, so a queue
  // near the upper limit does not switch back and forth.
  const Case kCases[] = {{8250, false, true}, {8249, true, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.left);
    queue_.Restart(true, runner_);
    // 16001 bytes mark the queue full; releasing the head leaves `left`.
    queue_.Push(Packet(1, 16001 - c.left));
    queue_.Push(Packet(2, c.left));
    channel_.transport_cache = 500;
    queue_.ProcessWhenTcp();
    ASSERT_TRUE(queue_.cache_full());
    // 499 lets exactly one packet go. With 8250 to be left, the head has 7751 bytes and lifts the
    // cache to 8250, which ends the pass.
    channel_.transport_cache = 499;
    queue_.ProcessWhenTcp();
    ASSERT_EQ(c.left, queue_.bytes());
    ASSERT_TRUE(queue_.cache_full()) << "a pass never clears the mark";

    EXPECT_EQ(c.admitted, queue_.AdmitInputFrame());
    EXPECT_EQ(c.full_after, queue_.cache_full());
    EXPECT_EQ(c.admitted, queue_.AdmitInputFrame()) << "the next frame alike";
  }

  // Once cleared, frames go on however long the queue grows until a pass
  // finds it above 16000 bytes again.
  queue_.Push(Packet(3, 9000));
  // The last case left 8249 bytes, so the queue now holds 17249. That is above 16000, but no pass
  // has run since to mark it.
  EXPECT_TRUE(queue_.AdmitInputFrame());
}

TEST_F(LocalAudioTcpQueueTest, RestartClearsAndKeepsATimerOnlyOnTcp) {
  queue_.Restart(true, runner_);
  Fill(17000);
  channel_.transport_cache = 500;
  queue_.ProcessWhenTcp();
  ASSERT_TRUE(queue_.cache_full());

  queue_.Restart(false, runner_);
  EXPECT_FALSE(queue_.timer_running());
  EXPECT_EQ(0u, queue_.size());
  EXPECT_EQ(0u, queue_.bytes());
  EXPECT_FALSE(queue_.cache_full());

  queue_.Restart(true, runner_);
  EXPECT_TRUE(queue_.timer_running());
  queue_.Push(Packet(9, 100));
  // Unlike Restart, stopping the timer keeps the queued packets.
  queue_.StopTimer();
  EXPECT_FALSE(queue_.timer_running());
  // An empty transport cache would let the packet go at once, so only the stopped timer can keep
  // it back during the next 100 ms.
  channel_.transport_cache = 0;
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  EXPECT_TRUE(channel_.sent.empty()) << "no pass after the timer stopped";
  EXPECT_EQ(1u, queue_.size());
}

}  // namespace
}  // namespace local_audio_tcp_queue_test
}  // namespace vexa
