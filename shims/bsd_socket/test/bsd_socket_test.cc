#include "shims/bsd_socket/bsd_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace zy_shim {
namespace {

class BsdSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
  }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0)
        close(fd);
    }
  }
  int fds_[2] = {-1, -1};
};

TEST_F(BsdSocketTest, SocketsCloseOnExec) {
  const int fd = zy_shim::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
}

TEST_F(BsdSocketTest, NoSigPipeIsAcceptedOnSocketsOnly) {
  const int on = 1;
  EXPECT_EQ(0, zy_shim::setsockopt(fds_[0], SOL_SOCKET, SO_NOSIGPIPE, &on,
                                   sizeof(on)));
  EXPECT_EQ(-1,
            zy_shim::setsockopt(-1, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on)));
  EXPECT_EQ(EBADF, errno);
  // Other options still reach the system.
  EXPECT_EQ(0, zy_shim::setsockopt(fds_[0], SOL_SOCKET, SO_KEEPALIVE, &on,
                                   sizeof(on)));
}

TEST_F(BsdSocketTest, WritesToAClosedPeerFailWithoutSignal) {
  close(fds_[1]);
  fds_[1] = -1;
  // SIGPIPE keeps its default action: the call itself must not raise it.
  struct sigaction old_action;
  ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &old_action));
  ASSERT_EQ(SIG_DFL, old_action.sa_handler);
  const char byte = 'x';
  EXPECT_EQ(-1, zy_shim::write(fds_[0], &byte, 1));
  EXPECT_EQ(EPIPE, errno);
  EXPECT_EQ(-1, zy_shim::send(fds_[0], &byte, 1, 0));
  EXPECT_EQ(EPIPE, errno);
}

TEST_F(BsdSocketTest, WriteOfAPipeIsAPlainWrite) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  EXPECT_EQ(3, zy_shim::write(pipe_fds[1], "abc", 3));
  char buf[3];
  EXPECT_EQ(3, read(pipe_fds[0], buf, sizeof(buf)));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A TCP pair on loopback whose reader never reads.
TEST(BsdSocketTcpTest, NWriteReportsTheUnsentBytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addr_len = sizeof(addr);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), addr_len));
  ASSERT_EQ(0, listen(listener, 1));
  ASSERT_EQ(
      0, getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &addr_len));
  const int writer = zy_shim::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, connect(writer, reinterpret_cast<sockaddr*>(&addr), addr_len));
  const int reader = accept(listener, nullptr, nullptr);
  ASSERT_GE(reader, 0);

  int queued = -1;
  socklen_t len = sizeof(queued);
  ASSERT_EQ(0,
            zy_shim::getsockopt(writer, SOL_SOCKET, SO_NWRITE, &queued, &len));
  EXPECT_EQ(0, queued);
  EXPECT_EQ(static_cast<socklen_t>(sizeof(int)), len);

  // Fill the reader's window and the writer's buffer: what is left over
  // stays unsent.
  fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) | O_NONBLOCK);
  const std::string chunk(65536, 'q');
  while (zy_shim::write(writer, chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(EAGAIN, errno);
  ASSERT_EQ(0,
            zy_shim::getsockopt(writer, SOL_SOCKET, SO_NWRITE, &queued, &len));
  EXPECT_GT(queued, 0);
  len = 1;
  EXPECT_EQ(-1,
            zy_shim::getsockopt(writer, SOL_SOCKET, SO_NWRITE, &queued, &len));
  close(reader);
  close(writer);
  close(listener);
}

}  // namespace
}  // namespace zy_shim
