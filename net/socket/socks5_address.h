// The address field that SOCKS5 replies and UDP relay headers carry
// (RFC 1928 sections 5 to 7): ATYP, then BND.ADDR or DST.ADDR (4 bytes for
// IPv4, 16 for IPv6, a length byte and a name for a domain), then a
// 2-byte port in network order. One reader for the SOCKS5 client socket
// and the UDP relay of the channels above it; plain functions, any thread.
#ifndef NET_SOCKET_SOCKS5_ADDRESS_H_
#define NET_SOCKET_SOCKS5_ADDRESS_H_

#include <stddef.h>
#include <stdint.h>

#include "net/base/ip_endpoint.h"

namespace mav_net {

inline constexpr uint8_t kSocks5AtypIPv4 = 0x01;
inline constexpr uint8_t kSocks5AtypDomain = 0x03;
inline constexpr uint8_t kSocks5AtypIPv6 = 0x04;

// The bytes from ATYP to the end of PORT of a field whose ATYP is `atyp`
// and whose first address byte (a domain's length) is `first`; 0 for an
// unknown ATYP.
size_t Socks5AddressFieldSize(uint8_t atyp, uint8_t first);

// Reads the ADDR and PORT of an IPv4 or IPv6 field (`atyp` given apart,
// `address` at ADDR, `size` bytes from there). False, with `out` left as
// it was, for another ATYP or too few bytes.
bool ReadSocks5Endpoint(uint8_t atyp,
                        const uint8_t* address,
                        size_t size,
                        IPEndPoint* out);

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKS5_ADDRESS_H_
