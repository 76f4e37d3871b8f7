// The SIP address check on arbitrary text: never a crash; a refusal leaves
// the output untouched; an accepted address has a host, a port in 0..65535,
// a URI without blanks, control characters or angle brackets, and parses
// again from its own text to the same address.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/logging.h"
#include "kora/sip/sipx/name_addr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kora::sipx::NameAddr addr;
  CHECK_EQ(kora::sipx::NameAddr::parse("sip:seed@host", &addr), 0);
  const int code = kora::sipx::NameAddr::parse(text, &addr);
  if (code != 0) {
    CHECK_EQ(code, kora::sipx::NameAddr::kErrorAddress);
    CHECK_EQ(addr.aor(), "seed@host");
    return 0;
  }
  CHECK(!addr.host().empty());
  CHECK(addr.port() >= 0 && addr.port() <= 65535);
  const std::string uri = addr.uri();
  for (char c : uri) {
    const unsigned char u = static_cast<unsigned char>(c);
    CHECK(u > 0x20 && u != 0x7f && c != '<' && c != '>' && c != '"') << uri;
  }
  kora::sipx::NameAddr again;
  CHECK_EQ(kora::sipx::NameAddr::parse(addr.toString(), &again), 0)
      << addr.toString();
  CHECK_EQ(again.uri(), uri);
  CHECK_EQ(again.displayName(), addr.displayName());
  return 0;
}
