#include "mavel_base/udp_async_channel.h"

#include <string.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "net/base/net_errors.h"
#include "net/socket/test/fake_stream_socket.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace udp_async_channel_test {
namespace {

using mav_net::IPAddress;
using mav_net::IPEndPoint;
using mav_net::test::FakeStreamSocket;

const IPEndPoint kLocal(IPAddress::IPv4AllZeros(), 0);
const IPEndPoint kPeer(IPAddress(192, 0, 2, 1), 5000);
const IPEndPoint kRelay(IPAddress(127, 0, 0, 1), 7000);

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s.push_back(static_cast<char>(b));
  return s;
}

scoped_refptr<mav_net::IOBufferWithSize> Buffer(const std::string& s) {
  auto buf = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(s.size());
  memcpy(buf->data(), s.data(), s.size());
  return buf;
}

// A scripted datagram socket. Sends take their results from a queue (OK
// when empty; ERR_IO_PENDING keeps the callback for CompleteSend); reads
// hand out queued datagrams, then stay pending.
class FakeDatagramSocket : public UdpAsyncChannel::DatagramSocket {
 public:
  struct Sent {
    std::string data;
    IPEndPoint to;
  };
  struct Script {
    std::deque<int> send_results;
    std::vector<Sent> sent;
    std::deque<std::pair<std::string, IPEndPoint>> datagrams;
    std::deque<int> read_results;  // used before the datagrams
    mav_net::CompletionOnceCallback pending_send;
    mav_net::CompletionOnceCallback pending_read;
    mav_net::IOBuffer* read_buf = nullptr;
    IPEndPoint* read_from = nullptr;
    int sockets = 0;
    int reads = 0;

    void CompleteSend(int result) {
      ASSERT_FALSE(pending_send.is_null());
      std::move(pending_send).Run(result);
    }
    // Delivers one datagram to the pending read.
    void Deliver(const std::string& data, const IPEndPoint& from) {
      ASSERT_FALSE(pending_read.is_null());
      memcpy(read_buf->data(), data.data(), data.size());
      *read_from = from;
      std::move(pending_read).Run(static_cast<int>(data.size()));
    }
  };

  explicit FakeDatagramSocket(Script* script) : script_(script) {
    ++script_->sockets;
  }
  ~FakeDatagramSocket() override {
    script_->pending_read.Reset();
    script_->pending_send.Reset();
  }

  int Listen(const IPEndPoint& address) override {
    bound_ = IPEndPoint(address.address(), 40000);
    return mav_net::OK;
  }
  int RecvFrom(mav_net::IOBuffer* buf,
               int buf_len,
               IPEndPoint* address,
               mav_net::CompletionOnceCallback callback) override {
    ++script_->reads;
    if (!script_->read_results.empty()) {
      const int rv = script_->read_results.front();
      script_->read_results.pop_front();
      return rv;
    }
    if (!script_->datagrams.empty()) {
      auto d = script_->datagrams.front();
      script_->datagrams.pop_front();
      memcpy(buf->data(), d.first.data(), d.first.size());
      *address = d.second;
      return static_cast<int>(d.first.size());
    }
    script_->read_buf = buf;
    script_->read_from = address;
    script_->pending_read = std::move(callback);
    return mav_net::ERR_IO_PENDING;
  }
  int SendTo(mav_net::IOBuffer* buf,
             int buf_len,
             const IPEndPoint& address,
             mav_net::CompletionOnceCallback callback) override {
    script_->sent.push_back(
        {std::string(buf->data(), static_cast<size_t>(buf_len)), address});
    int rv = mav_net::OK;
    if (!script_->send_results.empty()) {
      rv = script_->send_results.front();
      script_->send_results.pop_front();
    }
    if (rv == mav_net::ERR_IO_PENDING)
      script_->pending_send = std::move(callback);
    return rv == mav_net::OK ? buf_len : rv;
  }
  int SetReceiveBufferSize(int32_t size) override { return mav_net::OK; }
  int SetSendBufferSize(int32_t size) override { return mav_net::OK; }
  int GetLocalAddress(IPEndPoint* address) const override {
    *address = bound_;
    return mav_net::OK;
  }

