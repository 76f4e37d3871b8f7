#include "net/socket/tcp_client_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/test/socket_test_util.h"

namespace mav_net {
namespace tcp_client_socket_test {
namespace {

using test::GetIntOption;
using test::IOThread;
using test::kLoopback;
using test::PythonPeer;
using test::TestCompletion;

// A loopback port that refuses connections: bound once, then released.
IPEndPoint RefusingEndpoint() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), len));
  EXPECT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  close(fd);
  return IPEndPoint(kLoopback, ntohs(addr.sin_port));
}

class TCPClientSocketTest : public testing::Test {
 protected:
  void TearDown() override {
    io_.Run([&] { socket_.reset(); });
  }

  IPEndPoint StartPeer(PythonPeer* peer, const char* mode) {
    const int port = peer->Start({mode, "127.0.0.1"});
    EXPECT_NE(0, port) << mode;
    return IPEndPoint(kLoopback, static_cast<uint16_t>(port));
  }

  // Makes the socket for `addresses` and connects it; the result.
  int Connect(const AddressList& addresses) {
    int rv;
    io_.Run([&] {
      socket_ = std::make_unique<TCPClientSocket>(addresses);
      rv = socket_->Connect(connect_.callback());
    });
    return connect_.GetResult(rv);
  }

  // Starts a read on the IO thread; its immediate result.
  int StartRead(IOBufferWithSize* buf, TestCompletion* done) {
    int rv;
    io_.Run([&] { rv = socket_->Read(buf, buf->size(), done->callback()); });
    return rv;
  }

  int Write(const std::string& data) {
    auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(data.size());
    memcpy(buf->data(), data.data(), data.size());
    TestCompletion done;
    int rv;
    io_.Run(
        [&] { rv = socket_->Write(buf.get(), buf->size(), done.callback()); });
    return done.GetResult(rv);
  }

  // Reads until `size` bytes came or the stream ends.
  std::string ReadBytes(size_t size) {
    std::string data;
    auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(4096);
    while (data.size() < size) {
      TestCompletion done;
      const int rv = done.GetResult(StartRead(buf.get(), &done));
      if (rv <= 0)
        break;
      data.append(buf->data(), static_cast<size_t>(rv));
    }
    return data;
  }

  IOThread io_;
  TestCompletion connect_;
  std::unique_ptr<TCPClientSocket> socket_;
};

TEST_F(TCPClientSocketTest, TriesEndpointsInOrderOnFreshDescriptors) {
  PythonPeer echo;
  const IPEndPoint good = StartPeer(&echo, "echo");
  const IPEndPoint refused1 = RefusingEndpoint();
  const IPEndPoint refused2 = RefusingEndpoint();
  AddressList addresses(refused1);
  addresses.push_back(refused2);
  addresses.push_back(good);

  // The socket inode of each attempt: a new descriptor has a new one even
  // when its number is reused.
  std::vector<ino_t> inodes;
  int rv;
  io_.Run([&] {
    socket_ = std::make_unique<TCPClientSocket>(addresses);
    socket_->SetBeforeConnectCallback(mav_base::BindRepeating(
        [](TCPClientSocket* socket, std::vector<ino_t>* inodes) {
          struct stat st;
          EXPECT_EQ(0, fstat(socket->SocketDescriptorForTesting(), &st));
          inodes->push_back(st.st_ino);
          return static_cast<int>(OK);
        },
        socket_.get(), &inodes));
    rv = socket_->Connect(connect_.callback());
  });
  EXPECT_EQ(OK, connect_.GetResult(rv));

  ConnectionAttempts attempts;
  IPEndPoint peer;
  io_.Run([&] {
    socket_->GetConnectionAttempts(&attempts);
    EXPECT_TRUE(socket_->IsConnected());
    EXPECT_EQ(OK, socket_->GetPeerAddress(&peer));
    // Client sockets turn Nagle off.
    EXPECT_EQ(1, GetIntOption(socket_->SocketDescriptorForTesting(),
                              IPPROTO_TCP, TCP_NODELAY));
  });
  ASSERT_EQ(2u, attempts.size());
  EXPECT_EQ(refused1, attempts[0].endpoint);
  EXPECT_EQ(ERR_CONNECTION_REFUSED, attempts[0].result);
  EXPECT_EQ(refused2, attempts[1].endpoint);
  EXPECT_EQ(ERR_CONNECTION_REFUSED, attempts[1].result);
  EXPECT_EQ(good, peer);
  EXPECT_EQ(3u, inodes.size());
  EXPECT_EQ(3u, std::set<ino_t>(inodes.begin(), inodes.end()).size());

  EXPECT_EQ(4, Write("ping"));
  EXPECT_EQ("ping", ReadBytes(4));
  io_.Run([&] {
    EXPECT_TRUE(socket_->WasEverUsed());
    EXPECT_EQ(4, socket_->GetTotalReceivedBytes());
    // Connected already: nothing to do.
    EXPECT_EQ(OK, socket_->Connect(connect_.callback()));
    // After a disconnect the list starts again, and so does the record.
    socket_->Disconnect();
    EXPECT_FALSE(socket_->IsConnected());
    rv = socket_->Connect(connect_.callback());
  });
  EXPECT_EQ(OK, connect_.GetResult(rv));
  io_.Run([&] {
    socket_->GetConnectionAttempts(&attempts);
    EXPECT_FALSE(socket_->WasEverUsed());
    EXPECT_EQ(0, socket_->GetTotalReceivedBytes());
  });
  EXPECT_EQ(2u, attempts.size());
  EXPECT_EQ(6u, inodes.size());
}

