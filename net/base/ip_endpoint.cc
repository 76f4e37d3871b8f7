#include "net/base/ip_endpoint.h"

#include <netinet/in.h>
#include <string.h>

namespace mav_net {

IPEndPoint::IPEndPoint() : port_(0) {}

IPEndPoint::IPEndPoint(const IPAddress& address, uint16_t port)
    : address_(address), port_(port) {}

IPEndPoint::IPEndPoint(const IPEndPoint& other) = default;
IPEndPoint& IPEndPoint::operator=(const IPEndPoint& other) = default;
IPEndPoint::~IPEndPoint() = default;

AddressFamily IPEndPoint::GetFamily() const {
  return GetAddressFamily(address_);
}

int IPEndPoint::GetSockAddrFamily() const {
  if (address_.IsIPv4())
    return AF_INET;
  if (address_.IsIPv6())
    return AF_INET6;
  return AF_UNSPEC;
}

bool IPEndPoint::ToSockAddr(struct sockaddr* address,
                            socklen_t* address_length) const {
  if (address_.IsIPv6()) {
    if (*address_length < sizeof(sockaddr_in6))
      return false;
    *address_length = sizeof(sockaddr_in6);
    sockaddr_in6 addr6;
    memset(&addr6, 0, sizeof(addr6));
    addr6.sin6_family = AF_INET6;
    addr6.sin6_port = htons(port_);
    memcpy(&addr6.sin6_addr, address_.bytes().data(),
           IPAddress::kIPv6AddressSize);
    memcpy(address, &addr6, sizeof(addr6));
    return true;
  }
  if (address_.IsIPv4()) {
    if (*address_length < sizeof(sockaddr_in))
      return false;
    *address_length = sizeof(sockaddr_in);
    sockaddr_in addr4;
    memset(&addr4, 0, sizeof(addr4));
    addr4.sin_family = AF_INET;
    addr4.sin_port = htons(port_);
    memcpy(&addr4.sin_addr, address_.bytes().data(),
           IPAddress::kIPv4AddressSize);
    memcpy(address, &addr4, sizeof(addr4));
    return true;
  }
  return false;
}

bool IPEndPoint::FromSockAddr(const struct sockaddr* address,
                              socklen_t address_length) {
  if (address == nullptr ||
      address_length < static_cast<socklen_t>(sizeof(sa_family_t))) {
    return false;
  }
  sa_family_t family;
  memcpy(&family, address, sizeof(family));
  if (family == AF_INET6 && address_length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 addr6;
    memcpy(&addr6, address, sizeof(addr6));
    address_ = IPAddress(reinterpret_cast<const uint8_t*>(&addr6.sin6_addr),
                         IPAddress::kIPv6AddressSize);
    port_ = ntohs(addr6.sin6_port);
    return true;
  }
  if (family == AF_INET && address_length >= sizeof(sockaddr_in)) {
    sockaddr_in addr4;
    memcpy(&addr4, address, sizeof(addr4));
    address_ = IPAddress(reinterpret_cast<const uint8_t*>(&addr4.sin_addr),
                         IPAddress::kIPv4AddressSize);
    port_ = ntohs(addr4.sin_port);
    return true;
  }
  return false;
}

std::string IPEndPoint::ToString() const {
  return IPAddressToStringWithPort(address_, port_);
}

std::string IPEndPoint::ToStringWithoutPort() const {
  return address_.ToString();
}

bool IPEndPoint::operator<(const IPEndPoint& other) const {
  // IPAddress orders by size first, so IPv4 comes before IPv6.
  if (address_ != other.address_)
    return address_ < other.address_;
  return port_ < other.port_;
}

bool IPEndPoint::operator==(const IPEndPoint& other) const {
  return address_ == other.address_ && port_ == other.port_;
}

}  // namespace mav_net