 private:
  Script* script_;
  IPEndPoint bound_;
};

class RecordingClient : public UdpAsyncChannel::Client {
 public:
  struct Packet {
    std::string data;
    IPEndPoint from;
  };
  void OnPacketReceived(const CopyOnWriteBuffer& data,
                        const IPEndPoint& from,
                        mav_base::TimeTicks arrival) override {
    packets.push_back(
        {std::string(reinterpret_cast<const char*>(data.cdata()), data.size()),
         from});
    last_arrival = arrival;
  }
  void OnError() override { ++errors; }

  std::vector<Packet> packets;
  mav_base::TimeTicks last_arrival;
  int errors = 0;
};

class ScopedProxy {
 public:
  explicit ScopedProxy(const std::string& host) {
    EXPECT_TRUE(GetSocks5ProxyConfigHolder()->SetConfig(host, 1080, "", ""));
  }
  ~ScopedProxy() { GetSocks5ProxyConfigHolder()->SetConfig("", 1, "", ""); }
};

class UdpAsyncChannelTest : public ::testing::Test {
 protected:
  // A channel on scripted sockets; control connections get the replies
  // `control_reads` (method selection and UDP ASSOCIATE reply).
  std::unique_ptr<UdpAsyncChannel> Make(
      std::vector<std::string> control_reads = {}) {
    control_reads_ = std::move(control_reads);
    return std::make_unique<UdpAsyncChannel>(
        &client_, &clock_,
        mav_base::BindRepeating(
            [](FakeDatagramSocket::Script* script)
                -> std::unique_ptr<UdpAsyncChannel::DatagramSocket> {
              return std::make_unique<FakeDatagramSocket>(script);
            },
            &script_),
        mav_base::BindRepeating(
            [](UdpAsyncChannelTest* self, const mav_net::AddressList& a)
                -> std::unique_ptr<mav_net::StreamSocket> {
              self->control_records_.push_back(
                  std::make_unique<FakeStreamSocket::Record>());
              auto s = std::make_unique<FakeStreamSocket>(
                  self->control_records_.back().get());
              self->control_ = s.get();
              self->control_addresses_ = a;
              for (const auto& r : self->control_reads_)
                s->AddRead(r);
              return s;
            },
            this));
  }

  std::string SentData(size_t i) { return script_.sent.at(i).data; }

  mav_base::SimpleTestTickClock clock_;
  FakeDatagramSocket::Script script_;
  RecordingClient client_;
  std::vector<std::string> control_reads_;
  std::vector<std::unique_ptr<FakeStreamSocket::Record>> control_records_;
  FakeStreamSocket* control_ = nullptr;
  mav_net::AddressList control_addresses_;
};

TEST_F(UdpAsyncChannelTest, PendingSendQueuesAndItsCompletionDrainsInOrder) {
  auto channel = Make();
  ASSERT_TRUE(channel->Init(kLocal));
  script_.send_results = {mav_net::ERR_IO_PENDING, mav_net::OK,
                          mav_net::ERR_IO_PENDING};
  for (const char* d : {"a", "b", "c", "d"})
    channel->SendTo(Buffer(d), kPeer);
  EXPECT_EQ(1u, script_.sent.size());
  EXPECT_EQ(3u, channel->queued_packets_for_testing());
  script_.CompleteSend(1);
  // b goes at once, c pends again; d waits.
  ASSERT_EQ(3u, script_.sent.size());
  EXPECT_EQ("b", SentData(1));
  EXPECT_EQ("c", SentData(2));
  EXPECT_EQ(1u, channel->queued_packets_for_testing());
  script_.CompleteSend(1);
  ASSERT_EQ(4u, script_.sent.size());
  EXPECT_EQ("d", SentData(3));
  EXPECT_EQ(kPeer, script_.sent[3].to);
}