TEST_F(TCPClientSocketTest, EveryEndpointRefusingGivesTheLastError) {
  AddressList addresses(RefusingEndpoint());
  addresses.push_back(RefusingEndpoint());
  EXPECT_EQ(ERR_CONNECTION_REFUSED, Connect(addresses));
  io_.Run([&] {
    ConnectionAttempts attempts;
    socket_->GetConnectionAttempts(&attempts);
    EXPECT_EQ(2u, attempts.size());
    ConnectionAttempts earlier = {
        ConnectionAttempt(IPEndPoint(kLoopback, 1), ERR_TIMED_OUT)};
    socket_->AddConnectionAttempts(earlier);
    socket_->GetConnectionAttempts(&attempts);
    ASSERT_EQ(3u, attempts.size());
    EXPECT_EQ(ERR_TIMED_OUT, attempts[0].result);
    socket_->ClearConnectionAttempts();
    socket_->GetConnectionAttempts(&attempts);
    EXPECT_TRUE(attempts.empty());
    EXPECT_FALSE(socket_->IsConnected());
    IPEndPoint address;
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, socket_->GetPeerAddress(&address));
  });
}

TEST_F(TCPClientSocketTest, BindOnlyBeforeConnecting) {
  PythonPeer echo;
  const IPEndPoint good = StartPeer(&echo, "echo");
  io_.Run([&] {
    TCPClientSocket unbound((AddressList(good)));
    IPEndPoint local;
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, unbound.GetLocalAddress(&local));
    EXPECT_FALSE(unbound.WasAlpnNegotiated());
    EXPECT_EQ(OK, unbound.ConfirmHandshake(connect_.callback()));
  });
  EXPECT_EQ(OK, Connect(AddressList(good)));
  io_.Run([&] {
    EXPECT_EQ(ERR_UNEXPECTED, socket_->Bind(IPEndPoint(kLoopback, 0)));
  });

  // Bound, then every endpoint fails: between descriptors the bind address
  // stands for the local address.
  const IPEndPoint bind_address(IPAddress(127, 0, 0, 2), 0);
  AddressList refusing(RefusingEndpoint());
  int rv;
  io_.Run([&] {
    socket_ = std::make_unique<TCPClientSocket>(refusing);
    EXPECT_EQ(OK, socket_->Bind(bind_address));
    EXPECT_EQ(ERR_UNEXPECTED, socket_->Bind(bind_address));
    IPEndPoint local;
    EXPECT_EQ(OK, socket_->GetLocalAddress(&local));
    EXPECT_EQ(bind_address.address(), local.address());
    rv = socket_->Connect(connect_.callback());
  });
  EXPECT_EQ(ERR_CONNECTION_REFUSED, connect_.GetResult(rv));
  io_.Run([&] {
    IPEndPoint local;
    EXPECT_EQ(OK, socket_->GetLocalAddress(&local));
    EXPECT_EQ(bind_address, local);
    socket_->Disconnect();
    EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, socket_->GetLocalAddress(&local));
  });
}

TEST_F(TCPClientSocketTest, EndOfStreamReadsZeroAndDisconnects) {
  PythonPeer closer;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&closer, "close"))));
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletion done;
  EXPECT_EQ(0, done.GetResult(StartRead(buf.get(), &done)));
  io_.Run([&] {
    EXPECT_FALSE(socket_->IsConnected());
    EXPECT_FALSE(socket_->IsConnectedAndIdle());
    EXPECT_FALSE(socket_->WasEverUsed());
  });
}

