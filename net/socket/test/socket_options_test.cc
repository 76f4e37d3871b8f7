/*
 * Checks the socket option setters against real descriptors, reading values back with getsockopt,
 * and checks that failures come back as net errors. Each test makes the descriptors it needs and
 * closes them at its end.
 */
#include "net/socket/socket_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/base/net_errors.h"
#include "net/socket/socket_descriptor.h"
#include "net/socket/socket_tag.h"
#include "net/socket/test/socket_test_util.h"

namespace mav_net {
namespace {

using test::GetIntOption;

TEST(SocketOptionsTest, SettersReachTheDescriptor) {
  const SocketDescriptor fd =
      CreatePlatformSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(kInvalidSocket, fd);
  // Close-on-exec keeps the descriptor out of programs this process starts.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

  EXPECT_EQ(OK, SetTCPNoDelay(fd, true));
  EXPECT_EQ(1, GetIntOption(fd, IPPROTO_TCP, TCP_NODELAY));
  // Switching off again shows that the setter passes its argument on rather than always enabling.
  EXPECT_EQ(OK, SetTCPNoDelay(fd, false));
  EXPECT_EQ(0, GetIntOption(fd, IPPROTO_TCP, TCP_NODELAY));
  EXPECT_EQ(OK, SetReuseAddr(fd, true));
  EXPECT_EQ(1, GetIntOption(fd, SOL_SOCKET, SO_REUSEADDR));
  // The kernel doubles what it is given.
  EXPECT_EQ(OK, SetSocketReceiveBufferSize(fd, 65536));
  EXPECT_EQ(131072, GetIntOption(fd, SOL_SOCKET, SO_RCVBUF));
  EXPECT_EQ(OK, SetSocketSendBufferSize(fd, 65536));
  EXPECT_EQ(131072, GetIntOption(fd, SOL_SOCKET, SO_SNDBUF));
  close(fd);
}

TEST(SocketOptionsTest, FailuresAreNetErrors) {
  const SocketDescriptor udp = CreatePlatformSocket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(kInvalidSocket, udp);
  // The table fits setters taking a bool; the two buffer size setters take a number and are
  // checked after the loop.
  struct Case {
    int fd;
    int (*set)(SocketDescriptor, bool);
    int error;
  } const kCases[] = {
      {-1, SetTCPNoDelay, ERR_INVALID_HANDLE},
      {-1, SetReuseAddr, ERR_INVALID_HANDLE},
      // A datagram socket has no TCP options.
      {udp, SetTCPNoDelay, ERR_NOT_IMPLEMENTED},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.error, c.set(c.fd, true)) << c.fd;
  EXPECT_EQ(ERR_INVALID_HANDLE, SetSocketReceiveBufferSize(-1, 1));
  EXPECT_EQ(ERR_INVALID_HANDLE, SetSocketSendBufferSize(-1, 1));
  close(udp);
}

TEST(SocketOptionsTest, PlatformSocketFailureLeavesErrno) {
  // Cleared first, so a nonzero value afterwards must come from the failed call, not from earlier
  // code.
  errno = 0;
  EXPECT_EQ(kInvalidSocket, CreatePlatformSocket(AF_INET, SOCK_STREAM, 9999));
  EXPECT_NE(0, errno);
}

TEST(SocketTagTest, AllTagsAreEqual) {
  EXPECT_TRUE(SocketTag() == SocketTag());
  EXPECT_FALSE(SocketTag() != SocketTag());
}

}  // namespace
}  // namespace mav_net
