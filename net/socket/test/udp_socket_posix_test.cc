#include "net/socket/udp_socket_posix.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/test/socket_test_util.h"
#include "net/socket/udp_server_socket.h"

namespace mav_net {
namespace udp_socket_posix_test {
namespace {

using test::GetIntOption;
using test::IOThread;
using test::kLoopback;
using test::PythonPeer;
using test::TestCompletion;

class UDPSocketTest : public testing::Test {
 protected:
  void TearDown() override {
    io_.Run([&] { socket_.reset(); });
  }

  // Opens and binds a socket on the IO thread.
  int Listen(const IPEndPoint& address) {
    int rv;
    io_.Run([&] {
      socket_ = std::make_unique<UDPServerSocket>();
      rv = socket_->Listen(address);
    });
    return rv;
  }

  uint16_t LocalPort() {
    IPEndPoint local;
    int rv;
    io_.Run([&] { rv = socket_->GetLocalAddress(&local); });
    EXPECT_EQ(OK, rv);
    return local.port();
  }

  IOThread io_;
  std::unique_ptr<UDPServerSocket> socket_;
};

TEST_F(UDPSocketTest, BindsToPortZeroAndCachesTheLocalAddress) {
  io_.Run([&] {
    UDPSocketPosix socket(DatagramBindType::DEFAULT_BIND);
    IPEndPoint local;
    ASSERT_EQ(OK, socket.Open(ADDRESS_FAMILY_IPV4));
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, socket.GetLocalAddress(&local));
    ASSERT_EQ(OK, socket.Bind(IPEndPoint(kLoopback, 0)));
    ASSERT_EQ(OK, socket.GetLocalAddress(&local));
    EXPECT_EQ(kLoopback, local.address());
    EXPECT_NE(0, local.port());
    IPEndPoint again;
    EXPECT_EQ(OK, socket.GetLocalAddress(&again));
    EXPECT_EQ(local, again);
    // Never connected to a peer.
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, socket.GetPeerAddress(&again));
    EXPECT_EQ(ERR_NOT_IMPLEMENTED, socket.SetDoNotFragment());
    socket.Close();
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, socket.GetLocalAddress(&local));
    socket.Close();
  });
}

TEST_F(UDPSocketTest, SendsAndReceivesThroughAnEchoPeer) {
  PythonPeer peer;
  const int peer_port = peer.Start({"udp-echo", "127.0.0.1"});
  ASSERT_NE(0, peer_port);
  ASSERT_EQ(OK, Listen(IPEndPoint(kLoopback, 0)));
  const IPEndPoint peer_endpoint(kLoopback, static_cast<uint16_t>(peer_port));

  auto out = mav_base::MakeRefCounted<IOBufferWithSize>(5);
  memcpy(out->data(), "hello", 5);
  auto in = mav_base::MakeRefCounted<IOBufferWithSize>(100);
  IPEndPoint from;
  TestCompletion sent;
  TestCompletion received;
  int send_rv;
  int recv_rv;
  io_.Run([&] {
    // Waiting first: the answer arrives through the pump.
    recv_rv =
        socket_->RecvFrom(in.get(), in->size(), &from, received.callback());
    send_rv =
        socket_->SendTo(out.get(), out->size(), peer_endpoint, sent.callback());
  });
  EXPECT_EQ(ERR_IO_PENDING, recv_rv);
  EXPECT_EQ(5, sent.GetResult(send_rv));
  EXPECT_EQ(5, received.GetResult(recv_rv));
  EXPECT_EQ("hello", std::string(in->data(), 5));
  EXPECT_EQ(peer_endpoint, from);

  int rv;
  io_.Run([&] {
    rv = socket_->SendTo(out.get(), out->size(), IPEndPoint(), sent.callback());
  });
  EXPECT_EQ(ERR_ADDRESS_INVALID, rv);
}

