// Tests that change routes and interfaces, and so run only inside a network
// namespace of their own: the CTest entries NetNamespace.* start them
// through data/in_netns.sh, which sets MAV_NET_IN_NAMESPACE. Elsewhere they
// skip.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/icmp_server_socket.h"
#include "net/socket/local_ip_stack_detect.h"
#include "net/socket/test/socket_test_util.h"
#include "net/socket/udp_server_socket.h"

namespace mav_net {
namespace {

using test::IOThread;
using test::TestCompletion;

class NetNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* in_namespace = getenv("MAV_NET_IN_NAMESPACE");
    if (!in_namespace || std::string(in_namespace) != "1") {
      GTEST_SKIP() << "changes routes: runs only in a network namespace of "
                      "its own (CTest NetNamespace.*, as root)";
    }
  }

  // Runs an ip(8) or sysctl command; true on success.
  static bool Sh(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  // From /proc/self/net/dev, which follows this process's namespace (sysfs
  // shows the namespace of whoever mounted it: the host's loopback, busy
  // with other tests' traffic).
  static long LoopbackTxPackets() {
    std::ifstream in("/proc/self/net/dev");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string name;
      fields >> name;
      if (name != "lo:")
        continue;
      // Receive: bytes packets errs drop fifo frame compressed multicast;
      // then transmit: bytes packets ...
      long value = -1;
      for (int i = 0; i < 10 && fields >> value; ++i) {
      }
      return value;
    }
    return -1;
  }
};

TEST_F(NetNamespaceTest, LocalIPStackFollowsTheRoutes) {
  Sh("ip route del default");
  Sh("ip -6 route del default");
  const long packets_before = LoopbackTxPackets();
  EXPECT_EQ(0, LocalIPStackDetect());
  ASSERT_TRUE(Sh("ip route add default dev lo"));
  EXPECT_EQ(1, LocalIPStackDetect());
  ASSERT_TRUE(Sh("ip -6 route add default dev lo"));
  EXPECT_EQ(3, LocalIPStackDetect());
  ASSERT_TRUE(Sh("ip route del default"));
  EXPECT_EQ(2, LocalIPStackDetect());
  // The probes' connects put nothing on the wire.
  EXPECT_EQ(packets_before, LoopbackTxPackets());
  Sh("ip -6 route del default");
}

TEST_F(NetNamespaceTest, MulticastJoinReceiveLeave) {
  ASSERT_TRUE(Sh("ip link set lo multicast on"));
  Sh("ip route add 224.0.0.0/4 dev lo");
  const IPAddress group(239, 1, 2, 3);
  IOThread io;
  std::unique_ptr<UDPServerSocket> receiver;
  std::unique_ptr<UDPServerSocket> sender;
  IPEndPoint local;
  io.Run([&] {
    receiver = std::make_unique<UDPServerSocket>();
    receiver->AllowAddressSharingForMulticast();
    ASSERT_EQ(OK, receiver->Listen(IPEndPoint(IPAddress::IPv4AllZeros(), 0)));
    ASSERT_EQ(OK, receiver->GetLocalAddress(&local));
    EXPECT_EQ(OK, receiver->JoinGroup(group));
    sender = std::make_unique<UDPServerSocket>();
    ASSERT_EQ(OK, sender->SetMulticastTimeToLive(1));
    ASSERT_EQ(OK, sender->Listen(IPEndPoint(IPAddress(127, 0, 0, 1), 0)));
  });
  const IPEndPoint destination(group, local.port());
  auto out = mav_base::MakeRefCounted<IOBufferWithSize>(4);
  memcpy(out->data(), "mcst", 4);
  auto in = mav_base::MakeRefCounted<IOBufferWithSize>(64);
  TestCompletion sent;
  TestCompletion received;
  int send_rv;
  int recv_rv;
  io.Run([&] {
    recv_rv =
        receiver->RecvFrom(in.get(), in->size(), nullptr, received.callback());
    send_rv =
        sender->SendTo(out.get(), out->size(), destination, sent.callback());
  });
  EXPECT_EQ(4, sent.GetResult(send_rv));
  EXPECT_EQ(4, received.GetResult(recv_rv));
  EXPECT_EQ("mcst", std::string(in->data(), 4));

  // After leaving, the group's datagrams no longer arrive.
  io.Run([&] {
    EXPECT_EQ(OK, receiver->LeaveGroup(group));
    recv_rv =
        receiver->RecvFrom(in.get(), in->size(), nullptr, received.callback());
    send_rv =
        sender->SendTo(out.get(), out->size(), destination, sent.callback());
  });
  EXPECT_EQ(4, sent.GetResult(send_rv));
  EXPECT_EQ(ERR_IO_PENDING, recv_rv);
  EXPECT_FALSE(received.HasResultWithin(100));
  io.Run([&] {
    receiver.reset();
    sender.reset();
  });
}

TEST_F(NetNamespaceTest, BindToAMissingAddressIsAddressInUse) {
  const IPEndPoint missing(IPAddress(192, 0, 2, 1), 0);
  IOThread io;
  io.Run([&] {
    UDPServerSocket udp;
    EXPECT_EQ(ERR_ADDRESS_IN_USE, udp.Listen(missing));
  });
}

TEST_F(NetNamespaceTest, IcmpListenDependsOnPrivileges) {
  const char* expect = getenv("MAV_NET_ICMP_EXPECT");
  ASSERT_NE(nullptr, expect);
  const std::string mode = expect;
  IOThread io;
  io.Run([&] {
    ICMPServerSocket socket;
    const int rv = socket.Listen(IPEndPoint(IPAddress(127, 0, 0, 1), 0));
    if (mode == "denied") {
      EXPECT_EQ(ERR_ACCESS_DENIED, rv);
      return;
    }
    ASSERT_EQ(OK, rv);
    EXPECT_EQ(mode == "raw", socket.socket().is_raw());
    EXPECT_EQ(OK, socket.SetReceiveBufferSize(65536));
    EXPECT_EQ(OK, socket.SetSendBufferSize(65536));
    socket.UseNonBlockingIO();
    // A pending read is dropped with the socket.
    auto in = mav_base::MakeRefCounted<IOBufferWithSize>(65536);
    TestCompletion done;
    EXPECT_EQ(ERR_IO_PENDING,
              socket.RecvFrom(in.get(), in->size(), nullptr, done.callback()));
    if (mode == "raw") {
      // Protocol 1 on an IPv6 raw socket opens; the bind decides.
      ICMPServerSocket v6;
      EXPECT_EQ(OK, v6.Listen(IPEndPoint(IPAddress::IPv6AllZeros(), 0)));
      ICMPServerSocket missing;
      EXPECT_EQ(ERR_ADDRESS_IN_USE,
                missing.Listen(IPEndPoint(IPAddress(192, 0, 2, 1), 0)));
    }
  });
}

}  // namespace
}  // namespace mav_net
