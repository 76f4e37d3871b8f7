// Cryptographic random bytes for request nonces, span-free ids and the
// telemetry client id. Stateless; any thread.
#ifndef KORA_SIP_SIPX_RANDOM_H_
#define KORA_SIP_SIPX_RANDOM_H_

#include <stddef.h>

#include <string>

namespace kora {
namespace sipx {

class Random {
 public:
  // `count` bytes from OpenSSL's generator. The generator failing is not
  // something the process can go on from: it ends the process.
  static std::string getCryptoRandom(size_t count);
  // `count` random bytes as 2 * `count` lower-case hexadecimal characters.
  static std::string getCryptoRandomHex(size_t count);
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_RANDOM_H_
