// The room transport's TCP stream delimiter. The first byte chooses read
// sizes; the rest is the stream. Whatever the split, each packet found is
// whole (never past what is there; a media length of 1 to 3 is taken as the
// peer wrote it, the reader of the packet refuses it), a packet once whole
// is found at once, and a broken stream stays broken.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "vexa/transport/tcp_network_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const size_t step = 1 + data[0] % 64;
  const uint8_t* stream = data + 1;
  const size_t total = size - 1;
  std::vector<uint8_t> pending;
  size_t fed = 0;
  while (fed < total) {
    const size_t n = total - fed < step ? total - fed : step;
    pending.insert(pending.end(), stream + fed, stream + fed + n);
    fed += n;
    for (;;) {
      const int len = vexa::TcpNetworkChannel::OnPacketDelimit(
          pending.data(), pending.size(), nullptr);
      if (len < 0) {
        // Broken: asking again with the same bytes says the same.
        if (vexa::TcpNetworkChannel::OnPacketDelimit(
                pending.data(), pending.size(), nullptr) >= 0)
          abort();
        return 0;
      }
      if (len == 0)
        break;
      if (static_cast<size_t>(len) > pending.size() ||
          len >= 65536)
        abort();
      pending.erase(pending.begin(), pending.begin() + len);
    }
  }
  return 0;
}
