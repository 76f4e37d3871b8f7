// Feeds arbitrary bytes to IPAddress::AssignFromIPLiteral and checks that
// an accepted literal reads back the same from its own text; then hands
// the bytes to IPEndPoint::FromSockAddr as a socket address of every
// length up to the input's.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "base/logging.h"
#include "net/base/ip_address.h"
#include "net/base/ip_endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  mav_net::IPAddress address;
  if (address.AssignFromIPLiteral(text)) {
    CHECK(address.IsValid());
    mav_net::IPAddress again;
    CHECK(again.AssignFromIPLiteral(address.ToString()));
    CHECK(again == address);
  } else {
    CHECK(address.empty());
  }

  if (size <= 256) {
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t len = 0; len <= size; ++len) {
      mav_net::IPEndPoint endpoint;
      const bool ok =
          endpoint.FromSockAddr(reinterpret_cast<const sockaddr*>(bytes.data()),
                                static_cast<socklen_t>(len));
      CHECK(!ok || endpoint.address().IsValid());
    }
  }
  return 0;
}
