#include "sdk/live/common/net/rtmp/rtmp_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "sdk/live/common/net/rtmp/abortable_tcp_socket.h"
#include "sdk/live/common/net/rtmp/sync_socket_factory.h"
#include "sdk/live/common/net/rtmp/test/rtmp_test_peer.h"

namespace mavel {
namespace live {
namespace {

using test::Chunk;
using test::LoopbackPeer;
using test::OnStatus;
using test::PlayStart;

TEST(RTMPChannelTest, MapsClientErrors) {
  struct Case {
    int32_t client;
    RTMPChannel::ErrorCode channel;
  } const kCases[] = {{-1, -6},  {-2, -7}, {-3, -5}, {-4, -9}, {-5, -10},
                      {-6, -11}, {-7, -8}, {0, -1},  {-99, -1}};
  for (const Case& c : kCases)
    EXPECT_EQ(c.channel, RTMPChannel::TransformErrorCode(c.client)) << c.client;
}

TEST(RTMPChannelTest, TakesUrlsShorterThan2048Characters) {
  RTMPChannel channel;
  RTMPChannel::Config config;
  EXPECT_EQ(RTMPChannel::kErrorUrlLength, channel.Connect(config));
  LoopbackPeer peer(PlayStart());
  config.url = peer.url() + std::string(2048 - peer.url().size(), 'a');
  EXPECT_EQ(RTMPChannel::kErrorUrlLength, channel.Connect(config));
  config.url.pop_back();
  EXPECT_EQ(0, channel.Connect(config));
  channel.Close();
}

TEST(RTMPChannelTest, StreamEofEndsReadingWithItsCode) {
  // nginx ends a stream with Stream EOF, then a stop status.
  LoopbackPeer peer(PlayStart() + Chunk(6, 9, "vvvv") +
                    Chunk(2, 4, std::string("\x00\x01\x00\x00\x00\x01", 6)) +
                    OnStatus("NetStream.Play.Stop"));
  RTMPChannel channel;
  RTMPChannel::Config config;
  config.url = peer.url();
  ASSERT_EQ(0, channel.Connect(config));
  EXPECT_EQ("127.0.0.1", channel.GetConnectStats().ip);
  RTMPChannel::ErrorCode err = 1;
  RTMPChannel::PacketPtr packet = channel.ReadNextPacket(&err);
  ASSERT_TRUE(packet);
  EXPECT_EQ(0, err);
  EXPECT_EQ(9, packet->m_packetType);
  // The stop status itself, then the end.
  packet = channel.ReadNextPacket(&err);
  ASSERT_TRUE(packet);
  EXPECT_EQ(20, packet->m_packetType);
  packet = channel.ReadNextPacket(&err);
  EXPECT_FALSE(packet);
  EXPECT_EQ(RTMPChannel::kErrorStreamEof, err);
  channel.Close();
}

// A real TCP socket that tells when a read is inside the socket and when
// it has come back out.
class WatchedSocket : public mavel::SyncSocket {
 public:
  struct Shared {
    std::atomic<int> reads_in{0};
    std::atomic<int> reads_out{0};
  };
  explicit WatchedSocket(Shared* shared) : s_(shared) {}

  void SetTimeout(int c, int r, int w) override { inner_.SetTimeout(c, r, w); }
  bool Connect(const char* host, unsigned short port) override {
    return inner_.Connect(host, port);
  }
  bool IsConnected() override { return inner_.IsConnected(); }
  void Close() override { inner_.Close(); }
  int Read(char* buffer, int size) override {
    ++s_->reads_in;
    const int rv = inner_.Read(buffer, size);
    ++s_->reads_out;
    return rv;
  }
  int Write(const char* data, int size) override {
    return inner_.Write(data, size);
  }
  void GetNetSpeedAndBytesInflight(int* s, int* b) override {
    inner_.GetNetSpeedAndBytesInflight(s, b);
  }
  int GetSocketDescriptor() override { return inner_.GetSocketDescriptor(); }
  void SetNoDelay(bool on) override { inner_.SetNoDelay(on); }
  void GetLastErrorInfo(unsigned long long& a,
                        unsigned int& b,
                        int& e) override {
    inner_.GetLastErrorInfo(a, b, e);
  }

 private:
  Shared* const s_;
  AbortableTcpSocket inner_;
};

TEST(RTMPChannelTest, CloseFromTheOwnerWaitsForABlockedRead) {
  // The peer falls silent after the play start: the read blocks until the
  // owner closes the channel from its own thread, and Close returns only
  // once that read has come back out of the session.
  LoopbackPeer peer(PlayStart());
  RTMPChannel channel;
  WatchedSocket::Shared watch;
  channel.SetSocketForTesting(std::make_unique<WatchedSocket>(&watch));
  RTMPChannel::Config config;
  config.url = peer.url();
  ASSERT_EQ(0, channel.Connect(config));
  ASSERT_EQ(watch.reads_in, watch.reads_out);
  const int before = watch.reads_in;
  RTMPChannel::ErrorCode err = 1;
  std::thread reader([&] { channel.ReadNextPacket(&err); });
  // The read is inside the socket (blocked: the peer says nothing more).
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (watch.reads_in == before &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  if (watch.reads_in == before) {
    channel.Close();
    reader.join();
    FAIL() << "the read never reached the socket";
  }
  EXPECT_EQ(before, watch.reads_out);
  const auto start = std::chrono::steady_clock::now();
  channel.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(watch.reads_in, watch.reads_out);
  reader.join();
  EXPECT_NE(0, err);
  EXPECT_FALSE(channel.IsRtmpVaild());
}

// Shutdown ends the channel for good: a connect after it fails at once,
// without a byte to the peer.
TEST(RTMPChannelTest, ConnectAfterShutdownFailsAtOnce) {
  LoopbackPeer peer(PlayStart());
  RTMPChannel channel;
  channel.Shutdown();
  RTMPChannel::Config config;
  config.url = peer.url();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(0, channel.Connect(config));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(500));
  channel.Close();
}

TEST(SyncSocketFactoryTest, OnlyTcpIsAvailable) {
  EXPECT_TRUE(SyncSocketFactory::CreateSyncSocket(SyncSocketFactory::kTcp));
  EXPECT_FALSE(SyncSocketFactory::CreateSyncSocket(SyncSocketFactory::kQuic));
  EXPECT_FALSE(SyncSocketFactory::CreateSyncSocket(SyncSocketFactory::kSrt));
  EXPECT_FALSE(SyncSocketFactory::CreateSyncSocket(7));
}

}  // namespace
}  // namespace live
}  // namespace mavel
