#include "mavel_base/gateway_getter.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "net/base/ip_address.h"

namespace mavel {
namespace {

std::string DataPath(const char* name) {
  return mav_base::FilePath(MAVEL_TEST_DATA_DIR).Append(name).value();
}

// The gateway of `ip -4 route show default`, or "" without one (or without
// the tool).
std::string GatewayFromIpRoute() {
  FILE* pipe = popen("ip -4 route show default 2>/dev/null", "r");
  if (!pipe)
    return std::string();
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
    out.append(buf, n);
  pclose(pipe);
  const std::string marker = "default via ";
  const size_t at = out.find(marker);
  if (at == std::string::npos)
    return std::string();
  const size_t begin = at + marker.size();
  return out.substr(begin, out.find_first_of(" \n", begin) - begin);
}

TEST(GatewayGetterTest, ReadsDefaultRouteFromTables) {
  struct Case {
    const char* file;
    int32_t result;
    const char* gateway;
  } const kCases[] = {
      // The first default route through a gateway wins.
      {"route_default.txt", 0, "192.0.2.1"},
      // Interface-only and split (/1) defaults and garbled lines are
      // skipped.
      {"route_mixed.txt", 0, "192.168.1.1"},
      {"route_no_default.txt", -1, "0.0.0.0"},
      {"route_header_only.txt", -1, "0.0.0.0"},
      {"route_empty.txt", -1, "0.0.0.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    mav_net::IPAddress address(203, 0, 113, 7);
    EXPECT_EQ(c.result, GatewayGetter::GetGatewayFromRouteTable(
                            DataPath(c.file), &address));
    EXPECT_TRUE(address.IsIPv4());
    EXPECT_EQ(c.gateway, address.ToString());
  }
}

TEST(GatewayGetterTest, UnreadableTableLeavesAddressUntouched) {
  const std::string kPaths[] = {
      DataPath("no_such_table.txt"),
      std::string(MAVEL_TEST_DATA_DIR),
  };
  for (const auto& path : kPaths) {
    SCOPED_TRACE(path);
    mav_net::IPAddress address(203, 0, 113, 7);
    EXPECT_EQ(-1, GatewayGetter::GetGatewayFromRouteTable(path, &address));
    EXPECT_EQ("203.0.113.7", address.ToString());
  }
}

TEST(GatewayGetterTest, AgreesWithIpRoute) {
  if (!mav_base::PathExists(mav_base::FilePath("/proc/net/route")))
    GTEST_SKIP() << "no /proc/net/route here";
  if (system("command -v ip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no ip tool here";
  const std::string expected = GatewayFromIpRoute();
  mav_net::IPAddress address;
  const int32_t result = GatewayGetter::GetGateway(&address);
  if (expected.empty()) {
    EXPECT_EQ(-1, result);
    EXPECT_EQ("0.0.0.0", address.ToString());
    GTEST_SKIP() << "no default IPv4 route in this sandbox";
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ(expected, address.ToString());
}

}  // namespace
}  // namespace mavel
