#include "vexa/transport/transport_channel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "net/base/ip_address.h"
#include "net/socket/test/socket_test_util.h"
#include "testing/mock_time_task_runner.h"
#include "testing/peer_process.h"
#include "base/files/test/temp_tree.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {
namespace transport_channel_test {
namespace {

using mav_net::IPAddress;
using mav_net::IPEndPoint;

std::string Bytes(const mavel::CopyOnWriteBuffer& b) {
  return std::string(b.cdata<char>(), b.size());
}

mavel::CopyOnWriteBuffer Packet(std::vector<uint8_t> bytes) {
  return mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
}

// Called on the network thread, read on the test thread.
class RecordingDelegate : public TransportChannel::Delegate {
 public:
  void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                              const IPEndPoint& from,
                              mav_base::TimeTicks) override {
    mav_base::AutoLock lock(lock_);
    signals_.push_back(Bytes(buffer));
    senders_.push_back(from);
  }
  void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                             const IPEndPoint& from,
                             mav_base::TimeTicks) override {
    mav_base::AutoLock lock(lock_);
    media_.push_back(Bytes(buffer));
    senders_.push_back(from);
  }
  void OnChannelError(uint32_t id, TransportProtocol protocol) override {
    mav_base::AutoLock lock(lock_);
    errors_.push_back({id, protocol});
  }

  std::vector<std::string> signals() {
    mav_base::AutoLock lock(lock_);
    return signals_;
  }
  std::vector<std::string> media() {
    mav_base::AutoLock lock(lock_);
    return media_;
  }
  std::vector<std::pair<uint32_t, TransportProtocol>> errors() {
    mav_base::AutoLock lock(lock_);
    return errors_;
  }

 private:
  mav_base::Lock lock_;
  std::vector<std::string> signals_;
  std::vector<std::string> media_;
  std::vector<IPEndPoint> senders_;
  std::vector<std::pair<uint32_t, TransportProtocol>> errors_;
};

class RecordingTransport : public Engine::TransportDelegate {
 public:
  struct Sent {
    std::string bytes;
    IPEndPoint destination;
    Protocol protocol;
  };
  void SendPacket(const void* data,
                  int length,
                  const IPEndPoint& destination,
                  Protocol protocol) override {
    sent.push_back({std::string(static_cast<const char*>(data),
                                static_cast<size_t>(length)),
                    destination, protocol});
  }
  std::vector<Sent> sent;
};

IPEndPoint Loopback(uint16_t port, uint8_t last = 1) {
  return IPEndPoint(IPAddress(127, 0, 0, last), port);
}

class TransportChannelTest : public testing::Test {
 protected:
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingDelegate delegate_;
  RecordingTransport external_;
};

TEST_F(TransportChannelTest, ExternalTransportTakesEveryPacketInPostingOrder) {
  TransportChannel channel(&delegate_, &external_, runner_, nullptr,
                           runner_->clock());
  channel.Init();
  EXPECT_EQ(0u, runner_->NumPendingTasks()) << "no socket is made";

  const uint32_t first =
      channel.CreateChannel(Loopback(4000), kTransportProtocolUdp, nullptr);
  const uint32_t second =
      channel.CreateChannel(Loopback(4001), kTransportProtocolTcp, nullptr);
  EXPECT_EQ(first + 1, second);
  channel.SendPacket(first, kPacketTypeSignal, Packet({0x7B, 1, 0x7D}));
  channel.SendPacket(second, kPacketTypeUdtV3, Packet({0x07, 2, 0x08}));
  EXPECT_TRUE(external_.sent.empty()) << "sends run on the network thread";
  runner_->RunUntilIdle();

  ASSERT_EQ(2u, external_.sent.size());
  EXPECT_EQ(std::string("\x7B\x01\x7D"), external_.sent[0].bytes);
  EXPECT_EQ(Loopback(4000), external_.sent[0].destination);
  EXPECT_EQ(std::string("\x07\x02\x08"), external_.sent[1].bytes);
  EXPECT_EQ(Loopback(4001), external_.sent[1].destination);
  for (const auto& s : external_.sent)
    EXPECT_EQ(Engine::TransportDelegate::kProtocolUdt, s.protocol);

  channel.DestroyChannel(first);
  channel.SendPacket(first, kPacketTypeSignal, Packet({0x7B, 3, 0x7D}));
  runner_->RunUntilIdle();
  EXPECT_EQ(2u, external_.sent.size()) << "a destroyed id sends nothing";

  const TransportChannel::TrafficStats stats = channel.GetStats();
  EXPECT_EQ(0u, stats.sent_bytes);
  EXPECT_EQ(0u, stats.sent_packets);
  EXPECT_EQ(0u, stats.send_rate);
  EXPECT_FALSE(channel.GetSendCacheSize(second).has_value());
  channel.Close();
  runner_->RunUntilIdle();
}

