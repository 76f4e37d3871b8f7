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

TEST(RTMPChannelTest, CloseFromTheOwnerWaitsForABlockedRead) {
  // The peer falls silent after the play start: the read blocks until the
  // owner closes the channel from its own thread.
  LoopbackPeer peer(PlayStart());
  RTMPChannel channel;
  RTMPChannel::Config config;
  config.url = peer.url();
  ASSERT_EQ(0, channel.Connect(config));
  std::atomic<bool> reading{false};
  RTMPChannel::ErrorCode err = 1;
  std::thread reader([&] {
    reading = true;
    channel.ReadNextPacket(&err);
  });
  while (!reading)
    std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  channel.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  reader.join();
  EXPECT_NE(0, err);
  EXPECT_FALSE(channel.IsRtmpVaild());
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
