/*
 * Checks the reachability flags against routing tables stored as test data. Each case points the
 * shim at one table, then makes a target, reads its flags and releases it through one helper. The
 * table path is process-wide, so it is set before each query and cleared after each test.
 */
#include "shims/systemconfiguration/sc_network_reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>

#include <string>

namespace zy_shim {
namespace {

std::string Table(const char* name) {
  return std::string(SHIMS_SC_TEST_DATA_DIR "/") + name;
}

// The flags for an IPv4 address text, or -1 when they cannot be read.
long long FlagsFor(const char* address) {
  struct sockaddr_in in;
  memset(&in, 0, sizeof(in));
  in.sin_family = AF_INET;
  inet_pton(AF_INET, address, &in.sin_addr);
  SCNetworkReachabilityRef target = SCNetworkReachabilityCreateWithAddress(
      nullptr, reinterpret_cast<const struct sockaddr*>(&in));
  // A separate code keeps a refused target apart from a table that cannot be read.
  if (!target)
    return -2;
  // Neither expected flag value (0 or 2), so a call that succeeds without writing the flags is
  // caught.
  SCNetworkReachabilityFlags flags = 0xdead;
  const bool ok = SCNetworkReachabilityGetFlags(target, &flags);
  CFRelease(target);
  // The wider signed type leaves -1 distinct from every 32-bit flag value.
  return ok ? static_cast<long long>(flags) : -1;
}

class SCNetworkReachabilityTest : public testing::Test {
 protected:
  void TearDown() override { SetSCNetworkReachabilityRouteTable(""); }
};

TEST_F(SCNetworkReachabilityTest, FlagsFollowTheRoutingTable) {
  const long long kReachable = kSCNetworkReachabilityFlagsReachable;
  struct Case {
    const char* table;
    const char* address;
    long long flags;
  } const kCases[] = {
      {"route_default.txt", "0.0.0.0", kReachable},
      {"route_default.txt", "192.0.2.77", kReachable},
      {"route_default.txt", "198.51.100.1", kReachable},
      // A default route that is not up does not count.
      {"route_default_down.txt", "0.0.0.0", 0},
      {"route_default_down.txt", "192.0.2.77", kReachable},
      {"route_default_down.txt", "198.51.100.1", 0},
      {"no_such_table.txt", "0.0.0.0", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.address);
    // The missing file must give -1 and not 0: an unreadable table is a failure, not an absence of
    // routes.
    SetSCNetworkReachabilityRouteTable(Table(c.table));
    EXPECT_EQ(c.flags, FlagsFor(c.address));
  }
}

TEST_F(SCNetworkReachabilityTest, OnlyIPv4TargetsAreMade) {
  struct sockaddr_in6 in6;
  memset(&in6, 0, sizeof(in6));
  in6.sin6_family = AF_INET6;
  EXPECT_EQ(nullptr, SCNetworkReachabilityCreateWithAddress(
                         nullptr, reinterpret_cast<struct sockaddr*>(&in6)));
  EXPECT_EQ(nullptr, SCNetworkReachabilityCreateWithAddress(nullptr, nullptr));
  SCNetworkReachabilityFlags flags = 0;
  // A null target fails before any table is read.
  EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
}

}  // namespace
}  // namespace zy_shim
