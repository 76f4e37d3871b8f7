// The SOCKS5 client socket against a real proxy: microsocks with RFC 1929
// credentials, on a loopback port the fixture picks, in front of the
// python echo peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/files/test/temp_tree.h"
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/socks5_client_socket.h"
#include "net/socket/tcp_client_socket.h"
#include "net/socket/test/socket_test_util.h"
#include "testing/peer_process.h"

namespace mav_net {
namespace socks5_microsocks_test {
namespace {

using test::IOThread;
using test::kLoopback;
using test::PythonPeer;
using test::TestCompletion;

class Socks5MicrosocksTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!mav_testing::ProgramExists("microsocks"))
      GTEST_SKIP() << "microsocks not installed";
    proxy_port_ = mav_testing::PickFreePort(SOCK_STREAM);
    ASSERT_NE(0, proxy_port_);
    ASSERT_TRUE(proxy_.Start(
        {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxy_port_),
         "-u", "alice", "-P", "s3cret"},
        dir_.root().value() + "/microsocks.log"));
    ASSERT_TRUE(mav_testing::WaitForTcpPort("127.0.0.1", proxy_port_, 5000));
    echo_port_ = echo_.Start({"echo", "127.0.0.1"});
    ASSERT_NE(0, echo_port_);
  }
  void TearDown() override {
    io_.Run([&] { socket_.reset(); });
  }

  // The handshake's result through the proxy for `host`:`port`.
  int Handshake(const std::string& host,
                uint16_t port,
                const std::string& user,
                const std::string& password) {
    TestCompletion tcp_done;
    int rv;
    io_.Run([&] {
      tcp_ = std::make_unique<TCPClientSocket>(AddressList(
          IPEndPoint(kLoopback, static_cast<uint16_t>(proxy_port_))));
      rv = tcp_->Connect(tcp_done.callback());
    });
    rv = tcp_done.GetResult(rv);
    if (rv != OK)
      return rv;
    TestCompletion done;
    io_.Run([&] {
      socket_ = std::make_unique<SOCKS5ClientSocket>(std::move(tcp_),
                                                     HostPortPair(host, port));
      EXPECT_TRUE(socket_->SetAuthentication(user, password));
      rv = socket_->Connect(done.callback());
    });
    return done.GetResult(rv);
  }

  mav_base::test::TempTree dir_;
  mav_testing::PeerProcess proxy_;
  PythonPeer echo_;
  int proxy_port_ = 0;
  int echo_port_ = 0;
  IOThread io_;
  std::unique_ptr<TCPClientSocket> tcp_;
  std::unique_ptr<SOCKS5ClientSocket> socket_;
};

TEST_F(Socks5MicrosocksTest, ConnectWithCredentialsCarriesTheStream) {
  ASSERT_EQ(OK, Handshake("127.0.0.1", static_cast<uint16_t>(echo_port_),
                          "alice", "s3cret"));
  auto buf = mav_base::MakeRefCounted<IOBufferWithSize>(5);
  memcpy(buf->data(), "hello", 5);
  TestCompletion wrote;
  int rv;
  io_.Run([&] { rv = socket_->Write(buf.get(), 5, wrote.callback()); });
  EXPECT_EQ(5, wrote.GetResult(rv));
  std::string echoed;
  auto in = mav_base::MakeRefCounted<IOBufferWithSize>(16);
  while (echoed.size() < 5) {
    TestCompletion read;
    io_.Run([&] { rv = socket_->Read(in.get(), 16, read.callback()); });
    rv = read.GetResult(rv);
    if (rv <= 0)
      break;
    echoed.append(in->data(), static_cast<size_t>(rv));
  }
  EXPECT_EQ("hello", echoed);
}

TEST_F(Socks5MicrosocksTest, RefusalsFailTheHandshake) {
  struct Case {
    const char* name;
    const char* host;
    const char* password;
  } const kCases[] = {
      {"wrong password (status 02)", "127.0.0.1", "wrong"},
      {"UDP ASSOCIATE (REP 07)", "0.0.0.0", "s3cret"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ERR_SOCKS_CONNECTION_FAILED,
              Handshake(c.host, static_cast<uint16_t>(echo_port_), "alice",
                        c.password))
        << c.name;
    io_.Run([&] { socket_.reset(); });
  }
}

}  // namespace
}  // namespace socks5_microsocks_test
}  // namespace mav_net
