#include "vexa/ping/icmp_packet_socket.h"

#include <gtest/gtest.h>
#include <string.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "net/base/ip_address.h"
#include "net/base/net_errors.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace icmp_packet_socket_test {
namespace {

using mav_net::IPAddress;
using mav_net::IPEndPoint;

struct Script {
  std::deque<int> send_results;
  std::vector<std::pair<std::string, IPEndPoint>> sent;
  std::deque<std::pair<std::string, IPEndPoint>> datagrams;
  // Used before the datagrams.
  std::deque<int> read_results;
  mav_net::CompletionOnceCallback pending_send;
  mav_net::CompletionOnceCallback pending_read;
  int sockets = 0;
  int reads = 0;
};

class ScriptedSocket : public IcmpPacketSocket::DatagramSocket {
 public:
  explicit ScriptedSocket(Script* script) : script_(script) {
    ++script_->sockets;
  }
  ~ScriptedSocket() override {
    script_->pending_read.Reset();
    script_->pending_send.Reset();
  }
  int Listen(const IPEndPoint&) override { return mav_net::OK; }
  int RecvFrom(mav_net::IOBuffer* buf,
               int,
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
    script_->pending_read = std::move(callback);
    return mav_net::ERR_IO_PENDING;
  }
  int SendTo(mav_net::IOBuffer* buf,
             int buf_len,
             const IPEndPoint& address,
             mav_net::CompletionOnceCallback callback) override {
    script_->sent.push_back(
        {std::string(buf->data(), static_cast<size_t>(buf_len)), address});
    int rv = buf_len;
    if (!script_->send_results.empty()) {
      rv = script_->send_results.front();
      script_->send_results.pop_front();
    }
    if (rv == mav_net::ERR_IO_PENDING)
      script_->pending_send = std::move(callback);
    return rv;
  }
  int SetReceiveBufferSize(int32_t) override { return mav_net::OK; }
  int SetSendBufferSize(int32_t) override { return mav_net::OK; }

 private:
  Script* const script_;
};

class RecordingClient : public IcmpPacketSocket::Client {
 public:
  void OnPacketReceived(mavel::CopyOnWriteBuffer data,
                        const IPEndPoint& from,
                        mav_base::TimeTicks) override {
    packets.emplace_back(std::string(data.cdata<char>(), data.size()), from);
  }
  std::vector<std::pair<std::string, IPEndPoint>> packets;
};

std::unique_ptr<IcmpPacketSocket::DatagramSocket> MakeSocket(Script* script) {
  return std::make_unique<ScriptedSocket>(script);
}

scoped_refptr<mav_net::IOBufferWithSize> Datagram(const std::string& text) {
  return mav_base::MakeRefCounted<IOBufferFromCopyOnWrite>(
      mavel::CopyOnWriteBuffer(text));
}

const IPEndPoint kTarget(IPAddress(127, 0, 0, 2), 0);

class IcmpPacketSocketTest : public testing::Test {
 protected:
  void Start() {
    socket_ = std::make_unique<IcmpPacketSocket>(
        &client_, &clock_, mav_base::BindRepeating(&MakeSocket, &script_));
    ASSERT_TRUE(socket_->Init(IPEndPoint(IPAddress::IPv4AllZeros(), 0)));
  }
  std::vector<std::string> SentTexts() const {
    std::vector<std::string> texts;
    for (const auto& s : script_.sent)
      texts.push_back(s.first);
    return texts;
  }

