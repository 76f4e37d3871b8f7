#include "kora/sip/sipx/random.h"

#include <openssl/rand.h>

#include "base/logging.h"

namespace kora {
namespace sipx {

std::string Random::getCryptoRandom(size_t count) {
  std::string bytes(count, '\0');
  if (count == 0)
    return bytes;
  const int ok = RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()),
                            static_cast<int>(count));
  CHECK(ok == 1) << "RAND_bytes failed";
  return bytes;
}

std::string Random::getCryptoRandomHex(size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  const std::string bytes = getCryptoRandom(count);
  std::string hex;
  hex.reserve(count * 2);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace sipx
}  // namespace kora
