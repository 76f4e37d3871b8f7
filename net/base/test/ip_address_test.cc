/*
 * Checks IP addresses as plain values: building them from bytes, writing and parsing text,
 * ordering, copying and joining with a port. Most tests walk a table of inputs and expected
 * results, and the IPv6 inputs are built from 16-bit groups by a small helper. Oversized byte
 * counts are checked last, in a death test.
 */
#include "net/base/ip_address.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace mav_net {
namespace {

// Builds an IPv6 address from groups written in network order, high byte first: 0x2001 becomes the
// bytes 0x20, 0x01. Groups not given stay zero and those past the eighth are ignored.
IPAddress V6(std::vector<uint16_t> groups) {
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < groups.size() && i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xff);
  }
  return IPAddress(bytes, sizeof(bytes));
}

// The IPv6 rows pin down which zeros collapse to "::": the first run, even when it is a single
// group and a longer one follows. So 1,0,2,0,0,3,0,4 gives "1::2:0:0:3:0:4", with the later pair
// written out.
TEST(IPAddressTest, ToStringWritesBothFamilies) {
  struct Case {
    IPAddress address;
    const char* text;
  } const kCases[] = {
      {IPAddress(), ""},
      {IPAddress(0, 0, 0, 0), "0.0.0.0"},
      {IPAddress(192, 0, 2, 1), "192.0.2.1"},
      {IPAddress(255, 255, 255, 255), "255.255.255.255"},
      {V6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
      {V6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {V6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
      {V6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8::1:0:0:0:1"},
      {V6({1, 0, 2, 0, 0, 3, 0, 4}), "1::2:0:0:3:0:4"},
      {V6({0xabcd, 0xef01, 0x2345, 0x6789, 0xabcd, 0xef01, 0x2345, 0x6789}),
       "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.text, c.address.ToString());
  }
}

// Zero and valid are separate questions. Five zero bytes are zero but belong to no family and are
// invalid, while an address without bytes is neither zero nor valid.
TEST(IPAddressTest, FamilyAndZeroQueries) {
  struct Case {
    IPAddress address;
    bool v4;
    bool v6;
    bool zero;
    bool valid;
  } const kCases[] = {
      {IPAddress(), false, false, false, false},
      {IPAddress::IPv4AllZeros(), true, false, true, true},
      {IPAddress::IPv6AllZeros(), false, true, true, true},
      {IPAddress(10, 0, 0, 1), true, false, false, true},
      {IPAddress::AllZeros(5), false, false, true, false},
      {V6({0, 0, 0, 0, 0, 0, 0, 1}), false, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address.ToString());
    EXPECT_EQ(c.v4, c.address.IsIPv4());
    EXPECT_EQ(c.v6, c.address.IsIPv6());
    EXPECT_EQ(c.zero, c.address.IsZero());
    EXPECT_EQ(c.valid, c.address.IsValid());
  }
}

TEST(IPAddressTest, OrdersShorterFirstThenBytewise) {
  const IPAddress v4_high(255, 255, 255, 255);
  const IPAddress v6_low = IPAddress::IPv6AllZeros();
  EXPECT_TRUE(v4_high < v6_low);
  EXPECT_FALSE(v6_low < v4_high);
  EXPECT_TRUE(IPAddress() < IPAddress::IPv4AllZeros());
  EXPECT_TRUE(IPAddress(10, 0, 0, 1) < IPAddress(10, 0, 0, 2));
  EXPECT_TRUE(IPAddress(9, 255, 255, 255) < IPAddress(10, 0, 0, 0));
  EXPECT_FALSE(IPAddress(10, 0, 0, 1) < IPAddress(10, 0, 0, 1));

  EXPECT_EQ(IPAddress(10, 0, 0, 1), IPAddress(10, 0, 0, 1));
  EXPECT_NE(IPAddress(10, 0, 0, 1), IPAddress(10, 0, 0, 2));
  // Same zero bytes, different families.
  EXPECT_NE(IPAddress::AllZeros(4), IPAddress::AllZeros(16));
}

TEST(IPAddressTest, CopiesAreIndependentValues) {
  IPAddress a(192, 0, 2, 1);
  IPAddress b = a;
  // Overwriting the source with a longer address must leave the earlier copy at its four bytes.
  a = IPAddress::IPv6AllZeros();
  EXPECT_EQ("192.0.2.1", b.ToString());
  EXPECT_EQ("::", a.ToString());
  const IPAddressBytes bytes = b.bytes();
  EXPECT_EQ(IPAddress(bytes), b);
  ASSERT_EQ(4u, bytes.size());
  EXPECT_EQ(192, bytes[0]);
}

// IPv4 text may have fewer than four parts, in decimal, hex or octal, and the last part fills the
// remaining bytes: in "1.0x20304" the value 0x020304 supplies 2, 3 and 4. One trailing dot is
// accepted, an empty part in the middle is not.
TEST(IPAddressTest, AssignFromIPLiteral) {
  struct Case {
    std::string literal;
    bool ok;
    const char* text;
  } const kCases[] = {
      {"1.2.3.4", true, "1.2.3.4"},
      {"1.2.3.4.", true, "1.2.3.4"},
      {"0x01020304", true, "1.2.3.4"},
      {"1.0x20304", true, "1.2.3.4"},
      {"127.1", true, "127.0.0.1"},
      {"0x7f.0.0.1", true, "127.0.0.1"},
      {"0177.0.0.1", true, "127.0.0.1"},
      {"::1", true, "::1"},
      {"::ffff:1.2.3.4", true, "::ffff:102:304"},
      {"2001:db8::", true, "2001:db8::"},
      {"1.2.3.4.5", false, ""},
      {"256.1.1.1", false, ""},
      {"1..2", false, ""},
      // Wrapped once more, so never a literal.
      {"[::1]", false, ""},
      {"1::2::3", false, ""},
      {"::1%en0", false, ""},
      {"", false, ""},
      {"localhost", false, ""},
      {std::string(70000, '1'), false, ""},
  };
  for (const auto& c : kCases) {
    // Keeps the 70000-character case from flooding the failure output.
    SCOPED_TRACE(c.literal.substr(0, 40));
    // Starting from a real address shows that a failed parse clears the old value instead of
    // leaving it.
    IPAddress address(10, 0, 0, 1);
    EXPECT_EQ(c.ok, address.AssignFromIPLiteral(c.literal));
    EXPECT_EQ(c.text, address.ToString());
    EXPECT_EQ(!c.ok, address.empty());
  }
}

TEST(IPAddressTest, ToStringWithPort) {
  IPAddress v6;
  ASSERT_TRUE(v6.AssignFromIPLiteral("2001:db8::1"));
  EXPECT_EQ("192.0.2.1:80",
            IPAddressToStringWithPort(IPAddress(192, 0, 2, 1), 80));
  EXPECT_EQ("[2001:db8::1]:443", IPAddressToStringWithPort(v6, 443));
  EXPECT_EQ("0.0.0.0:65535",
            IPAddressToStringWithPort(IPAddress::IPv4AllZeros(), 65535));
  EXPECT_EQ("", IPAddressToStringWithPort(IPAddress(), 80));
}

// 17 is one byte more than an IPv6 address needs. The expected texts are the conditions of the
// checks, so rewording a check breaks this test.
TEST(IPAddressDeathTest, OversizedAddressStops) {
  const uint8_t bytes[17] = {};
  EXPECT_DEATH(IPAddress(bytes, sizeof(bytes)), "16u >= data_len");
  EXPECT_DEATH(IPAddress::AllZeros(17), "num_zero_bytes <= 16u");
}

}  // namespace
}  // namespace mav_net