  mav_base::SimpleTestTickClock clock_;
  Script script_;
  RecordingClient client_;
  std::unique_ptr<IcmpPacketSocket> socket_;
};

TEST_F(IcmpPacketSocketTest, TransientSendErrorIsRetriedOnceThenDropped) {
  Start();
  clock_.Advance(mav_base::TimeDelta::FromSeconds(5));
  script_.send_results = {mav_net::ERR_CONNECTION_RESET,
                          mav_net::ERR_CONNECTION_RESET};
  socket_->SendTo(Datagram("a"), kTarget);
  EXPECT_EQ((std::vector<std::string>{"a", "a"}), SentTexts());
  EXPECT_EQ(2, script_.sockets) << "more than 4 s after the last reset";
  socket_->SendTo(Datagram("b"), kTarget);
  EXPECT_EQ((std::vector<std::string>{"a", "a", "b"}), SentTexts());
}

TEST_F(IcmpPacketSocketTest, SocketIsRecreatedAtMostEveryFourSeconds) {
  Start();
  struct Step {
    int64_t advance_ms;
    int sockets_after;
  };
  // From the reset at 0: 4,000 ms is not past the gate, 4,001 ms is;
  // then 4,000 ms after that second reset is still inside.
  const Step kSteps[] = {{4000, 1}, {1, 2}, {3999, 2}, {1, 2}, {1, 3}};
  for (const Step& step : kSteps) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(step.advance_ms));
    script_.send_results = {mav_net::ERR_FAILED};
    socket_->SendTo(Datagram("x"), kTarget);
    EXPECT_EQ(step.sockets_after, script_.sockets) << step.advance_ms;
  }
}

TEST_F(IcmpPacketSocketTest, PendingSendQueuesInOrder) {
  Start();
  script_.send_results = {mav_net::ERR_IO_PENDING};
  socket_->SendTo(Datagram("1"), kTarget);
  socket_->SendTo(Datagram("2"), kTarget);
  socket_->SendTo(Datagram("3"), kTarget);
  EXPECT_EQ((std::vector<std::string>{"1"}), SentTexts());
  EXPECT_EQ(2u, socket_->queued_packets_for_testing());
  std::move(script_.pending_send).Run(1);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), SentTexts());
  EXPECT_EQ(0u, socket_->queued_packets_for_testing());
}

TEST_F(IcmpPacketSocketTest, ReadLoopSkipsEmptyAndTransientAndAddsIpHeader) {
  const IPEndPoint from(IPAddress(127, 0, 0, 3), 0);
  // A bare echo reply (the datagram socket) and one with its IPv4 header
  // (the raw socket).
  const std::string bare("\x00\x00\x12\x34\x43\x7a\x00\x01", 8);
  std::string raw(20, '\0');
  raw[0] = 0x45;
  raw += bare;
  script_.read_results = {0, mav_net::ERR_CONNECTION_RESET};
  script_.datagrams = {{bare, from}, {raw, from}};
  Start();
  ASSERT_EQ(2u, client_.packets.size());
  const std::string& framed = client_.packets[0].first;
  ASSERT_EQ(28u, framed.size());
  EXPECT_EQ(0x45, framed[0]);
  EXPECT_EQ(28, (uint8_t(framed[2]) << 8) | uint8_t(framed[3]));
  EXPECT_EQ(1, framed[9]) << "ICMP";
  EXPECT_EQ(std::string("\x7f\x00\x00\x03", 4), framed.substr(12, 4));
  EXPECT_EQ(bare, framed.substr(20));
  EXPECT_EQ(raw, client_.packets[1].first);
  EXPECT_EQ(from, client_.packets[0].second);
  EXPECT_FALSE(script_.pending_read.is_null()) << "reading goes on";
}

TEST_F(IcmpPacketSocketTest, HardReadErrorInsideTheGateEndsTheLoop) {
  Start();
  const int reads = script_.reads;
  std::move(script_.pending_read).Run(mav_net::ERR_FAILED);
  EXPECT_EQ(reads, script_.reads) << "no further read";
  EXPECT_EQ(1, script_.sockets);

  // Past the gate the same error makes a new socket that reads.
  Script later;
  clock_.Advance(mav_base::TimeDelta::FromSeconds(5));
  socket_ = std::make_unique<IcmpPacketSocket>(
      &client_, &clock_, mav_base::BindRepeating(&MakeSocket, &later));
  ASSERT_TRUE(socket_->Init(IPEndPoint(IPAddress::IPv4AllZeros(), 0)));
  clock_.Advance(mav_base::TimeDelta::FromSeconds(5));
  std::move(later.pending_read).Run(mav_net::ERR_FAILED);
  EXPECT_EQ(2, later.sockets);
  EXPECT_FALSE(later.pending_read.is_null());
  socket_.reset();
}

}  // namespace
}  // namespace icmp_packet_socket_test
}  // namespace vexa
