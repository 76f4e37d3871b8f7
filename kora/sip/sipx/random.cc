/*
 * Turns OpenSSL's random generator into std::string values; the hexadecimal form is built on the
 * raw one, so a generator failure ends the process there too.
 */
#include "kora/sip/sipx/random.h"

#include <openssl/rand.h>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace kora {
namespace sipx {

std::string Random::getCryptoRandom(size_t count) {
  std::string bytes(count, '\0');
  // Nothing is asked of the generator for zero bytes, so the CHECK cannot fire.
  if (count == 0)
    return bytes;
  const int ok = RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()),
                            static_cast<int>(count));
  CHECK(ok == 1) << "RAND_bytes failed";
  return bytes;
}

std::string Random::getCryptoRandomHex(size_t count) {
  const std::string bytes = getCryptoRandom(count);
  return mav_base::ToLowerASCII(mav_base::HexEncode(bytes.data(), count));
}

}  // namespace sipx
}  // namespace kora