TEST_F(TCPClientSocketTest, ReadIfReadySignalsThenReadsAtOnce) {
  PythonPeer echo;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&echo, "echo"))));
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletion ready;
  int rv;
  io_.Run([&] {
    EXPECT_TRUE(socket_->IsConnectedAndIdle());
    rv = socket_->ReadIfReady(buf.get(), buf->size(), ready.callback());
  });
  ASSERT_EQ(ERR_IO_PENDING, rv);
  EXPECT_EQ(5, Write("hello"));
  EXPECT_EQ(OK, ready.Wait());
  io_.Run([&] {
    EXPECT_TRUE(socket_->IsConnected());
    EXPECT_FALSE(socket_->IsConnectedAndIdle());
    rv = socket_->ReadIfReady(buf.get(), buf->size(), ready.callback());
  });
  EXPECT_EQ(5, rv);
  EXPECT_EQ("hello", std::string(buf->data(), 5));

  // A cancelled wait never completes.
  io_.Run([&] {
    rv = socket_->ReadIfReady(buf.get(), buf->size(), ready.callback());
    EXPECT_EQ(OK, socket_->CancelReadIfReady());
  });
  EXPECT_EQ(ERR_IO_PENDING, rv);
  EXPECT_EQ(3, Write("abc"));
  EXPECT_FALSE(ready.HasResultWithin(100));
  EXPECT_EQ("abc", ReadBytes(3));
}

TEST_F(TCPClientSocketTest, LargeWriteOnAFullBufferCompletesLater) {
  PythonPeer sink;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&sink, "noread"))));
  io_.Run([&] { EXPECT_EQ(OK, socket_->SetSendBufferSize(4096)); });
  constexpr int kSize = 100000;
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(kSize);
  memset(buf->data(), 'w', kSize);
  TestCompletion done;
  int rv = 0;
  // Until the peer's window and our buffer are full.
  for (int i = 0; i < 1000; ++i) {
    io_.Run([&] { rv = socket_->Write(buf.get(), kSize, done.callback()); });
    if (rv <= 0)
      break;
  }
  ASSERT_EQ(ERR_IO_PENDING, rv);
  EXPECT_FALSE(done.HasResultWithin(50));
  ASSERT_TRUE(sink.Trigger());
  rv = done.Wait();
  EXPECT_GT(rv, 0);
  EXPECT_LE(rv, kSize);
  io_.Run([&] { EXPECT_TRUE(socket_->WasEverUsed()); });
}

TEST_F(TCPClientSocketTest, WriteToAResetPeerFailsWithoutSignal) {
  PythonPeer resetter;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&resetter, "reset"))));
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletion read;
  ASSERT_EQ(ERR_IO_PENDING, StartRead(buf.get(), &read));
  EXPECT_EQ(1, Write("x"));
  EXPECT_EQ(ERR_CONNECTION_RESET, read.Wait());
  // SIGPIPE keeps its default action, which would end the process.
  struct sigaction action;
  ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &action));
  ASSERT_EQ(SIG_DFL, action.sa_handler);
  EXPECT_EQ(ERR_CONNECTION_RESET, Write("more"));
}

TEST_F(TCPClientSocketTest, DisconnectDropsPendingCallbacks) {
  PythonPeer echo;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&echo, "echo"))));
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletion read;
  int rv;
  io_.Run([&] {
    rv = socket_->Read(buf.get(), buf->size(), read.callback());
    socket_->Disconnect();
  });
  EXPECT_EQ(ERR_IO_PENDING, rv);
  EXPECT_FALSE(read.HasResultWithin(100));
  EXPECT_EQ(0, read.runs());
}

TEST_F(TCPClientSocketTest, OptionsReachTheDescriptor) {
  PythonPeer echo;
  ASSERT_EQ(OK, Connect(AddressList(StartPeer(&echo, "echo"))));
  io_.Run([&] {
    const int fd = socket_->SocketDescriptorForTesting();
    EXPECT_TRUE(socket_->SetKeepAlive(true, 45));
    EXPECT_EQ(1, GetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE));
    EXPECT_EQ(45, GetIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE));
    EXPECT_TRUE(socket_->SetKeepAlive(false, 0));
    EXPECT_EQ(0, GetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE));
    EXPECT_TRUE(socket_->SetNoDelay(false));
    EXPECT_EQ(0, GetIntOption(fd, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_EQ(OK, socket_->SetReceiveBufferSize(8192));
    EXPECT_EQ(16384, GetIntOption(fd, SOL_SOCKET, SO_RCVBUF));
    socket_->ApplySocketTag(SocketTag());
  });
}

}  // namespace
}  // namespace tcp_client_socket_test
}  // namespace mav_net