TEST_F(TransportChannelTest, ReceivedDatagramsAreCountedThenSortedByKind) {
  TransportChannel channel(&delegate_, nullptr, runner_, nullptr,
                           runner_->clock());
  struct Case {
    std::vector<uint8_t> bytes;
    int signals;
    int media;
  };
  const Case kCases[] = {
      {{0x7B, 0, 0, 0x7D}, 1, 0},
      {{0x02, 0, 0, 0x03}, 0, 1},
      {{0x07, 0, 0, 0x08}, 0, 1},
      {{0x01, 0, 0, 0x01}, 0, 0},
      {{0x28, 0, 0, 0x7D}, 0, 0},
  };
  uint64_t bytes = 0;
  uint64_t media_bytes = 0;
  size_t signals = 0;
  size_t media = 0;
  for (const Case& c : kCases) {
    channel.OnPacketReceived(Packet(c.bytes), Loopback(5000),
                             runner_->NowTicks());
    bytes += c.bytes.size();
    signals += c.signals;
    media += c.media;
    media_bytes += c.media * c.bytes.size();
    EXPECT_EQ(signals, delegate_.signals().size());
    EXPECT_EQ(media, delegate_.media().size());
  }
  const TransportChannel::TrafficStats stats = channel.GetStats();
  EXPECT_EQ(bytes, stats.recv_bytes);
  EXPECT_EQ(5u, stats.recv_packets);
  EXPECT_EQ(media_bytes, stats.media_recv_bytes);
  EXPECT_EQ(2u, stats.media_recv_packets);
}

TEST_F(TransportChannelTest, ReceiveRateCountsTwentyEightHeaderBytes) {
  TransportChannel channel(&delegate_, nullptr, runner_, nullptr,
                           runner_->clock());
  // Ten 72-byte datagrams in one second: 1,000 bytes on the wire.
  std::vector<uint8_t> datagram(72, 0);
  datagram.front() = 0x01;
  datagram.back() = 0x01;
  for (int i = 0; i < 10; ++i) {
    channel.OnPacketReceived(Packet(datagram), Loopback(5000),
                             runner_->NowTicks());
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(
        i == 9 ? 99 : 100));
  }
  EXPECT_EQ(8000u, channel.GetStats().recv_rate);
  EXPECT_EQ(720u, channel.GetStats().recv_bytes);
}

TEST_F(TransportChannelTest, OnlyTcpErrorsReachTheDelegate) {
  TransportChannel channel(&delegate_, nullptr, runner_, nullptr,
                           runner_->clock());
  channel.OnChannelError(3, kTransportProtocolUdp);
  EXPECT_TRUE(delegate_.errors().empty());
  channel.OnChannelError(4, kTransportProtocolTcp);
  ASSERT_EQ(1u, delegate_.errors().size());
  EXPECT_EQ(4u, delegate_.errors()[0].first);
  EXPECT_EQ(kTransportProtocolTcp, delegate_.errors()[0].second);
}

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done())
      return true;
    usleep(10000);
  }
  return done();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::vector<uint8_t> Media(uint8_t fill, int length) {
  std::vector<uint8_t> p(static_cast<size_t>(length), fill);
  p[0] = 0x07;
  p[1] = static_cast<uint8_t>(length >> 8);
  p[2] = static_cast<uint8_t>(length);
  p.back() = 0x08;
  return p;
}

std::vector<uint8_t> Signal(uint8_t stx, uint32_t head, uint32_t body) {
  std::vector<uint8_t> p = {stx};
  for (uint32_t v : {head, body}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      p.push_back(static_cast<uint8_t>(v >> shift));
  }
  p.resize(10 + head + body, 0x55);
  p.back() = 0x7D;
  return p;
}

