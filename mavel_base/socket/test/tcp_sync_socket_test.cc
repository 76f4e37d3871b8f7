#include "mavel_base/socket/tcp_sync_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "base/time/time.h"

namespace mavel {
namespace {

// A listening loopback socket on a port the kernel picks.
class Listener {
 public:
  explicit Listener(int family = AF_INET) {
    fd_ = socket(family, SOCK_STREAM, 0);
    sockaddr_storage storage = {};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof(*a);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(*a);
    }
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&storage), len) == 0 &&
             listen(fd_, 4) == 0 &&
             getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &len) == 0;
    port_ = ntohs(family == AF_INET6
                      ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~Listener() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool bound() const { return bound_; }
  unsigned short port() const { return port_; }
  int Accept() { return accept(fd_, nullptr, nullptr); }
  // Gives the port back, so that it refuses connections.
  void Release() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool bound_ = false;
  unsigned short port_ = 0;
};

int64_t NowMs() {
  return mav_base::TimeTicks::NowMs();
}

int SocketFamily(int fd) {
  sockaddr_storage storage = {};
  socklen_t len = sizeof(storage);
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len);
  return storage.ss_family;
}

TEST(TcpSyncSocketTest, SetTimeoutKeepsValuesGivenAsMinusOne) {
  struct Case {
    int connect_ms, receive_ms, send_ms;
    int want_connect, want_receive, want_send;
  } const kCases[] = {
      {-1, -1, -1, 2000, 3000, 3500},
      {-1, 5000, -1, 2000, 5000, 3500},
      {100, -1, 200, 100, 3000, 200},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    TcpSyncSocket socket;
    socket.SetTimeout(c.connect_ms, c.receive_ms, c.send_ms);
    EXPECT_EQ(c.want_connect, socket.connect_timeout_ms());
    EXPECT_EQ(c.want_receive, socket.receive_timeout_ms());
    EXPECT_EQ(c.want_send, socket.send_timeout_ms());
  }
}

TEST(TcpSyncSocketTest, ConnectsReadsWritesAndSeesThePeerClose) {
  Listener listener;
  ASSERT_TRUE(listener.bound());
  TcpSyncSocket socket;
  socket.SetTimeout(1000, 500, 500);
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port()));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_TRUE(socket.Connect("127.0.0.1", listener.port()));  // already
  const int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(5, socket.Write("hello", 5));
  char buf[16];
  EXPECT_EQ(5, read(peer, buf, sizeof(buf)));
  EXPECT_EQ(3, write(peer, "abc", 3));
  EXPECT_EQ(3, socket.Read(buf, sizeof(buf)));
  int speed = 7, in_flight = 7;
  socket.GetNetSpeedAndBytesInflight(&speed, &in_flight);
  EXPECT_EQ(0, speed);
  EXPECT_EQ(0, in_flight);
  close(peer);
  EXPECT_EQ(0, socket.Read(buf, sizeof(buf)));
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(-1, socket.Read(buf, sizeof(buf)));
  EXPECT_EQ(-1, socket.Write("x", 1));
  EXPECT_GE(socket.GetSocketDescriptor(), 0);  // open until Close
  socket.Close();
  EXPECT_EQ(-1, socket.GetSocketDescriptor());
}

TEST(TcpSyncSocketTest, ReadTimesOutAndStaysConnected) {
  Listener listener;
  ASSERT_TRUE(listener.bound());
  TcpSyncSocket socket;
  socket.SetTimeout(-1, 100, -1);
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  char buf[4];
  const int64_t start = NowMs();
  EXPECT_EQ(-3, socket.Read(buf, sizeof(buf)));
  EXPECT_GE(NowMs() - start, 90);
  EXPECT_TRUE(socket.IsConnected());
  unsigned long long a = 11;
  unsigned int b = 12;
  int error = 0;
  socket.GetLastErrorInfo(a, b, error);
  EXPECT_EQ(EAGAIN, error);
  EXPECT_EQ(11u, a);
  EXPECT_EQ(12u, b);
  close(peer);
  socket.Close();
}

TEST(TcpSyncSocketTest, ResetByThePeerGivesMinusFour) {
  Listener listener;
  ASSERT_TRUE(listener.bound());
  TcpSyncSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener.port()));
  const int peer = listener.Accept();
  linger l = {1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  close(peer);
  char buf[4];
  int rv = 0;
  for (int i = 0; i < 50 && rv == 0; ++i)
    rv = socket.Read(buf, sizeof(buf));
  EXPECT_EQ(-4, rv);
  EXPECT_FALSE(socket.IsConnected());
  socket.Close();
}

TEST(TcpSyncSocketTest, FailedConnectTakesTheWholeTimeoutAndCloses) {
  Listener listener;
  ASSERT_TRUE(listener.bound());
  const unsigned short port = listener.port();
  listener.Release();
  TcpSyncSocket socket;
  socket.SetTimeout(250, -1, -1);
  const int64_t start = NowMs();
  EXPECT_FALSE(socket.Connect("127.0.0.1", port));
  EXPECT_GE(NowMs() - start, 250);
  EXPECT_LT(NowMs() - start, 2000);
  EXPECT_EQ(-1, socket.GetSocketDescriptor());
}

TEST(TcpSyncSocketTest, IPv6LiteralOpensAnIPv6Descriptor) {
  Listener listener6(AF_INET6);
  if (!listener6.bound())
    GTEST_SKIP() << "no IPv6 loopback";
  Listener listener4;
  ASSERT_TRUE(listener4.bound());
  TcpSyncSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", listener4.port()));
  EXPECT_EQ(AF_INET, SocketFamily(socket.GetSocketDescriptor()));
  socket.Close();
  ASSERT_TRUE(socket.Connect("::1", listener6.port()));
  EXPECT_EQ(AF_INET6, SocketFamily(socket.GetSocketDescriptor()));
  socket.Close();
}

TEST(TcpSyncSocketTest, ConnectWorksForDescriptorsAbove1024) {
  rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_cur < 1100)
    GTEST_SKIP() << "descriptor limit " << limit.rlim_cur << " below 1100";
  // Fill the table so that the socket's descriptor lies above FD_SETSIZE.
  std::vector<int> fillers;
  while (fillers.empty() || fillers.back() < 1030)
    fillers.push_back(dup(0));
  Listener listener;
  ASSERT_TRUE(listener.bound());
  TcpSyncSocket socket;
  EXPECT_TRUE(socket.Connect("127.0.0.1", listener.port()));
  EXPECT_GT(socket.GetSocketDescriptor(), 1024);
  socket.Close();
  for (int fd : fillers)
    close(fd);
}

}  // namespace
}  // namespace mavel
