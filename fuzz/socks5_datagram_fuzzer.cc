// Datagrams from a SOCKS5 UDP relay: the header reader must accept only
// unfragmented datagrams with payload behind a whole header.
#include <stddef.h>
#include <stdint.h>

#include "mavel_base/udp_async_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mav_net::IPEndPoint sender;
  size_t header = 0;
  if (mavel::UdpAsyncChannel::ParseSocks5Datagram(data, size, &sender,
                                                  &header)) {
    if (header >= size || data[2] != 0 || !sender.address().IsValid())
      __builtin_trap();
  }
  return 0;
}