// Whether the echo peer on `port` answers a probe within 5 s.
bool WaitForUdpEcho(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return false;
  timeval timeout = {0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    sendto(fd, "?", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    char reply[8];
    answered = recv(fd, reply, sizeof(reply), 0) == 1;
  }
  close(fd);
  return answered;
}

// The transport on a real network thread against python3 peers on
// loopback.
class TransportChannelPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!mav_testing::ProgramExists("python3"))
      GTEST_SKIP() << "python3 not installed";
    channel_ = std::make_unique<TransportChannel>(
        &delegate_, nullptr, io_.thread().task_runner(), nullptr);
  }
  void TearDown() override {
    if (channel_) {
      channel_->Close();
      io_.Run([] {});
      channel_.reset();
    }
  }

  IPEndPoint StartPeer(const char* mode, mav_testing::PeerProcess* peer) {
    const int type = std::string(mode) == "tcp" ? SOCK_STREAM : SOCK_DGRAM;
    const int port = mav_testing::PickFreePort(type, "127.0.0.1");
    EXPECT_TRUE(peer->Start({"python3",
                             std::string(VEXA_TRANSPORT_TEST_DATA_DIR) +
                                 "/stream_peer.py",
                             mode, "127.0.0.1", std::to_string(port)},
                            tree_.root().value() + "/peer.log"));
    if (type == SOCK_STREAM)
      EXPECT_TRUE(mav_testing::WaitForTcpPort("127.0.0.1", port, 5000));
    else
      EXPECT_TRUE(WaitForUdpEcho(port));
    return Loopback(static_cast<uint16_t>(port));
  }

  // Plays `script` (lines "write HEX", "pause MS", "close") from a TCP
  // peer to a new TCP connection; its id.
  uint32_t PlayTcp(const std::string& script) {
    const IPEndPoint server = StartPeer("tcp", &peer_);
    const uint32_t id =
        channel_->CreateChannel(server, kTransportProtocolTcp, nullptr);
    const std::string text = script + "go\n";
    channel_->SendPacket(
        id, kPacketTypeUnknown,
        mavel::CopyOnWriteBuffer(text.data(), text.size()));
    return id;
  }

  mav_base::test::TempTree tree_;
  mav_net::test::IOThread io_;
  RecordingDelegate delegate_;
  std::unique_ptr<TransportChannel> channel_;
  mav_testing::PeerProcess peer_;
};

TEST_F(TransportChannelPeerTest, TcpStreamIsCutIntoPackets) {
  const std::vector<uint8_t> media40 = Media(0x11, 40);
  const std::vector<uint8_t> head(media40.begin(), media40.begin() + 20);
  const std::vector<uint8_t> tail(media40.begin() + 20, media40.end());
  std::vector<uint8_t> two_signals = Signal(0x7B, 3, 4);
  const std::vector<uint8_t> second = Signal(0x7B, 1, 0);
  two_signals.insert(two_signals.end(), second.begin(), second.end());
  const std::vector<uint8_t> dropped = Signal(0x28, 2, 2);
  const std::vector<uint8_t> media1500 = Media(0x22, 1500);
  const std::vector<uint8_t> big_signal = Signal(0x7B, 100, 65000);
  const uint32_t id = PlayTcp("write " + Hex(head) + "\npause 50\nwrite " + Hex(tail) +
          "\nwrite " + Hex(two_signals) + "\nwrite " + Hex(dropped) +
          "\nwrite " + Hex(media1500) + "\nwrite " + Hex(big_signal) + "\n");
  ASSERT_TRUE(WaitFor([&] { return delegate_.signals().size() == 3; }));
  ASSERT_TRUE(WaitFor([&] { return delegate_.media().size() == 2; }));
  const auto media = delegate_.media();
  EXPECT_EQ(std::string(media40.begin(), media40.end()), media[0]);
  EXPECT_EQ(std::string(media1500.begin(), media1500.end()), media[1]);
  const auto signals = delegate_.signals();
  EXPECT_EQ(std::string(two_signals.begin(),
                        two_signals.end() - static_cast<long>(second.size())),
            signals[0]);
  EXPECT_EQ(std::string(second.begin(), second.end()), signals[1]);
  EXPECT_EQ(big_signal.size(), signals[2].size());
  EXPECT_TRUE(delegate_.errors().empty());
  const auto stats = channel_->GetStats();
  EXPECT_EQ(6u, stats.recv_packets) << "the 0x28 frame is counted";
  EXPECT_EQ(std::optional<uint64_t>(0), channel_->GetSendCacheSize(id))
      << "the script is written";
  EXPECT_FALSE(channel_->GetSendCacheSize(id + 100).has_value());
  EXPECT_EQ(2u, stats.media_recv_packets);
}