TEST_F(UdpAsyncChannelTest, TransientSendErrorsAreRetriedOnceThenDropped) {
  struct Case {
    const char* name;
    std::deque<int> results;
    size_t attempts;
  } const kCases[] = {
      {"unreachable twice: dropped",
       {mav_net::ERR_ADDRESS_UNREACHABLE, mav_net::ERR_ADDRESS_UNREACHABLE},
       2},
      {"unreachable then sent", {mav_net::ERR_ADDRESS_UNREACHABLE}, 2},
      {"access denied twice",
       {mav_net::ERR_ACCESS_DENIED, mav_net::ERR_ACCESS_DENIED},
       2},
      {"hard error: no retry", {mav_net::ERR_FAILED}, 1},
  };
  for (const Case& c : kCases) {
    script_ = FakeDatagramSocket::Script();
    auto channel = Make();
    ASSERT_TRUE(channel->Init(kLocal));
    script_.send_results = c.results;
    channel->SendTo(Buffer("x"), kPeer);
    EXPECT_EQ(c.attempts, script_.sent.size()) << c.name;
    // The channel goes on.
    channel->SendTo(Buffer("y"), kPeer);
    EXPECT_EQ(c.attempts + 1, script_.sent.size()) << c.name;
    EXPECT_EQ(1, script_.sockets) << c.name;  // within 4 s: no reset
  }
}

TEST_F(UdpAsyncChannelTest, HardErrorsResetTheSocketAtMostEveryFourSeconds) {
  struct Case {
    int64_t after_us;
    bool reset;
  } const kCases[] = {
      {0, false},      {3999999, false}, {4000000, false},
      {4000001, true}, {60000000, true},
  };
  for (const Case& c : kCases) {
    script_ = FakeDatagramSocket::Script();
    auto channel = Make();
    ASSERT_TRUE(channel->Init(kLocal));
    clock_.Advance(mav_base::TimeDelta::FromMicroseconds(c.after_us));
    script_.send_results = {mav_net::ERR_FAILED};
    channel->SendTo(Buffer("x"), kPeer);
    EXPECT_EQ(c.reset ? 2 : 1, script_.sockets) << c.after_us;
    // A second error right after a reset resets nothing.
    script_.send_results = {mav_net::ERR_FAILED};
    channel->SendTo(Buffer("x"), kPeer);
    EXPECT_EQ(c.reset ? 2 : 1, script_.sockets) << c.after_us;
  }
}

TEST_F(UdpAsyncChannelTest, ReadLoopKeepsGoingOnZeroAndTransientErrors) {
  script_.read_results = {0, mav_net::ERR_CONNECTION_RESET, 0};
  script_.datagrams = {{"one", kPeer}};
  auto channel = Make();
  ASSERT_TRUE(channel->Init(kLocal));
  ASSERT_EQ(1u, client_.packets.size());
  EXPECT_EQ("one", client_.packets[0].data);
  EXPECT_EQ(kPeer, client_.packets[0].from);
  EXPECT_EQ(clock_.NowTicks(), client_.last_arrival);
  script_.Deliver("two", kPeer);
  EXPECT_EQ(2u, client_.packets.size());
  // A hard read error within 4 s of the reset ends the loop.
  script_.read_results = {mav_net::ERR_FAILED};
  const int reads = script_.reads;
  script_.Deliver("three", kPeer);
  EXPECT_EQ(reads + 1, script_.reads);
  EXPECT_TRUE(script_.pending_read.is_null());
}

TEST_F(UdpAsyncChannelTest, QueueHoldsAtMostFourMebibytes) {
  auto channel = Make();
  ASSERT_TRUE(channel->Init(kLocal));
  script_.send_results = {mav_net::ERR_IO_PENDING};
  channel->SendTo(Buffer("first"), kPeer);
  const std::string big(65536, 'q');
  for (int i = 0; i < 64; ++i)
    channel->SendTo(Buffer(big), kPeer);
  EXPECT_EQ(64u, channel->queued_packets_for_testing());
  channel->SendTo(Buffer("one too many"), kPeer);
  EXPECT_EQ(64u, channel->queued_packets_for_testing());
  script_.CompleteSend(5);
  EXPECT_EQ(65u, script_.sent.size());
  EXPECT_EQ(0u, channel->queued_packets_for_testing());
  // Room again once drained.
  script_.send_results = {mav_net::ERR_IO_PENDING};
  channel->SendTo(Buffer("a"), kPeer);
  channel->SendTo(Buffer("b"), kPeer);
  EXPECT_EQ(1u, channel->queued_packets_for_testing());
}

