// The stack's TLS transport needs a certificate and key of its own even
// when it only connects out (sofia-sip refuses to bind TLS without one);
// the agent never acts as a TLS server, so a throwaway self-signed P-256
// identity, made at each start, serves. Stateless; any thread.
#ifndef KORA_SIP_SIPX_TLS_IDENTITY_H_
#define KORA_SIP_SIPX_TLS_IDENTITY_H_

#include <string>

namespace kora {
namespace sipx {

class TlsIdentity {
 public:
  // Writes the key and certificate as PEM into `path` (mode 0600). False
  // when OpenSSL fails or the file cannot be written.
  static bool WriteSelfSigned(const std::string& path);
};

}  // namespace sipx
}  // namespace kora

#endif  // KORA_SIP_SIPX_TLS_IDENTITY_H_
