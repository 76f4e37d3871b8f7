#include "net/socket/socks5_client_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "net/base/net_errors.h"
#include "net/socket/test/fake_stream_socket.h"

namespace mav_net {
namespace {

using test::FakeStreamSocket;

const std::string kGreeting("\x05\x03\x00\x01\x02", 5);
const std::string kMethodNone("\x05\x00", 2);
const std::string kMethodAuth("\x05\x02", 2);
const std::string kAuthOk("\x01\x00", 2);
// Reply with an IPv4 bound address 192.168.1.1:40000.
const std::string kReplyV4("\x05\x00\x00\x01\xC0\xA8\x01\x01\x9C\x40", 10);
const std::string kConnect10123("\x05\x01\x00\x01\x0A\x01\x02\x03\x1F\x40", 10);

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s.push_back(static_cast<char>(b));
  return s;
}

// Splits `s` at the given offsets.
std::vector<std::string> Split(const std::string& s,
                               std::vector<size_t> sizes) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t n : sizes) {
    parts.push_back(s.substr(at, n));
    at += n;
  }
  if (at < s.size())
    parts.push_back(s.substr(at));
  return parts;
}

class SOCKS5ClientSocketTest : public testing::Test {
 protected:
  // Makes the socket for `host`:`port`; the transport stays reachable
  // through transport_.
  void Make(const std::string& host, uint16_t port) {
    auto transport = std::make_unique<FakeStreamSocket>(&record_);
    transport_ = transport.get();
    transport_->set_connected(true);
    socket_ = std::make_unique<SOCKS5ClientSocket>(std::move(transport),
                                                   HostPortPair(host, port));
  }
  void Feed(const std::vector<std::string>& chunks) {
    for (const auto& c : chunks)
      transport_->AddRead(c);
  }
  // Connect's result, completing async operations one by one.
  int Connect() {
    int result = 1;
    int rv = socket_->Connect(
        mav_base::BindOnce([](int* out, int rv) { *out = rv; }, &result));
    if (rv != ERR_IO_PENDING)
      return rv;
    while (result == 1 && transport_->CompletePending()) {
    }
    return result == 1 ? ERR_IO_PENDING : result;
  }

  FakeStreamSocket::Record record_;
  FakeStreamSocket* transport_ = nullptr;
  std::unique_ptr<SOCKS5ClientSocket> socket_;
};

TEST_F(SOCKS5ClientSocketTest, RequestBytesFollowTheDestination) {
  struct Case {
    const char* host;
    uint16_t port;
    std::string request;
  } const kCases[] = {
      {"10.1.2.3", 8000, kConnect10123},
      {"0.0.0.0", 5000, Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0x13, 0x88})},
      {"::", 80, Bytes({5, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80})},
      {"::1", 80, Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80})},
      {"peer.example", 443,
       Bytes({5, 1, 0, 3, 12}) + "peer.example" + Bytes({1, 0xBB})},
  };
  for (const Case& c : kCases) {
    record_ = FakeStreamSocket::Record();
    Make(c.host, c.port);
    Feed({kMethodNone, kReplyV4});
    EXPECT_EQ(OK, Connect()) << c.host;
    EXPECT_EQ(kGreeting + c.request, record_.written) << c.host;
    EXPECT_TRUE(socket_->IsConnected());
    socket_.reset();
  }
}

