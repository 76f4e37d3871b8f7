/*
 * Checks how the resolver turns an environment record, an optional stored address text and a DNS
 * result into an ordered list of endpoints, and whom it tells about a lookup. Most checks run on a
 * virtual task runner: StartResolve takes the record and queues a lookup if there is a host,
 * RunUntilIdle lets it finish, and GetServers or the recording observer shows the outcome. The
 * last test uses a real thread pool instead, as calls on several sequences cannot be seen on one
 * thread. Hosts are IP literals throughout, so no network is needed.
 */
#include "vexa/signal_server_resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/task_runner_factory.h"

namespace vexa {
namespace signal_server_resolver_test {
namespace {

using Env = mavel::EnvironmentConfig::VexaEnvInfo;

// The first port list serves UDP and the second TCP. Without a host there is no lookup, and only
// fixed or stored addresses can come out.
Env MakeEnv(std::vector<std::string> fixed,
            std::vector<int32_t> udp,
            std::vector<int32_t> tcp,
            std::string host = std::string()) {
  Env env;
  env.access_ip_list = std::move(fixed);
  env.first_port_list = std::move(udp);
  env.second_port_list = std::move(tcp);
  env.access_host = std::move(host);
  return env;
}

std::vector<std::string> Texts(const std::vector<mav_net::IPEndPoint>& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    out.push_back(e.ToString());
  return out;
}

class RecordingObserver : public SignalServerResolver::Observer {
 public:
  void OnAddressResolved(
      const std::vector<internal::ServerInfo>& servers) override {
    std::vector<std::string> texts;
    for (const auto& s : servers)
      texts.push_back(s.endpoint.ToString() + "/" + std::to_string(s.protocol));
    calls.push_back(std::move(texts));
  }
  std::vector<std::vector<std::string>> calls;
};

class SignalServerResolverTest : public testing::Test {
 protected:
  // The handle has to exist before AddObserver, because an observer is called on the sequence it
  // was added from.
  SignalServerResolverTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_) {
    resolver_.InitializeWithTaskRunnerForTesting(runner_);
    resolver_.AddObserver(&observer_);
  }
  ~SignalServerResolverTest() override {
    // observer_ is declared after the resolver and so destroyed before it; it has to be
    // unregistered by then.
    resolver_.RemoveObserver(&observer_);
    runner_->RunUntilIdle();
    // The environment belongs to the whole process, so it is put back here even if a test stopped
    // halfway through a switch.
    mavel::EnvironmentConfig::GetInstance()->SetEnv(
        mavel::EnvironmentConfig::kDefault);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  SignalServerResolver resolver_;
  RecordingObserver observer_;
};

// In round k, address i gets port (i + k) modulo the number of ports, so the first tries spread
// over addresses and ports alike. With three addresses and ports 1 and 2, round 0 gives ports 1,
// 2, 1 and round 1 gives 2, 1, 2.
TEST_F(SignalServerResolverTest, PairsAddressesWithPortsInRounds) {
  // `stored` tells no text from an empty one, though both lead to the fixed addresses. A stored
  // text is split at semicolons, its pieces are trimmed, and those that are not an address are
  // left out.
  struct Case {
    const char* name;
    Env env;
    TransportProtocol protocol;
    mav_base::Optional<std::string> stored;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"two addresses, two ports",
       MakeEnv({"10.0.0.1", "10.0.0.2"}, {8000, 8080}, {443}),
       kTransportProtocolUdp,
       mav_base::nullopt,
       {"10.0.0.1:8000", "10.0.0.2:8080", "10.0.0.1:8080", "10.0.0.2:8000"}},
      {"three addresses, two ports: six endpoints",
       MakeEnv({"10.0.0.1", "10.0.0.2", "10.0.0.3"}, {1, 2}, {}),
       kTransportProtocolUdp,
       mav_base::nullopt,
       {"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:1", "10.0.0.1:2", "10.0.0.2:1",
        "10.0.0.3:2"}},
      {"TCP takes the second list",
       MakeEnv({"10.0.0.1"}, {8000}, {443, 13275}),
       kTransportProtocolTcp,
       mav_base::nullopt,
       {"10.0.0.1:443", "10.0.0.1:13275"}},
      {"no TCP ports: nothing",
       MakeEnv({"10.0.0.5"}, {8000}, {}),
       kTransportProtocolTcp,
       mav_base::nullopt,
       {}},
      {"stored addresses replace the fixed ones; junk pieces are skipped",
       MakeEnv({"10.0.0.1"}, {8000}, {}),
       kTransportProtocolUdp,
       std::string(" 1.2.3.4 ; ;not-an-ip;::1"),
       {"1.2.3.4:8000", "[::1]:8000"}},
      {"a stored text without pieces falls back to the fixed addresses",
       MakeEnv({"10.0.0.1"}, {8000}, {}),
       kTransportProtocolUdp,
       std::string(" ; "),
       {"10.0.0.1:8000"}},
      {"an empty stored text too",
       MakeEnv({"10.0.0.1"}, {8000}, {}),
       kTransportProtocolUdp,
       std::string(),
       {"10.0.0.1:8000"}},
      {"repeated addresses give each endpoint once",
       MakeEnv({"10.0.0.1", "10.0.0.1"}, {1, 2}, {}),
       kTransportProtocolUdp,
       mav_base::nullopt,
       {"10.0.0.1:1", "10.0.0.1:2"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one resolver, so a new record also has to replace the one before it.
    resolver_.StartResolve(c.env);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.expected, Texts(resolver_.GetServers(c.protocol, c.stored)));
  }
  // No host name: no DNS answer, no notification.
  EXPECT_TRUE(observer_.calls.empty());
}

TEST_F(SignalServerResolverTest, DnsAddressesFollowStoredOnesAndNotify) {
  // IP literals resolve without a network.
  resolver_.StartResolve(
      MakeEnv({"10.0.0.9"}, {8000, 8080}, {443}, "127.0.0.7"));
  // Equal record (ports are not compared): no second resolution.
  resolver_.StartResolve(MakeEnv({"10.0.0.9"}, {1}, {2}, "127.0.0.7"));
  // One lookup is queued, so the second call added none. Its ports 1 and 2 were not taken either,
  // as the results below still show 8000 and 8080.
  EXPECT_EQ(1u, runner_->NumPendingTasks());
  runner_->RunUntilIdle();

  // One address, two UDP ports: both ports, then the TCP one.
  ASSERT_EQ(1u, observer_.calls.size());
  EXPECT_EQ((std::vector<std::string>{"127.0.0.7:8000/1", "127.0.0.7:8080/1",
                                      "127.0.0.7:443/2"}),
            observer_.calls[0]);
  EXPECT_EQ((std::vector<std::string>{"1.2.3.4:8000", "127.0.0.7:8080",
                                      "1.2.3.4:8080", "127.0.0.7:8000"}),
            Texts(resolver_.GetServers(kTransportProtocolUdp,
                                       std::string("1.2.3.4; ;bogus"))));
  // A DNS address equal to a fixed one is not added again.
  resolver_.StartResolve(MakeEnv({"127.0.0.7"}, {8000}, {443}, "127.0.0.7"));
  runner_->RunUntilIdle();
  EXPECT_EQ(
      std::vector<std::string>{"127.0.0.7:8000"},
      Texts(resolver_.GetServers(kTransportProtocolUdp, mav_base::nullopt)));

  // Once the current environment changes, the held result is left out.
  mavel::EnvironmentConfig::GetInstance()->SetEnv(
      mavel::EnvironmentConfig::kDevelopment);
  // This lookup starts and ends under the development environment, so its address belongs to that
  // one and is missing after the switch back.
  resolver_.StartResolve(MakeEnv({"10.0.0.9"}, {8000}, {443}, "127.0.0.8"));
  runner_->RunUntilIdle();
  mavel::EnvironmentConfig::GetInstance()->SetEnv(
      mavel::EnvironmentConfig::kDefault);
  EXPECT_EQ(
      std::vector<std::string>{"10.0.0.9:8000"},
      Texts(resolver_.GetServers(kTransportProtocolUdp, mav_base::nullopt)));
  // The three are the first lookup, the one whose address equals the fixed one, and the one under
  // the other environment: observers are told even if the address adds nothing to the list.
  EXPECT_EQ(3u, observer_.calls.size());

  // A removed observer hears nothing more.
  resolver_.RemoveObserver(&observer_);
  // The destructor of the fixture removes the observer once more, so a second removal has to be
  // accepted.
  resolver_.StartResolve(MakeEnv({}, {8000}, {443}, "127.0.0.9"));
  runner_->RunUntilIdle();
  EXPECT_EQ(3u, observer_.calls.size());
}

TEST(SignalServerResolverUninitializedTest, StartsNothingWithoutRunner) {
  SignalServerResolver resolver;
  resolver.StartResolve(MakeEnv({"10.0.0.1"}, {8000}, {443}, "127.0.0.1"));
  // The record was not taken either.
  EXPECT_TRUE(
      resolver.GetServers(kTransportProtocolUdp, mav_base::nullopt).empty());
}

// Each observer is called on the sequence it was added from, while the
// lookup runs on the resolver's own pool sequence.
TEST(SignalServerResolverThreadTest, ObserversRunOnTheirOwnSequences) {
  // Has to come before the observers and the resolver, whose runners need the pool.
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("resolver");
  struct SequenceObserver : SignalServerResolver::Observer {
    scoped_refptr<mav_base::SequencedTaskRunner> runner =
        TaskRunnerFactory::CreateTaskRunner();
    mav_base::WaitableEvent added;
    mav_base::WaitableEvent called;
    bool on_own_sequence = false;
    size_t servers = 0;
    void OnAddressResolved(
        const std::vector<internal::ServerInfo>& list) override {
      // The results are written before the signal, so the test thread, which waits for it, reads
      // finished values.
      on_own_sequence = runner->RunsTasksInCurrentSequence();
      servers = list.size();
      called.Signal();
    }
  };
  {
    // The inner scope ends the resolver and the observers while the pool still exists.
    SignalServerResolver resolver;
    resolver.Initialize();
    SequenceObserver a, b;
    for (SequenceObserver* o : {&a, &b}) {
      // Added from the observer's own runner, as this is what ties later calls to that sequence.
      o->runner->PostTask(FROM_HERE,
                          mav_base::BindOnce(
                              [](SignalServerResolver* r, SequenceObserver* o) {
                                r->AddObserver(o);
                                o->added.Signal();
                              },
                              &resolver, o));
      // Both have to be registered before StartResolve; otherwise the lookup could finish first
      // and one would hear nothing.
      o->added.Wait();
    }
    resolver.StartResolve(MakeEnv({}, {8000, 8080}, {443}, "127.0.0.1"));
    for (SequenceObserver* o : {&a, &b}) {
      // The limit turns a missing call into a failure instead of a test that hangs.
      ASSERT_TRUE(o->called.TimedWait(mav_base::TimeDelta::FromSeconds(10)));
      EXPECT_TRUE(o->on_own_sequence);
      // One address with two UDP ports and one TCP port.
      EXPECT_EQ(3u, o->servers);
    }
    resolver.RemoveObserver(&a);
    resolver.RemoveObserver(&b);
    // Tasks still in the pool may hold pointers to the observers or the resolver, so they finish
    // before the scope ends.
    mav_base::ThreadPoolInstance::Get()->FlushForTesting();
  }
  mav_base::ThreadPoolInstance::Get()->JoinForTesting();
  // Clears the global instance once its threads have ended, so a later test can create its own
  // pool.
  mav_base::ThreadPoolInstance::Set(nullptr);
}

}  // namespace
}  // namespace signal_server_resolver_test
}  // namespace vexa