const std::string kMethodNone = Bytes({5, 0});
// UDP ASSOCIATE reply: relay 127.0.0.1:7000.
const std::string kRelayReply = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1B, 0x58});

TEST_F(UdpAsyncChannelTest, RelayFramingOfSentDatagrams) {
  ScopedProxy proxy("127.0.0.1");
  auto channel = Make({kMethodNone, kRelayReply});
  ASSERT_TRUE(channel->Init(kLocal));
  ASSERT_TRUE(channel->IsReady());
  EXPECT_EQ("127.0.0.1:1080", control_addresses_.front().ToString());
  // The request: UDP ASSOCIATE for 0.0.0.0 and the bound port 40000.
  EXPECT_EQ(
      Bytes({5, 3, 0, 1, 2}) + Bytes({5, 3, 0, 1, 0, 0, 0, 0, 0x9C, 0x40}),
      control_records_[0]->written);
  EXPECT_EQ(kRelay, channel->relay_endpoint());
  const std::string payload(100, 'p');
  channel->SendTo(Buffer(payload), kPeer);
  IPAddress v6;
  ASSERT_TRUE(v6.AssignFromIPLiteral("2001:db8::1"));
  channel->SendTo(Buffer(payload), IPEndPoint(v6, 443));
  ASSERT_EQ(2u, script_.sent.size());
  EXPECT_EQ(Bytes({0, 0, 0, 1, 0xC0, 0, 2, 1, 0x13, 0x88}) + payload,
            SentData(0));
  EXPECT_EQ(kRelay, script_.sent[0].to);
  EXPECT_EQ(Bytes({0, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0,    0,
                   0, 0, 0, 0, 0,    0, 0,   0,    1, 0x01, 0xBB}) +
                payload,
            SentData(1));
  EXPECT_EQ(122u, SentData(1).size());
  EXPECT_EQ(0, client_.errors);
}

TEST_F(UdpAsyncChannelTest, RelayDatagramsAreTakenOnlyFromTheRelay) {
  ScopedProxy proxy("127.0.0.1");
  const std::string v4_header = Bytes({0, 0, 0, 1, 192, 0, 2, 1, 0x13, 0x88});
  const std::string v6_header =
      Bytes({0, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0, 0,
             0, 0, 0, 0, 0,    0, 0,   0,    1, 0, 80});
  const IPEndPoint foreign(IPAddress(127, 0, 0, 1), 7001);
  struct Case {
    const char* name;
    std::string datagram;
    IPEndPoint from;
    bool delivered;
    std::string payload;
    std::string sender;
  } const kCases[] = {
      {"11 bytes: 1 byte of payload", v4_header + "z", kRelay, true, "z",
       "192.0.2.1:5000"},
      {"10 bytes: nothing behind the header", v4_header, kRelay, false, "", ""},
      {"3 bytes", Bytes({0, 0, 0}), kRelay, false, "", ""},
      {"IPv6 header", v6_header + "six", kRelay, true, "six",
       "[2001:db8::1]:80"},
      {"22-byte IPv6 header alone", v6_header, kRelay, false, "", ""},
      {"from another port: forged", v4_header + "z", foreign, false, "", ""},
      {"FRAG 1", Bytes({0, 0, 1, 1, 192, 0, 2, 1, 0x13, 0x88}) + "z", kRelay,
       false, "", ""},
  };
  for (const Case& c : kCases) {
    script_ = FakeDatagramSocket::Script();
    client_ = RecordingClient();
    auto channel = Make({kMethodNone, kRelayReply});
    ASSERT_TRUE(channel->Init(kLocal));
    script_.Deliver(c.datagram, c.from);
    ASSERT_EQ(c.delivered ? 1u : 0u, client_.packets.size()) << c.name;
    if (c.delivered) {
      EXPECT_EQ(c.payload, client_.packets[0].data) << c.name;
      EXPECT_EQ(c.sender, client_.packets[0].from.ToString()) << c.name;
    }
  }
}