TEST_F(SOCKS5ClientSocketTest, SplitRepliesAreReadToTheirEndAndNoFurther) {
  const std::string v6 = Bytes({5, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0,    0,
                                0, 0, 0, 0, 0,    0, 0,   0,    9, 0x13, 0x89});
  const std::string domain = Bytes({5, 0, 0, 3, 4}) + "host" + Bytes({0, 1});
  const std::string empty_domain = Bytes({5, 0, 0, 3, 0, 0, 1});
  struct Case {
    const char* name;
    std::string host;
    std::vector<std::string> chunks;
    int result;
    std::string udp;  // relay address text, "" when none
  } const kCases[] = {
      {"v4 whole", "0.0.0.0", {kMethodNone, kReplyV4}, OK, "192.168.1.1:40000"},
      {"v4 3+2+rest",
       "0.0.0.0",
       {kMethodNone, kReplyV4.substr(0, 3), kReplyV4.substr(3, 2),
        kReplyV4.substr(5)},
       OK,
       "192.168.1.1:40000"},
      {"v4 byte-wise", "0.0.0.0",
       [&] {
         std::vector<std::string> v = {kMethodNone.substr(0, 1),
                                       kMethodNone.substr(1)};
         for (char ch : kReplyV4)
           v.push_back(std::string(1, ch));
         return v;
       }(),
       OK, "192.168.1.1:40000"},
      {"v6 split", "::", {kMethodNone}, OK, "[2001:db8::9]:5001"},
      {"domain for UDP: no relay", "0.0.0.0", {kMethodNone, domain}, OK, ""},
      {"domain of length 0", "10.1.2.3", {kMethodNone, empty_domain}, OK, ""},
      {"CONNECT reply drops the bound address",
       "10.1.2.3",
       {kMethodNone, kReplyV4},
       OK,
       ""},
      {"REP 05",
       "10.1.2.3",
       {kMethodNone, Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"VER 04 in reply",
       "10.1.2.3",
       {kMethodNone, Bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"RSV 01",
       "10.1.2.3",
       {kMethodNone, Bytes({5, 0, 1, 1, 0, 0, 0, 0, 0, 0})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"ATYP 02",
       "10.1.2.3",
       {kMethodNone, Bytes({5, 0, 0, 2, 0})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"METHOD 01 though offered",
       "10.1.2.3",
       {Bytes({5, 1})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"METHOD FF",
       "10.1.2.3",
       {Bytes({5, 0xff})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
      {"VER 04 in selection",
       "10.1.2.3",
       {Bytes({4, 0})},
       ERR_SOCKS_CONNECTION_FAILED,
       ""},
  };
  for (const Case& c : kCases) {
    for (bool async : {false, true}) {
      record_ = FakeStreamSocket::Record();
      Make(c.host, 5000);
      transport_->set_async(async);
      Feed(c.chunks);
      if (std::string(c.name) == "v6 split")
        Feed(Split(v6, {1, 4, 16}));
      // Bytes behind the reply belong to the stream and stay unread.
      transport_->AddRead("tail");
      EXPECT_EQ(c.result, Connect()) << c.name << " async=" << async;
      if (c.result == OK) {
        EXPECT_EQ(4u, transport_->unread_bytes()) << c.name;
      }
      EXPECT_EQ(c.udp, socket_->GetSocks5UdpAddress().address().empty()
                           ? std::string()
                           : socket_->GetSocks5UdpAddress().ToString())
          << c.name;
      EXPECT_EQ(c.result == OK, socket_->IsConnected()) << c.name;
      socket_.reset();
    }
  }
}

TEST_F(SOCKS5ClientSocketTest, ProxyClosingOrFailingDuringAnyRead) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    int end;
    int result;
  } const kCases[] = {
      {"closed before selection", {}, 0, ERR_SOCKS_CONNECTION_FAILED},
      {"closed inside selection", {"\x05"}, 0, ERR_SOCKS_CONNECTION_FAILED},
      {"closed inside auth reply",
       {kMethodAuth, "\x01"},
       0,
       ERR_SOCKS_CONNECTION_FAILED},
      {"closed inside reply",
       {kMethodNone, kReplyV4.substr(0, 7)},
       0,
       ERR_SOCKS_CONNECTION_FAILED},
      {"reset inside reply",
       {kMethodNone, kReplyV4.substr(0, 7)},
       ERR_CONNECTION_RESET,
       ERR_CONNECTION_RESET},
  };
  for (const Case& c : kCases) {
    record_ = FakeStreamSocket::Record();
    Make("10.1.2.3", 8000);
    Feed(c.chunks);
    transport_->SetEndResult(c.end);
    EXPECT_EQ(c.result, Connect()) << c.name;
    socket_.reset();
  }
}

TEST_F(SOCKS5ClientSocketTest, SubNegotiationSendsCredentialsAndChecksStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> auth_reply;
    int result;
  } const kCases[] = {
      {"status 00", {kAuthOk}, OK},
      {"status 00 byte-wise", {"\x01", std::string(1, '\0')}, OK},
      {"status 01", {"\x01\x01"}, ERR_SOCKS_CONNECTION_FAILED},
      {"status 02 byte-wise", {"\x01", "\x02"}, ERR_SOCKS_CONNECTION_FAILED},
  };
  for (const Case& c : kCases) {
    record_ = FakeStreamSocket::Record();
    Make("10.1.2.3", 8000);
    ASSERT_TRUE(socket_->SetAuthentication("alice", "s3cret"));
    Feed({kMethodAuth});
    Feed(c.auth_reply);
    Feed({kReplyV4});
    EXPECT_EQ(c.result, Connect()) << c.name;
    std::string want =
        kGreeting + Bytes({1, 5}) + "alice" + Bytes({6}) + "s3cret";
    if (c.result == OK)
      want += kConnect10123;  // the request only after a good status
    EXPECT_EQ(want, record_.written) << c.name;
    socket_.reset();
  }
}

TEST_F(SOCKS5ClientSocketTest, CredentialLimitsAndEmptyCredentials) {
  Make("10.1.2.3", 8000);
  EXPECT_TRUE(
      socket_->SetAuthentication(std::string(255, 'u'), std::string(255, 'p')));
  EXPECT_FALSE(socket_->SetAuthentication(std::string(256, 'u'), "p"));
  EXPECT_FALSE(socket_->SetAuthentication("u", std::string(256, 'p')));
  EXPECT_TRUE(socket_->SetAuthentication("", ""));
  Feed({kMethodAuth, kAuthOk, kReplyV4});
  EXPECT_EQ(OK, Connect());
  EXPECT_EQ(kGreeting + Bytes({1, 0, 0}) + kConnect10123, record_.written);
}

TEST_F(SOCKS5ClientSocketTest, PartialWritesContinueWhereTheyStopped) {
  Make("peer.example", 443);
  transport_->set_max_write(3);
  Feed({kMethodNone, kReplyV4});
  EXPECT_EQ(OK, Connect());
  EXPECT_EQ(
      kGreeting + Bytes({5, 1, 0, 3, 12}) + "peer.example" + Bytes({1, 0xBB}),
      record_.written);
  EXPECT_GT(record_.writes, 6);
}

TEST_F(SOCKS5ClientSocketTest, HostLongerThan255FailsBeforeWriting) {
  Make(std::string(256, 'h'), 80);
  EXPECT_EQ(ERR_SOCKS_CONNECTION_FAILED, Connect());
  EXPECT_TRUE(record_.written.empty());
  record_ = FakeStreamSocket::Record();
  Make(std::string(255, 'h'), 80);
  Feed({kMethodNone, kReplyV4});
  EXPECT_EQ(OK, Connect());
}

TEST_F(SOCKS5ClientSocketTest, CompletedHandshakeConnectsAgainWithoutWriting) {
  Make("10.1.2.3", 8000);
  Feed({kMethodNone, kReplyV4});
  ASSERT_EQ(OK, Connect());
  const size_t written = record_.written.size();
  EXPECT_EQ(OK, Connect());
  EXPECT_EQ(written, record_.written.size());
  EXPECT_FALSE(socket_->WasEverUsed());
  // Reads and writes pass through after the handshake.
  transport_->AddRead("data");
  auto buf = mav_base::MakeRefCounted<IOBuffer>(16);
  EXPECT_EQ(4, socket_->Read(buf.get(), 16, CompletionOnceCallback()));
  EXPECT_TRUE(socket_->WasEverUsed());
  socket_->Disconnect();
  EXPECT_FALSE(socket_->IsConnected());
  socket_.reset();
  EXPECT_TRUE(record_.destroyed);
}

TEST_F(SOCKS5ClientSocketTest, DestroyedWhileHandshakingRunsNoCallback) {
  Make("10.1.2.3", 8000);
  transport_->set_async(true);
  bool ran = false;
  EXPECT_EQ(ERR_IO_PENDING, socket_->Connect(mav_base::BindOnce(
                                [](bool* ran, int) { *ran = true; }, &ran)));
  socket_.reset();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(record_.destroyed);
}

}  // namespace
}  // namespace mav_net
