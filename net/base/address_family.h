// Address families of the socket layer and their system counterparts.
// Constants and pure functions; any thread.
#ifndef NET_BASE_ADDRESS_FAMILY_H_
#define NET_BASE_ADDRESS_FAMILY_H_

namespace mav_net {

class IPAddress;

enum AddressFamily {
  ADDRESS_FAMILY_UNSPECIFIED = 0,
  ADDRESS_FAMILY_IPV4 = 1,
  ADDRESS_FAMILY_IPV6 = 2,
};

// IPv4 for 4 bytes, IPv6 for 16, unspecified otherwise.
AddressFamily GetAddressFamily(const IPAddress& address);

// AF_INET, AF_INET6, or AF_UNSPEC for anything else.
int ConvertAddressFamily(AddressFamily address_family);

}  // namespace mav_net

#endif  // NET_BASE_ADDRESS_FAMILY_H_
