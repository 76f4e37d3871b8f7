// The UDP channel against real peers on loopback: the python echo peer
// directly, and through a danted UDP relay started by the fixture.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "base/synchronization/lock.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "mavel_base/udp_async_channel.h"
#include "net/socket/test/socket_test_util.h"
#include "testing/peer_process.h"

namespace mavel {
namespace {

using mav_net::IPAddress;
using mav_net::IPEndPoint;
using mav_net::test::IOThread;
using mav_net::test::PythonPeer;

// Called on the IO thread, read on the test thread.
class LockedClient : public UdpAsyncChannel::Client {
 public:
  void OnPacketReceived(const CopyOnWriteBuffer& data,
                        const IPEndPoint& from,
                        mav_base::TimeTicks arrival) override {
    mav_base::AutoLock lock(lock_);
    payloads_.push_back(
        std::string(reinterpret_cast<const char*>(data.cdata()), data.size()));
    senders_.push_back(from);
  }
  void OnError() override {
    mav_base::AutoLock lock(lock_);
    ++errors_;
  }
  size_t packets() {
    mav_base::AutoLock lock(lock_);
    return payloads_.size();
  }
  int errors() {
    mav_base::AutoLock lock(lock_);
    return errors_;
  }
  std::string payload(size_t i) {
    mav_base::AutoLock lock(lock_);
    return payloads_.at(i);
  }
  IPEndPoint sender(size_t i) {
    mav_base::AutoLock lock(lock_);
    return senders_.at(i);
  }

 private:
  mav_base::Lock lock_;
  std::vector<std::string> payloads_;
  std::vector<IPEndPoint> senders_;
  int errors_ = 0;
};

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done())
      return true;
    usleep(10000);
  }
  return done();
}

class UdpAsyncChannelPeerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    io_.Run([&] { channel_.reset(); });
    GetSocks5ProxyConfigHolder()->SetConfig("", 1, "", "");
  }

  IPEndPoint StartEcho() {
    const int port = echo_.Start({"udp-echo", "127.0.0.1"});
    EXPECT_NE(0, port);
    return IPEndPoint(IPAddress(127, 0, 0, 1), static_cast<uint16_t>(port));
  }

  // Opens the channel through the proxy on 127.0.0.1:`port`; whether its
  // relay became ready.
  bool OpenThroughProxy(int port,
                        const std::string& user,
                        const std::string& password) {
    if (!GetSocks5ProxyConfigHolder()->SetConfig(
            "127.0.0.1", static_cast<uint16_t>(port), user, password)) {
      return false;
    }
    bool ok = false;
    io_.Run([&] {
      channel_ = std::make_unique<UdpAsyncChannel>(&client_);
      ok = channel_->Init(IPEndPoint(IPAddress::IPv4AllZeros(), 0));
    });
    return ok && WaitFor([&] { return IsReady(); });
  }

  bool IsReady() {
    bool ready = false;
    io_.Run([&] { ready = channel_->IsReady(); });
    return ready;
  }

  // Sends `text` every 50 ms until `count` packets have come back.
  bool SendUntilEchoed(const IPEndPoint& to,
                       const std::string& text,
                       size_t count) {
    return WaitFor([&] {
      if (client_.packets() >= count)
        return true;
      io_.Run([&] {
        auto buf =
            mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(text.size());
        memcpy(buf->data(), text.data(), text.size());
        channel_->SendTo(buf, to);
      });
      usleep(50000);
      return client_.packets() >= count;
    });
  }

  IOThread io_;
  LockedClient client_;
  PythonPeer echo_;
  std::unique_ptr<UdpAsyncChannel> channel_;
};

TEST_F(UdpAsyncChannelPeerTest, DirectDatagramsComeBackFromTheEcho) {
  const IPEndPoint echo = StartEcho();
  bool ok = false;
  io_.Run([&] {
    channel_ = std::make_unique<UdpAsyncChannel>(&client_);
    ok = channel_->Init(IPEndPoint(IPAddress::IPv4AllZeros(), 0));
  });
  ASSERT_TRUE(ok);
  ASSERT_TRUE(SendUntilEchoed(echo, "ping", 1));
  EXPECT_EQ("ping", client_.payload(0));
  EXPECT_EQ(echo, client_.sender(0));
}

