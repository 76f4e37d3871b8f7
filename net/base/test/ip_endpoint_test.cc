/*
 * Checks endpoints, the system address structures they convert to and from, and the lists that
 * hold them. Text, family and ordering are tested on endpoints alone; the conversion tests then
 * write an endpoint into raw memory and read it back. The storage test builds on those conversions
 * to show that copies stand apart from their source, and the list test checks order and copying.
 */
#include "net/base/ip_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/un.h>

#include <algorithm>
#include <vector>

#include "net/base/address_list.h"
#include "net/base/sockaddr_storage.h"

namespace mav_net {
namespace {

// Parses a literal the tests rely on. A bad one is reported with its text, but the test goes on
// with whatever address resulted.
IPAddress Literal(const char* text) {
  IPAddress address;
  EXPECT_TRUE(address.AssignFromIPLiteral(text)) << text;
  return address;
}

TEST(IPEndPointTest, TextAndFamily) {
  struct Case {
    IPEndPoint endpoint;
    const char* text;
    const char* without_port;
    AddressFamily family;
    int sockaddr_family;
  } const kCases[] = {
      {IPEndPoint(IPAddress(192, 0, 2, 1), 80), "192.0.2.1:80", "192.0.2.1",
       ADDRESS_FAMILY_IPV4, AF_INET},
      {IPEndPoint(Literal("2001:db8::1"), 443), "[2001:db8::1]:443",
       "2001:db8::1", ADDRESS_FAMILY_IPV6, AF_INET6},
      {IPEndPoint(), "", "", ADDRESS_FAMILY_UNSPECIFIED, AF_UNSPEC},
      {IPEndPoint(IPAddress(), 80), "", "", ADDRESS_FAMILY_UNSPECIFIED,
       AF_UNSPEC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, c.endpoint.ToString());
    EXPECT_EQ(c.without_port, c.endpoint.ToStringWithoutPort());
    EXPECT_EQ(c.family, c.endpoint.GetFamily());
    EXPECT_EQ(c.sockaddr_family, c.endpoint.GetSockAddrFamily());
    // Going through the library's own family enum must reach the same system constant as asking
    // the endpoint directly.
    EXPECT_EQ(c.sockaddr_family,
              ConvertAddressFamily(GetAddressFamily(c.endpoint.address())));
  }
}

TEST(IPEndPointTest, OrdersByFamilyThenAddressThenPort) {
  std::vector<IPEndPoint> endpoints = {
      IPEndPoint(IPAddress::IPv6AllZeros(), 0),
      IPEndPoint(IPAddress(10, 0, 0, 1), 2),
      IPEndPoint(IPAddress(255, 255, 255, 255), 65535),
      IPEndPoint(IPAddress(10, 0, 0, 1), 1),
      IPEndPoint(IPAddress(9, 0, 0, 9), 9),
  };
  std::sort(endpoints.begin(), endpoints.end());
  std::vector<std::string> texts;
  for (const auto& e : endpoints)
    texts.push_back(e.ToString());
  EXPECT_EQ((std::vector<std::string>{"9.0.0.9:9", "10.0.0.1:1", "10.0.0.1:2",
                                      "255.255.255.255:65535", "[::]:0"}),
            texts);
  EXPECT_EQ(IPEndPoint(IPAddress(10, 0, 0, 1), 1),
            IPEndPoint(IPAddress(10, 0, 0, 1), 1));
  EXPECT_NE(IPEndPoint(IPAddress(10, 0, 0, 1), 1),
            IPEndPoint(IPAddress(10, 0, 0, 1), 2));
}

// The length goes in as the room available and comes out as the bytes used. An IPv6 structure
// needs 28 bytes and an IPv4 one 16, so 27 is too little for the first and ample for the second.
// On failure the length keeps the value passed in, as 15 and 128 show.
TEST(IPEndPointTest, ToSockAddrNeedsRoom) {
  struct Case {
    IPEndPoint endpoint;
    socklen_t room;
    bool ok;
    socklen_t used;
  } const kCases[] = {
      {IPEndPoint(Literal("2001:db8::1"), 443), 27, false, 27},
      {IPEndPoint(Literal("2001:db8::1"), 443), 28, true, 28},
      {IPEndPoint(IPAddress(192, 0, 2, 1), 80), 27, true, 16},
      {IPEndPoint(IPAddress(192, 0, 2, 1), 80), 15, false, 15},
      {IPEndPoint(IPAddress(192, 0, 2, 1), 80), 128, true, 16},
      {IPEndPoint(), 128, false, 128},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.endpoint.ToString() + " in " + std::to_string(c.room));
    unsigned char buffer[128];
    // A nonzero fill makes a stray write visible, even one that writes zeros.
    memset(buffer, 0xee, sizeof(buffer));
    socklen_t len = c.room;
    EXPECT_EQ(c.ok,
              c.endpoint.ToSockAddr(reinterpret_cast<sockaddr*>(buffer), &len));
    EXPECT_EQ(c.used, len);
    // Nothing written past the room given.
    for (size_t i = c.room; i < sizeof(buffer); ++i)
      ASSERT_EQ(0xee, buffer[i]) << i;
    // A refused conversion leaves nothing to read back, so only successful rows make the round
    // trip.
    if (!c.ok)
      continue;
    IPEndPoint back;
    // Passes the length just returned, not the original room, so the reported size must be enough
    // for decoding.
    EXPECT_TRUE(back.FromSockAddr(reinterpret_cast<sockaddr*>(buffer), len));
    EXPECT_EQ(c.endpoint, back);
  }
}

TEST(IPEndPointTest, ToSockAddrWritesNetworkOrder) {
  SockaddrStorage storage;
  // The two bytes of 0x1234 differ, so a port stored without conversion shows up on a
  // little-endian host.
  ASSERT_TRUE(IPEndPoint(IPAddress(192, 0, 2, 1), 0x1234)
                  .ToSockAddr(storage.addr, &storage.addr_len));
  sockaddr_in addr;
  // Copying into a sockaddr_in allows its fields to be read without accessing the storage through
  // another type.
  memcpy(&addr, storage.addr, sizeof(addr));
  EXPECT_EQ(AF_INET, addr.sin_family);
  EXPECT_EQ(htons(0x1234), addr.sin_port);
  EXPECT_EQ(htonl(0xc0000201), addr.sin_addr.s_addr);
}

// Covers structures one byte short of their family's size, lengths too small to hold even the
// family field, a null pointer and a family that is not IP.
TEST(IPEndPointTest, FromSockAddrRefusesShortAndForeignAddresses) {
  sockaddr_in6 addr6 = {};
  addr6.sin6_family = AF_INET6;
  sockaddr_in addr4 = {};
  addr4.sin_family = AF_INET;
  sockaddr_un unix_addr = {};
  unix_addr.sun_family = AF_UNIX;
  struct Case {
    const void* address;
    socklen_t length;
  } const kCases[] = {
      {&addr6, sizeof(addr6) - 1},
      {&addr4, sizeof(addr4) - 1},
      {&addr4, 1},
      {&addr4, 0},
      {nullptr, 16},
      {&unix_addr, sizeof(unix_addr)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    // Begins with a known endpoint to show that a refusal leaves address and port untouched.
    IPEndPoint endpoint(IPAddress(10, 0, 0, 1), 7);
    EXPECT_FALSE(endpoint.FromSockAddr(static_cast<const sockaddr*>(c.address),
                                       c.length));
    EXPECT_EQ("10.0.0.1:7", endpoint.ToString());
  }
}

TEST(SockaddrStorageTest, CopiesOwnTheirStorage) {
  SockaddrStorage a;
  EXPECT_EQ(static_cast<socklen_t>(sizeof(a.addr_storage)), a.addr_len);
  ASSERT_TRUE(
      IPEndPoint(IPAddress(192, 0, 2, 1), 80).ToSockAddr(a.addr, &a.addr_len));
  SockaddrStorage b(a);
  EXPECT_NE(a.addr, b.addr);
  EXPECT_EQ(reinterpret_cast<sockaddr*>(&b.addr_storage), b.addr);
  EXPECT_EQ(a.addr_len, b.addr_len);
  // Wiping the source after the copy proves the point: if b still pointed into a, decoding it
  // would fail.
  memset(&a.addr_storage, 0, sizeof(a.addr_storage));
  IPEndPoint back;
  ASSERT_TRUE(back.FromSockAddr(b.addr, b.addr_len));
  EXPECT_EQ("192.0.2.1:80", back.ToString());
  SockaddrStorage c;
  // Assignment is tested apart from construction because c already has its own storage and its
  // pointer must not change.
  c = b;
  ASSERT_TRUE(back.FromSockAddr(c.addr, c.addr_len));
  EXPECT_EQ("192.0.2.1:80", back.ToString());
}

TEST(AddressListTest, HoldsEndpointsInOrder) {
  AddressList list =
      AddressList::CreateFromIPAddress(IPAddress(127, 0, 0, 1), 80);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("127.0.0.1:80", list[0].ToString());
  EXPECT_EQ("", list.canonical_name());
  list.push_back(IPEndPoint(IPAddress::IPv6AllZeros(), 1));
  list.set_canonical_name("example");
  // Taken with two endpoints in the list; the third, added to the original afterwards, must not
  // appear here.
  const AddressList copy = list;
  list.push_back(IPEndPoint());
  EXPECT_EQ(2u, copy.size());
  EXPECT_EQ("[::]:1", copy[1].ToString());
  EXPECT_EQ("example", copy.canonical_name());
  EXPECT_TRUE(AddressList().empty());
}

}  // namespace
}  // namespace mav_net
