// CipherUtils: the engine's face of RSA public-key recovery and Base64 on
// byte buffers (the debug dump writer opens its signed configuration with
// it; the configuration-centre client encodes and decodes its bodies).
// Static and stateless; call it on any thread.
#ifndef MAVEL_BASE_CIPHER_CIPHER_UTILS_H_
#define MAVEL_BASE_CIPHER_CIPHER_UTILS_H_

#include <string>

#include "base/optional.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {

class CipherUtils {
 public:
  CipherUtils() = delete;

  // The payloads of the signed blocks of `data`, recovered with the PEM
  // public key `key_text` (see ZyCRSA); empty on any failure.
  static CopyOnWriteBuffer RsaPublicDecrypt(const CopyOnWriteBuffer& data,
                                            const std::string& key_text);

  // Base64 text to bytes, ignoring bytes outside the alphabet (line breaks,
  // spaces); empty when the rest is not valid Base64.
  static CopyOnWriteBuffer Base64Decoded(const CopyOnWriteBuffer& data);

  // Bytes to one line of Base64; nothing for empty input.
  static mav_base::Optional<std::string> Base64Encoded(
      const CopyOnWriteBuffer& data);
};

}  // namespace mavel

#endif  // MAVEL_BASE_CIPHER_CIPHER_UTILS_H_