TEST_F(UdpAsyncChannelPeerTest, DantedRelayCarriesDatagramsAndItsEndIsAnError) {
  if (!mav_testing::ProgramExists("danted"))
    GTEST_SKIP() << "danted not installed";
  if (geteuid() != 0)
    GTEST_SKIP() << "danted with user.* root needs root";
  const IPEndPoint echo = StartEcho();
  mav_base::test::TempTree dir;
  const int port = mav_testing::PickFreePort(SOCK_STREAM);
  ASSERT_NE(0, port);
  {
    std::ofstream conf(dir.root().value() + "/danted.conf");
    conf << "logoutput: stderr\n"
         << "internal: 127.0.0.1 port = " << port << "\n"
         << "external: 127.0.0.1\n"
         << "socksmethod: none\nclientmethod: none\n"
         << "user.privileged: root\nuser.unprivileged: root\n"
         << "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
         << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 "
            "command: connect udpassociate udpreply }\n";
  }
  mav_testing::PeerProcess danted;
  ASSERT_TRUE(danted.Start({"danted", "-f", dir.root().value() + "/danted.conf", "-p",
                            dir.root().value() + "/danted.pid"},
                           dir.root().value() + "/danted.log"));
  ASSERT_TRUE(mav_testing::WaitForTcpPort("127.0.0.1", port, 5000));
  ASSERT_TRUE(OpenThroughProxy(port, "", ""));
  ASSERT_TRUE(SendUntilEchoed(echo, "through the relay", 1));
  EXPECT_EQ("through the relay", client_.payload(0));
  // The sender is the echo, as the relay header names it.
  EXPECT_EQ(echo, client_.sender(0));
  EXPECT_EQ(0, client_.errors());
  // The relay stops with the proxy; the channel says so and stops sending.
  danted.Stop();
  ASSERT_TRUE(WaitFor([&] { return client_.errors() >= 1; }))
      << client_.errors();
  EXPECT_EQ(1, client_.errors());
  EXPECT_FALSE(IsReady());
}

TEST_F(UdpAsyncChannelPeerTest,
       RelayOnTheAnyAddressAndForgedSendersThroughAFake) {
  const int port = mav_testing::PickFreePort(SOCK_STREAM);
  ASSERT_NE(0, port);
  mav_base::test::TempTree dir;
  mav_testing::PeerProcess proxy;
  ASSERT_TRUE(proxy.Start(
      {"python3", std::string(MAVEL_TEST_DATA_DIR) + "/socks5_fake.py",
       std::to_string(port)},
      dir.root().value() + "/socks5.log"));
  ASSERT_TRUE(mav_testing::WaitForTcpPort("127.0.0.1", port, 5000));
  ASSERT_TRUE(OpenThroughProxy(port, "alice", "s3cret"));
  // BND.ADDR 0.0.0.0: the relay is at the proxy's address.
  IPEndPoint relay;
  io_.Run([&] { relay = channel_->relay_endpoint(); });
  EXPECT_EQ(IPAddress(127, 0, 0, 1), relay.address());
  EXPECT_NE(0, relay.port());
  const IPEndPoint destination(IPAddress(127, 0, 0, 8), 4321);
  ASSERT_TRUE(SendUntilEchoed(destination, "via the fake", 1));
  usleep(100000);
  // Only the relay's echoes arrive; the forged datagrams, sent before
  // each echo from another port, never do.
  for (size_t i = 0; i < client_.packets(); ++i) {
    EXPECT_EQ("via the fake", client_.payload(i));
    EXPECT_EQ(destination, client_.sender(i));
  }
  EXPECT_EQ(0, client_.errors());
}

}  // namespace
}  // namespace mavel
