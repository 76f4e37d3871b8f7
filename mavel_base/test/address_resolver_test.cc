#include "mavel_base/address_resolver.h"

#include <stdlib.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/time/time.h"
#include "mavel_base/socket/tcp_sync_socket.h"

namespace mavel {
namespace {

using Addresses = AddressResolver::AddressList;

std::vector<std::string> Texts(const Addresses& addresses) {
  std::vector<std::string> texts;
  for (const auto& a : addresses)
    texts.push_back(a.ToString());
  return texts;
}

Addresses ResolveList(const std::vector<std::string>& hosts, int* runs) {
  Addresses out;
  AddressResolver::Resolve(
      hosts, mav_base::BindOnce(
                 [](Addresses* out, int* runs, const Addresses& result) {
                   *out = result;
                   ++*runs;
                 },
                 &out, runs));
  return out;
}

TEST(AddressResolverTest, NumericTextResolvesToItself) {
  EXPECT_EQ(std::vector<std::string>{"127.0.0.9"},
            Texts(AddressResolver::Resolve("127.0.0.9")));
  int runs = 0;
  EXPECT_EQ(
      (std::vector<std::string>{"127.0.0.9", "127.0.0.10"}),
      Texts(ResolveList({"127.0.0.9", "127.0.0.10", "127.0.0.9"}, &runs)));
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(ResolveList({}, &runs).empty());
  EXPECT_EQ(2, runs);
}

// Names of the test hosts file; only inside the namespace of
// data/in_hosts_netns.sh, where nothing reaches an outside resolver.
class HostsNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("MAVEL_HOSTS_NAMESPACE"))
      GTEST_SKIP() << "needs root and unshare (runs in its own namespace)";
  }
};

TEST_F(HostsNamespaceTest, ResolverKeepsRepeatsInSingleFormOnly) {
  struct Case {
    std::vector<std::string> hosts;
    std::vector<std::string> single;  // of hosts[0]
    std::vector<std::string> list;
  } const kCases[] = {
      {{"twice.test"}, {"127.0.0.5", "127.0.0.5"}, {"127.0.0.5"}},
      {{"nothing.test", "good.test"}, {}, {"127.0.0.6", "127.0.0.7"}},
      {{"good.test", "twice.test", "good.test"},
       {"127.0.0.6", "127.0.0.7"},
       {"127.0.0.6", "127.0.0.7", "127.0.0.5"}},
      {{"nothing.test"}, {}, {}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.single, Texts(AddressResolver::Resolve(c.hosts[0])))
        << c.hosts[0];
    int runs = 0;
    EXPECT_EQ(c.list, Texts(ResolveList(c.hosts, &runs))) << c.hosts[0];
    EXPECT_EQ(1, runs);
  }
}

TEST_F(HostsNamespaceTest, SyncSocketNameLookupFailsAtOnceAndLeavesNoSocket) {
  TcpSyncSocket socket;
  socket.SetTimeout(3000, -1, -1);
  const int64_t start = mav_base::TimeTicks::NowMs();
  EXPECT_FALSE(socket.Connect("nothing.test", 80));
  EXPECT_LT(mav_base::TimeTicks::NowMs() - start, 2000);
  EXPECT_EQ(-1, socket.GetSocketDescriptor());
}

}  // namespace
}  // namespace mavel