TEST_F(UDPSocketTest, TruncatedDatagramIsTooBigAndTheNextArrivesWhole) {
  ASSERT_EQ(OK, Listen(IPEndPoint(kLoopback, 0)));
  PythonPeer sender;
  const int sender_port = sender.Start(
      {"udp-send", "127.0.0.1", std::to_string(LocalPort()), "200", "50"});
  ASSERT_NE(0, sender_port);
  ASSERT_TRUE(sender.Trigger());

  auto in = mav_base::MakeRefCounted<IOBufferWithSize>(100);
  IPEndPoint from;
  TestCompletion done;
  int rv;
  io_.Run([&] {
    rv = socket_->RecvFrom(in.get(), in->size(), &from, done.callback());
  });
  EXPECT_EQ(ERR_MSG_TOO_BIG, done.GetResult(rv));
  io_.Run([&] {
    rv = socket_->RecvFrom(in.get(), in->size(), &from, done.callback());
  });
  EXPECT_EQ(50, done.GetResult(rv));
  EXPECT_EQ(std::string(50, 'B'), std::string(in->data(), 50));
  EXPECT_EQ(IPEndPoint(kLoopback, static_cast<uint16_t>(sender_port)), from);
}

TEST_F(UDPSocketTest, MulticastSettersOnlyBeforeBind) {
  io_.Run([&] {
    UDPSocketPosix socket(DatagramBindType::DEFAULT_BIND);
    ASSERT_EQ(OK, socket.Open(ADDRESS_FAMILY_IPV4));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, socket.SetMulticastTimeToLive(256));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, socket.SetMulticastTimeToLive(-1));
    EXPECT_EQ(OK, socket.SetMulticastTimeToLive(4));
    EXPECT_EQ(OK, socket.SetMulticastLoopbackMode(false));
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED,
              socket.JoinGroup(IPAddress(239, 1, 2, 3)));
    ASSERT_EQ(OK, socket.Bind(IPEndPoint(kLoopback, 0)));
    // Applied by the bind.
    EXPECT_EQ(4, GetIntOption(socket.SocketDescriptorForTesting(), IPPROTO_IP,
                              IP_MULTICAST_TTL));
    EXPECT_EQ(0, GetIntOption(socket.SocketDescriptorForTesting(), IPPROTO_IP,
                              IP_MULTICAST_LOOP));
    EXPECT_EQ(ERR_SOCKET_IS_CONNECTED, socket.SetMulticastInterface(1));
    EXPECT_EQ(ERR_SOCKET_IS_CONNECTED, socket.SetMulticastTimeToLive(2));
    EXPECT_EQ(ERR_SOCKET_IS_CONNECTED, socket.SetMulticastLoopbackMode(true));
    EXPECT_EQ(ERR_ADDRESS_INVALID, socket.JoinGroup(IPAddress::IPv6AllZeros()));

    UDPSocketPosix v6(DatagramBindType::DEFAULT_BIND);
    ASSERT_EQ(OK, v6.Open(ADDRESS_FAMILY_IPV6));
    ASSERT_EQ(OK, v6.Bind(IPEndPoint(IPAddress::IPv6AllZeros(), 0)));
    EXPECT_EQ(ERR_ADDRESS_INVALID, v6.JoinGroup(IPAddress(239, 1, 2, 3)));
    EXPECT_EQ(ERR_ADDRESS_INVALID, v6.LeaveGroup(IPAddress(239, 1, 2, 3)));
  });
}

TEST_F(UDPSocketTest, DiffServCodePointSetsTheTypeOfService) {
  io_.Run([&] {
    struct Case {
      AddressFamily family;
      int dscp;
      int tos;
    } const kCases[] = {
        {ADDRESS_FAMILY_IPV4, -1, 0},
        {ADDRESS_FAMILY_IPV4, 46, 184},
        {ADDRESS_FAMILY_IPV6, 46, 184},
        {ADDRESS_FAMILY_IPV6, 10, 40},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.dscp);
      UDPSocketPosix socket(DatagramBindType::DEFAULT_BIND);
      ASSERT_EQ(OK, socket.Open(c.family));
      EXPECT_EQ(OK, socket.SetDiffServCodePoint(c.dscp));
      const int fd = socket.SocketDescriptorForTesting();
      EXPECT_EQ(c.tos, GetIntOption(fd, IPPROTO_IP, IP_TOS));
      if (c.family == ADDRESS_FAMILY_IPV6) {
        EXPECT_EQ(c.tos, GetIntOption(fd, IPPROTO_IPV6, IPV6_TCLASS));
      }
    }
  });
}

