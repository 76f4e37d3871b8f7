#include "net/base/address_family.h"

#include <sys/socket.h>

#include "net/base/ip_address.h"

namespace mav_net {

AddressFamily GetAddressFamily(const IPAddress& address) {
  if (address.IsIPv4())
    return ADDRESS_FAMILY_IPV4;
  if (address.IsIPv6())
    return ADDRESS_FAMILY_IPV6;
  return ADDRESS_FAMILY_UNSPECIFIED;
}

int ConvertAddressFamily(AddressFamily address_family) {
  switch (address_family) {
    case ADDRESS_FAMILY_IPV4:
      return AF_INET;
    case ADDRESS_FAMILY_IPV6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

}  // namespace mav_net
