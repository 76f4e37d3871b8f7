#include "net/socket/socks5_address.h"

#include "net/base/ip_address.h"

namespace mav_net {

size_t Socks5AddressFieldSize(uint8_t atyp, uint8_t first) {
  switch (atyp) {
    case kSocks5AtypIPv4:
      return 1 + 4 + 2;
    case kSocks5AtypIPv6:
      return 1 + 16 + 2;
    case kSocks5AtypDomain:
      return 1 + 1 + static_cast<size_t>(first) + 2;
    default:
      return 0;
  }
}

bool ReadSocks5Endpoint(uint8_t atyp,
                        const uint8_t* address,
                        size_t size,
                        IPEndPoint* out) {
  size_t address_size = 0;
  if (atyp == kSocks5AtypIPv4)
    address_size = 4;
  else if (atyp == kSocks5AtypIPv6)
    address_size = 16;
  else
    return false;
  if (!address || size < address_size + 2)
    return false;
  *out = IPEndPoint(IPAddress(address, address_size),
                    static_cast<uint16_t>(address[address_size] << 8 |
                                          address[address_size + 1]));
  return true;
}

}  // namespace mav_net
