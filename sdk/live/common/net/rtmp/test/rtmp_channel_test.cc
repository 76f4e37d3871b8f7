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

namespace mavel {
namespace live {
namespace {

std::string Be24(uint32_t v) {
  return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

std::string Chunk(int csid, uint8_t type, const std::string& body) {
  return std::string(1, static_cast<char>(csid)) + Be24(0) +
         Be24(static_cast<uint32_t>(body.size())) +
         std::string(1, static_cast<char>(type)) + std::string(4, '\0') + body;
}

std::string OnStatus(const std::string& code) {
  std::string body = std::string("\x02\x00\x08", 3) + "onStatus" +
                     std::string(1, '\0') + std::string(8, '\0') + "\x05" +
                     "\x03" + std::string("\x00\x04", 2) + "code" + "\x02" +
                     std::string(1, '\0') +
                     std::string(1, static_cast<char>(code.size())) + code +
                     std::string("\x00\x00\x09", 3);
  return Chunk(5, 20, body);
}

std::string PlayStart() {
  return OnStatus("NetStream.Play.Start");
}

// A loopback RTMP peer: handshake, then `script`, then it reads until the
// client goes away.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string script) : script_(std::move(script)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, 1);
    socklen_t len = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackPeer() {
    thread_.join();
    close(listen_fd_);
  }
  std::string url() const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/s";
  }

 private:
  bool ReadN(int fd, size_t n) {
    char buf[4096];
    while (n > 0) {
      ssize_t got = recv(fd, buf, n < sizeof(buf) ? n : sizeof(buf), 0);
      if (got <= 0)
        return false;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0)
      return;
    if (ReadN(fd, 1537)) {
      std::string s(1 + 1536 * 2, '\0');
      s[0] = 3;
      send(fd, s.data(), s.size(), MSG_NOSIGNAL);
      if (ReadN(fd, 1536))
        send(fd, script_.data(), script_.size(), MSG_NOSIGNAL);
      char buf[4096];
      while (recv(fd, buf, sizeof(buf), 0) > 0) {
      }
    }
    close(fd);
  }

  std::string script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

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
