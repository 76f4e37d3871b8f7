#include "net/socket/socks5_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mav_net {
namespace {

TEST(Socks5AddressTest, FieldSizeFollowsTheAddressType) {
  struct Case {
    uint8_t atyp;
    uint8_t first;
    size_t size;
  } const kCases[] = {
      {kSocks5AtypIPv4, 0xC0, 7},
      {kSocks5AtypIPv6, 0x20, 19},
      {kSocks5AtypDomain, 12, 16},
      {kSocks5AtypDomain, 0, 4},
      {0x02, 4, 0},
      {0x05, 4, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.size, Socks5AddressFieldSize(c.atyp, c.first))
        << "atyp " << int{c.atyp};
  }
}

TEST(Socks5AddressTest, ReadsIPEndpointsAndLeavesOthersUntouched) {
  struct Case {
    const char* name;
    uint8_t atyp;
    std::vector<uint8_t> bytes;
    const char* endpoint;  // Null: not read.
  } const kCases[] = {
      {"IPv4",
       kSocks5AtypIPv4,
       {192, 168, 1, 1, 0x9C, 0x40},
       "192.168.1.1:40000"},
      {"IPv6",
       kSocks5AtypIPv6,
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x13, 0x88},
       "[2001:db8::1]:5000"},
      {"IPv4 short of its port", kSocks5AtypIPv4, {10, 0, 0, 1, 0x13}, nullptr},
      {"domain", kSocks5AtypDomain, {3, 'a', 'b', 'c', 0, 80}, nullptr},
      {"unknown type", 0x07, {10, 0, 0, 1, 0, 80}, nullptr},
  };
  for (const Case& c : kCases) {
    const IPEndPoint kept(IPAddress(127, 0, 0, 9), 9);
    IPEndPoint out = kept;
    const bool read =
        ReadSocks5Endpoint(c.atyp, c.bytes.data(), c.bytes.size(), &out);
    EXPECT_EQ(c.endpoint != nullptr, read) << c.name;
    EXPECT_EQ(c.endpoint ? std::string(c.endpoint) : kept.ToString(),
              out.ToString())
        << c.name;
  }
}

}  // namespace
}  // namespace mav_net
