// Feeds arbitrary bytes to both IP literal parsers of the URL code, over
// the whole input and over a range inside it, and checks that a parsed
// IPv4 literal reports one to four parts.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/logging.h"
#include "url/url_canon_ip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16)
    return 0;
  // Exactly `size` bytes, so that a read past the end is caught.
  std::vector<char> input(data, data + size);
  const char* spec = input.empty() ? "" : input.data();
  const int len = static_cast<int>(size);
  const mavel_url::Component ranges[] = {
      mavel_url::Component(0, len),
      mavel_url::Component(len / 3, len - len / 3 - len / 4),
  };
  for (const auto& host : ranges) {
    unsigned char v4[4];
    int parts = 0;
    if (mavel_url::IPv4AddressToNumber(spec, host, v4, &parts) ==
        mavel_url::kIPv4) {
      CHECK_GE(parts, 1);
      CHECK_LE(parts, 4);
    }
    unsigned char v6[16];
    mavel_url::IPv6AddressToNumber(spec, host, v6);
  }
  return 0;
}
