#include "vexa/ping/ping_tool_impl.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "net/base/net_errors.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace ping_tool_test {
namespace {

using mav_net::IPAddress;
using mav_net::IPEndPoint;

struct Sent {
  std::vector<uint8_t> bytes;
  IPEndPoint to;
};

// Sends succeed at once; reads stay pending (replies are handed to the
// tool directly).
class RecordingSocket : public IcmpPacketSocket::DatagramSocket {
 public:
  explicit RecordingSocket(std::vector<Sent>* sent) : sent_(sent) {}
  int Listen(const IPEndPoint&) override { return mav_net::OK; }
  int RecvFrom(mav_net::IOBuffer*,
               int,
               IPEndPoint*,
               mav_net::CompletionOnceCallback) override {
    return mav_net::ERR_IO_PENDING;
  }
  int SendTo(mav_net::IOBuffer* buf,
             int len,
             const IPEndPoint& to,
             mav_net::CompletionOnceCallback) override {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(buf->data());
    sent_->push_back({std::vector<uint8_t>(p, p + len), to});
    return len;
  }
  int SetReceiveBufferSize(int32_t) override { return mav_net::OK; }
  int SetSendBufferSize(int32_t) override { return mav_net::OK; }

 private:
  std::vector<Sent>* const sent_;
};

std::unique_ptr<IcmpPacketSocket::DatagramSocket> MakeSocket(
    std::vector<Sent>* sent) {
  return std::make_unique<RecordingSocket>(sent);
}

std::vector<IPAddress> ResolveLiteral(const std::string& host) {
  IPAddress address;
  if (host == "unknown.invalid" || !address.AssignFromIPLiteral(host))
    return {};
  return {address};
}

int Gateway(IPAddress* address) {
  *address = IPAddress(127, 0, 0, 2);
  return 0;
}

// The reply the kernel would give to `request`, with its IPv4 header.
mavel::CopyOnWriteBuffer Reply(const std::vector<uint8_t>& request) {
  std::vector<uint8_t> d(20, 0);
  d[0] = 0x45;
  d.insert(d.end(), request.begin(), request.end());
  d[20] = 0;
  return mavel::CopyOnWriteBuffer(d.data(), d.size());
}

uint16_t Identifier(const std::vector<uint8_t>& request) {
  uint16_t id;
  memcpy(&id, &request[4], 2);
  return id;
}

class PingToolTest : public testing::Test {
 protected:
  void Make(const std::string& os = "13.0") {
    PingToolImpl::Hooks hooks;
    hooks.clock = runner_->clock();
    hooks.socket_factory = mav_base::BindRepeating(&MakeSocket, &sent_);
    hooks.get_gateway = mav_base::BindRepeating(&Gateway);
    hooks.os_version =
        mav_base::BindRepeating([](std::string v) { return v; }, os);
    hooks.resolve = mav_base::BindRepeating(&ResolveLiteral);
    hooks.default_ip_list = mav_base::BindRepeating(
        [] { return std::vector<std::string>{"127.0.0.9"}; });
    tool_ = std::make_unique<PingToolImpl>(hooks);
    tool_->InitializeOnRunner(runner_);
  }
  void TearDown() override {
    if (tool_)
      tool_->ShutDownOnRunner();
  }
  void Run(int64_t ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  static PingPolicy Policy(std::vector<std::string> ips, uint32_t flags = 0) {
    PingPolicy p;
    p.flags = flags;
    p.ip_list = std::move(ips);
    return p;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  std::vector<Sent> sent_;
  std::unique_ptr<PingToolImpl> tool_;
};

TEST_F(PingToolTest, PolicyIsClampedAndOnlyTheFirstAfterStopApplies) {
  Make();
  struct Case {
    uint32_t packet_size;
    size_t echo_bytes;
  };
  const Case kCases[] = {{0, 1408}, {11, 20}, {12, 20}, {70000, 65516}};
  for (const Case& c : kCases) {
    PingPolicy p = Policy({"127.0.0.3"});
    p.packet_size = c.packet_size;
    p.run_period = 1000;
    tool_->SetPingPolicy(p);
    runner_->RunUntilIdle();
    EXPECT_EQ(1000u, tool_->policy().ping_interval);
    EXPECT_EQ(10u, tool_->policy().ping_count);
    EXPECT_EQ(30000u, tool_->policy().run_period);
    auto task = mav_base::MakeRefCounted<PingTask>();
    task->packet_size = tool_->policy().packet_size;
    EXPECT_EQ(c.echo_bytes,
              PingToolImpl::BuildEchoRequest(*task, runner_->NowTicks()).size())
        << c.packet_size;
    PingPolicy ignored = Policy({"127.0.0.4"});
    ignored.packet_size = 100;
    tool_->SetPingPolicy(ignored);
    runner_->RunUntilIdle();
    EXPECT_NE(100u, tool_->policy().packet_size) << "ignored until Stop";
    tool_->Stop();
    tool_->Stop();  // the policy counter back below 0, as after a leave
    tool_->Start();
    tool_->Start();
    runner_->RunUntilIdle();
  }
}

TEST_F(PingToolTest, EchoRequestLayoutAndChecksum) {
  auto task = mav_base::MakeRefCounted<PingTask>();
  task->identifier = 1025;
  task->sequence = 7;
  task->packet_size = 16;
  const std::vector<uint8_t> m =
      PingToolImpl::BuildEchoRequest(*task, mav_base::TimeTicks());
  ASSERT_EQ(24u, m.size());
  EXPECT_EQ(8, m[0]);
  EXPECT_EQ(1025, Identifier(m));
  EXPECT_EQ(0x58, m[18]);
  EXPECT_EQ(0x58, m[23]);
  uint32_t sum = 0;
  for (size_t i = 0; i < m.size(); i += 2)
    sum += (uint32_t{m[i]} << 8) | m[i + 1];
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(0xFFFFu, sum);
}

TEST_F(PingToolTest, RoundsSendFourEchoesInIdentifierOrderThenTheTail) {
  Make();
  tool_->SetPingPolicy(Policy({"127.0.0.11", "127.0.0.12", "unknown.invalid",
                               "127.0.0.13", "127.0.0.14", "127.0.0.15",
                               "127.0.0.16"}));
  tool_->RequestPingFromServer();
  runner_->RunUntilIdle();
  EXPECT_TRUE(sent_.empty()) << "flags 0: no run";
  tool_->Stop();
  tool_->Start();
  tool_->SetPingPolicy(Policy({"127.0.0.11", "127.0.0.12", "unknown.invalid",
                               "127.0.0.13", "127.0.0.14", "127.0.0.15",
                               "127.0.0.16"},
                              kPingFlagTimeout));
  runner_->RunUntilIdle();
  ASSERT_EQ(6u, tool_->tasks().size()) << "the unresolved host is left out";
  tool_->SignalTimeOut();
  runner_->RunUntilIdle();
  ASSERT_TRUE(tool_->run_going_on());
  for (int round = 1; round <= 20; ++round) {
    sent_.clear();
    Run(1000);
    std::vector<std::string> to;
    for (const Sent& s : sent_)
      to.push_back(s.to.address().ToString());
    if (round <= 10) {
      EXPECT_EQ((std::vector<std::string>{"127.0.0.11", "127.0.0.12",
                                          "127.0.0.13", "127.0.0.14"}),
                to)
          << round;
    } else {
      EXPECT_EQ((std::vector<std::string>{"127.0.0.15", "127.0.0.16"}), to)
          << round;
    }
  }
  sent_.clear();
  Run(1000);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(tool_->run_going_on()) << "the 2-s tail";
  Run(1999);
  EXPECT_TRUE(tool_->run_going_on());
  Run(1);
  EXPECT_FALSE(tool_->run_going_on());
}

TEST_F(PingToolTest, RepliesGiveRoundTripsThatAge) {
  Make();
  tool_->SetPingPolicy(Policy({"127.0.0.11"}, kPingFlagTimeout));
  tool_->SignalTimeOut();
  runner_->RunUntilIdle();
  Run(1000);
  ASSERT_EQ(1u, sent_.size());
  const std::vector<uint8_t> first = sent_[0].bytes;
  const IPEndPoint target(IPAddress(127, 0, 0, 11), 0);
  // Under 1 ms: not counted.
  tool_->OnPacketReceived(Reply(first), target, runner_->NowTicks());
  EXPECT_EQ(0u, tool_->tasks().begin()->second->replies);
  Run(5);
  // From another address: dropped.
  tool_->OnPacketReceived(Reply(first), IPEndPoint(IPAddress(127, 0, 0, 12), 0),
                          runner_->NowTicks());
  EXPECT_EQ(0u, tool_->tasks().begin()->second->replies);
  // The datagram socket's rewritten identifier: found by the payload copy.
  mavel::CopyOnWriteBuffer rewritten = Reply(first);
  const uint16_t other = 17274;
  memcpy(rewritten.data() + 24, &other, 2);
  tool_->OnPacketReceived(rewritten, target, runner_->NowTicks());
  EXPECT_EQ(1u, tool_->tasks().begin()->second->replies);
  EXPECT_EQ(5u, tool_->tasks().begin()->second->max_rtt);

  // The run ends after 10 rounds, one empty round and the tail.
  Run(9000 + 1000 + 2000);
  EXPECT_FALSE(tool_->run_going_on());
  EXPECT_EQ(5u, tool_->GetIpListRtt());
  Run(2994);  // published at the tail's end, 5 ms before
  EXPECT_EQ(5u, tool_->GetIpListRtt());
  Run(1);
  EXPECT_EQ(0u, tool_->GetIpListRtt()) << "3000 ms old";
}

TEST_F(PingToolTest, GatewayPingEveryTwoSecondsAndTheOsGate) {
  struct Case {
    const char* os;
    uint32_t permission;
    bool allowed;
  };
  const Case kCases[] = {
      {"13.7", 0, true}, {"14.0", 0, false}, {"14.0", 1, true},
      {"15.1.2", 0, false}, {"not a version", 0, true}};
  for (const Case& c : kCases) {
    sent_.clear();
    Make(c.os);
    PingPolicy p = Policy({}, kPingFlagGateway);
    p.gateway_permission = c.permission;
    tool_->SetPingPolicy(p);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.allowed, tool_->gateway_allowed()) << c.os;
    Run(4000);
    EXPECT_EQ(c.allowed ? 2u : 0u, sent_.size()) << c.os;
    if (c.allowed) {
      EXPECT_EQ(IPEndPoint(IPAddress(127, 0, 0, 2), 1025), sent_[0].to);
      EXPECT_EQ(PingToolImpl::kGatewayIdentifier, Identifier(sent_[0].bytes));
      Run(3);
      tool_->OnPacketReceived(Reply(sent_.back().bytes),
                              IPEndPoint(IPAddress(127, 0, 0, 2), 0),
                              runner_->NowTicks());
      EXPECT_EQ(3u, tool_->GetGatewayRtt());
    }
    if (!c.allowed) {
      // A later policy granting it does not bring it back.
      tool_->Stop();
      tool_->Start();
      p.gateway_permission = 1;
      tool_->SetPingPolicy(p);
      runner_->RunUntilIdle();
      EXPECT_FALSE(tool_->gateway_allowed()) << c.os;
    }
    tool_->ShutDownOnRunner();
    tool_.reset();
  }
}

TEST_F(PingToolTest, WeakReportsStartARunUnlessTheGatewayAnsweredLately) {
  Make();
  PingPolicy p = Policy({"127.0.0.11"}, kPingFlagWeakNetwork | kPingFlagGateway);
  p.weak_threshold = 4;
  p.weak_count = 3;
  tool_->SetPingPolicy(p);
  runner_->RunUntilIdle();
  Run(2003);
  ASSERT_EQ(1u, sent_.size());
  tool_->OnPacketReceived(Reply(sent_[0].bytes),
                          IPEndPoint(IPAddress(127, 0, 0, 2), 0),
                          runner_->NowTicks());
  ASSERT_EQ(3u, tool_->GetGatewayRtt());
  for (int i = 0; i < 5; ++i)
    tool_->UpdateNetworkQuality(5);
  runner_->RunUntilIdle();
  EXPECT_FALSE(tool_->run_going_on()) << "gateway reply under 11 s old";
  Run(11000);
  tool_->UpdateNetworkQuality(5);
  tool_->UpdateNetworkQuality(5);
  tool_->UpdateNetworkQuality(3);  // below the threshold: count again
  tool_->UpdateNetworkQuality(5);
  tool_->UpdateNetworkQuality(5);
  runner_->RunUntilIdle();
  EXPECT_FALSE(tool_->run_going_on());
  tool_->UpdateNetworkQuality(4);
  runner_->RunUntilIdle();
  EXPECT_TRUE(tool_->run_going_on());
}

TEST_F(PingToolTest, ASecondRunInsideThePeriodIsIgnored) {
  Make();
  tool_->SetPingPolicy(Policy({"127.0.0.11"}, kPingFlagTimeout));
  tool_->SignalTimeOut();
  runner_->RunUntilIdle();
  Run(14000);  // 10 rounds, the empty round, the tail
  ASSERT_FALSE(tool_->run_going_on());
  tool_->SignalTimeOut();
  runner_->RunUntilIdle();
  EXPECT_FALSE(tool_->run_going_on()) << "14 s after the start";
  Run(30100 - 14000);
  tool_->SignalTimeOut();
  runner_->RunUntilIdle();
  EXPECT_TRUE(tool_->run_going_on()) << "period + 100 ms later";
}

// The counted start-up and shut-down on the tool's own thread.
TEST(PingToolThreadTest, OnlyTheFirstInitializeAndTheLastTerminateAct) {
  std::vector<Sent> sent;
  PingToolImpl::Hooks hooks;
  hooks.socket_factory = mav_base::BindRepeating(&MakeSocket, &sent);
  hooks.get_gateway = mav_base::BindRepeating(&Gateway);
  hooks.resolve = mav_base::BindRepeating(&ResolveLiteral);
  hooks.default_ip_list =
      mav_base::BindRepeating([] { return std::vector<std::string>(); });
  PingToolImpl tool(hooks);
  tool.Initialize();
  tool.Initialize();
  tool.Start();
  tool.UpdateNetworkQuality(9);
  EXPECT_EQ(0u, tool.GetGatewayRtt());
  EXPECT_EQ(0u, tool.GetIpListRtt());
  tool.Terminate();
  tool.Stop();
  tool.Terminate();
  tool.Start();  // no thread: dropped
}

}  // namespace
}  // namespace ping_tool_test
}  // namespace vexa