TEST_F(UdpAsyncChannelTest, RelayBoundToAnyAddressIsTheProxysAddress) {
  ScopedProxy proxy("127.0.0.3");
  auto channel =
      Make({kMethodNone, Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0x1B, 0x58})});
  ASSERT_TRUE(channel->Init(kLocal));
  EXPECT_EQ("127.0.0.3:7000", channel->relay_endpoint().ToString());
}

TEST_F(UdpAsyncChannelTest, SendsBeforeTheHandshakeAreDropped) {
  ScopedProxy proxy("127.0.0.1");
  auto channel = Make({kMethodNone});  // the reply has not come yet
  ASSERT_TRUE(channel->Init(kLocal));
  EXPECT_FALSE(channel->IsReady());
  channel->SendTo(Buffer("early"), kPeer);
  EXPECT_TRUE(script_.sent.empty());
  control_->AddRead(kRelayReply);
  ASSERT_TRUE(control_->CompletePending());
  EXPECT_TRUE(channel->IsReady());
  channel->SendTo(Buffer("late"), kPeer);
  EXPECT_EQ(1u, script_.sent.size());
}

TEST_F(UdpAsyncChannelTest, ControlConnectionEndStopsTheRelayWithoutReset) {
  ScopedProxy proxy("127.0.0.1");
  auto channel = Make({kMethodNone, kRelayReply});
  ASSERT_TRUE(channel->Init(kLocal));
  ASSERT_TRUE(channel->IsReady());
  // The control read is pending; the proxy closes.
  control_->SetEndResult(0);
  ASSERT_TRUE(control_->CompletePending());
  EXPECT_FALSE(channel->IsReady());
  EXPECT_EQ(1, client_.errors);
  EXPECT_EQ(1, script_.sockets);  // no reset
  channel->SendTo(Buffer("into the void"), kPeer);
  EXPECT_TRUE(script_.sent.empty());
}

TEST_F(UdpAsyncChannelTest, ControlReadErrorRebuildsTheRelayAtMostEvery4s) {
  struct Case {
    int64_t after_us;
    bool rebuilt;
  } const kCases[] = {{1000000, false}, {4000001, true}};
  for (const Case& c : kCases) {
    ScopedProxy proxy("127.0.0.1");
    script_ = FakeDatagramSocket::Script();
    client_ = RecordingClient();
    control_records_.clear();
    auto channel = Make({kMethodNone, kRelayReply});
    ASSERT_TRUE(channel->Init(kLocal));
    ASSERT_TRUE(channel->IsReady());
    clock_.Advance(mav_base::TimeDelta::FromMicroseconds(c.after_us));
    // The control read fails; a reset (when allowed) destroys the old
    // control connection from inside its own completion.
    control_->SetEndResult(mav_net::ERR_CONNECTION_RESET);
    ASSERT_TRUE(control_->CompletePending());
    EXPECT_EQ(c.rebuilt ? 2 : 1, script_.sockets) << c.after_us;
    EXPECT_EQ(c.rebuilt ? 2u : 1u, control_records_.size()) << c.after_us;
    EXPECT_EQ(c.rebuilt, channel->IsReady()) << c.after_us;
    EXPECT_EQ(c.rebuilt ? 0 : 1, client_.errors) << c.after_us;
    if (c.rebuilt) {
      EXPECT_TRUE(control_records_[0]->destroyed);
      channel->SendTo(Buffer("again"), kPeer);
      EXPECT_EQ(1u, script_.sent.size());
    }
  }
}

TEST_F(UdpAsyncChannelTest, FailedHandshakeReportsOnError) {
  ScopedProxy proxy("127.0.0.1");
  auto channel = Make({kMethodNone, Bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0})});
  ASSERT_TRUE(channel->Init(kLocal));
  EXPECT_EQ(1, client_.errors);
  EXPECT_FALSE(channel->IsReady());
}

}  // namespace
}  // namespace udp_async_channel_test
}  // namespace mavel