// The first broken frame is reported once and ends the reading: neither the
// packets nor the garbage that follow it reach the delegate.
TEST_F(TransportChannelPeerTest, BrokenTcpFramingReportsTheConnectionOnce) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case kCases[] = {
      {"media 1501", Media(0x33, 1501)},
      {"media length 0", {0x02, 0x00, 0x00, 0x03}},
      {"media shorter than its header", {0x07, 0x00, 0x02, 0x08}},
      {"unknown first byte", {0x01, 0x00, 0x00, 0x01}},
      {"signal of 64 KiB", Signal(0x7B, 10, 65526)},
  };
  const std::string after = "pause 30\nwrite " + Hex(Signal(0x7B, 1, 1)) +
                            "\npause 30\nwrite " +
                            Hex(std::vector<uint8_t>(3000, 0x01)) + "\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingDelegate delegate;
    channel_ = std::make_unique<TransportChannel>(
        &delegate, nullptr, io_.thread().task_runner(), nullptr);
    const IPEndPoint server = StartPeer("tcp", &peer_);
    const uint32_t id =
        channel_->CreateChannel(server, kTransportProtocolTcp, nullptr);
    const std::string text =
        "write " + Hex(c.bytes) + "\n" + after + "go\n";
    channel_->SendPacket(id, kPacketTypeUnknown,
                         mavel::CopyOnWriteBuffer(text.data(), text.size()));
    ASSERT_TRUE(WaitFor([&] { return !delegate.errors().empty(); }));
    // The peer's later writes land within its 90 ms script.
    usleep(200000);
    io_.Run([] {});
    ASSERT_EQ(1u, delegate.errors().size());
    EXPECT_EQ(id, delegate.errors()[0].first);
    EXPECT_EQ(kTransportProtocolTcp, delegate.errors()[0].second);
    EXPECT_TRUE(delegate.media().empty());
    EXPECT_TRUE(delegate.signals().empty());
    EXPECT_EQ(0u, channel_->GetStats().recv_packets);
    channel_->Close();
    io_.Run([] {});
    channel_.reset();
    peer_.Stop();
  }
}

TEST_F(TransportChannelPeerTest, UdpEchoCountsAndRenewsTheSocketAfterAnError) {
  mav_testing::PeerProcess echo;
  const IPEndPoint server = StartPeer("udp", &echo);
  channel_->Init();
  const uint32_t id =
      channel_->CreateChannel(server, kTransportProtocolUdp, nullptr);
  const mavel::CopyOnWriteBuffer media = Packet(Media(0x44, 72));
  channel_->SendPacket(id, kPacketTypeUdtV3, media);
  const bool echoed =
      WaitFor([&] { return delegate_.media().size() == 1; });
  IPEndPoint local;
  io_.Run([&] { local = channel_->udp_local_address_for_testing(); });
  ASSERT_TRUE(echoed) << local.ToString() << " sent "
                      << channel_->GetStats().sent_bytes << " recv "
                      << channel_->GetStats().recv_bytes;
  EXPECT_EQ(Bytes(media), delegate_.media()[0]);
  auto stats = channel_->GetStats();
  EXPECT_EQ(72u, stats.sent_bytes);
  EXPECT_EQ(1u, stats.media_sent_packets);
  EXPECT_EQ(72u, stats.media_recv_bytes);
  EXPECT_FALSE(channel_->GetSendCacheSize(id).has_value()) << "UDP";

  IPEndPoint before;
  io_.Run([&] {
    before = channel_->udp_local_address_for_testing();
    channel_->OnChannelError(id, kTransportProtocolUdp);
  });
  EXPECT_NE(0, before.port());
  const uint32_t renewed =
      channel_->CreateChannel(server, kTransportProtocolUdp, nullptr);
  IPEndPoint after;
  io_.Run([&] { after = channel_->udp_local_address_for_testing(); });
  EXPECT_NE(before.port(), after.port()) << "a new socket";
  EXPECT_TRUE(delegate_.errors().empty());
  channel_->SendPacket(renewed, kPacketTypeSignal, Packet({0x7B, 9, 0x7D}));
  ASSERT_TRUE(WaitFor([&] { return delegate_.signals().size() == 1; }));
}

}  // namespace
}  // namespace transport_channel_test
}  // namespace vexa