TEST_F(UDPSocketTest, CloseDropsPendingCallbacks) {
  ASSERT_EQ(OK, Listen(IPEndPoint(kLoopback, 0)));
  const uint16_t port = LocalPort();
  auto in = mav_base::MakeRefCounted<IOBufferWithSize>(100);
  TestCompletion done;
  int rv;
  io_.Run([&] {
    rv = socket_->RecvFrom(in.get(), in->size(), nullptr, done.callback());
    socket_->Close();
    // Closing again does nothing.
    socket_->Close();
  });
  EXPECT_EQ(ERR_IO_PENDING, rv);
  // A datagram to the old port finds nobody; the callback never runs.
  PythonPeer sender;
  ASSERT_NE(
      0, sender.Start({"udp-send", "127.0.0.1", std::to_string(port), "10"}));
  ASSERT_TRUE(sender.Trigger());
  EXPECT_FALSE(done.HasResultWithin(100));
  EXPECT_EQ(0, done.runs());

  // Reopened, and destroyed with a read pending.
  ASSERT_EQ(OK, Listen(IPEndPoint(kLoopback, 0)));
  io_.Run([&] {
    rv = socket_->RecvFrom(in.get(), in->size(), nullptr, done.callback());
    socket_.reset();
  });
  EXPECT_EQ(ERR_IO_PENDING, rv);
  EXPECT_FALSE(done.HasResultWithin(50));
}

TEST_F(UDPSocketTest, ServerSocketAppliesPermissionsInListen) {
  struct Case {
    bool reuse;
    bool broadcast;
    bool sharing;
    int reuse_addr;
    int reuse_port;
    int broadcast_option;
  } const kCases[] = {
      {false, false, false, 0, 0, 0},
      {true, false, false, 1, 0, 0},
      {false, true, false, 0, 1, 1},
      {false, false, true, 1, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.reuse << c.broadcast << c.sharing);
    io_.Run([&] {
      UDPServerSocket socket;
      if (c.reuse)
        socket.AllowAddressReuse();
      if (c.broadcast)
        socket.AllowBroadcast();
      if (c.sharing)
        socket.AllowAddressSharingForMulticast();
      socket.UseNonBlockingIO();
      ASSERT_EQ(OK, socket.Listen(IPEndPoint(kLoopback, 0)));
      const int fd = socket.socket_for_testing()->SocketDescriptorForTesting();
      EXPECT_EQ(c.reuse_addr, GetIntOption(fd, SOL_SOCKET, SO_REUSEADDR));
      EXPECT_EQ(c.reuse_port, GetIntOption(fd, SOL_SOCKET, SO_REUSEPORT));
      EXPECT_EQ(c.broadcast_option, GetIntOption(fd, SOL_SOCKET, SO_BROADCAST));
    });
  }
}

TEST_F(UDPSocketTest, ListenOnATakenPortIsAddressInUse) {
  ASSERT_EQ(OK, Listen(IPEndPoint(kLoopback, 0)));
  const uint16_t port = LocalPort();
  io_.Run([&] {
    UDPServerSocket second;
    EXPECT_EQ(ERR_ADDRESS_IN_USE, second.Listen(IPEndPoint(kLoopback, port)));
    // No family to open a socket for.
    UDPServerSocket invalid;
    EXPECT_EQ(ERR_ADDRESS_UNREACHABLE, invalid.Listen(IPEndPoint()));
  });
}

}  // namespace
}  // namespace udp_socket_posix_test
}  // namespace mav_net
