#include "mavel_base/cipher/cipher_utils.h"

#include "base/strings/string_util.h"
#include "mavel_base/cipher/zyc_rsa.h"
#include "shims/foundation/ns_data_base64.h"

namespace mavel {

// static
CopyOnWriteBuffer CipherUtils::RsaPublicDecrypt(const CopyOnWriteBuffer& data,
                                                const std::string& key_text) {
  const std::string bytes(data.cdata<char>() ? data.cdata<char>() : "",
                          data.size());
  // Text that is not UTF-8 gives no key at all.
  const std::string pem =
      mav_base::IsStringUTF8(key_text) ? key_text : std::string();
  const mav_base::Optional<std::string> plain = ZyCRSA::DecryptData(bytes, pem);
  if (!plain)
    return CopyOnWriteBuffer();
  return CopyOnWriteBuffer(plain->data(), plain->size());
}

// static
CopyOnWriteBuffer CipherUtils::Base64Decoded(const CopyOnWriteBuffer& data) {
  std::string decoded;
  if (data.empty() ||
      !zy_shim::NSDataInitWithBase64EncodedData(
          data.cdata<char>(), data.size(),
          zy_shim::NSDataBase64DecodingIgnoreUnknownCharacters, &decoded)) {
    return CopyOnWriteBuffer();
  }
  return CopyOnWriteBuffer(decoded.data(), decoded.size());
}

// static
mav_base::Optional<std::string> CipherUtils::Base64Encoded(
    const CopyOnWriteBuffer& data) {
  if (data.empty())
    return mav_base::nullopt;
  std::string text =
      zy_shim::NSDataBase64EncodedString(data.cdata(), data.size());
  if (text.empty())
    return mav_base::nullopt;
  return text;
}

}  // namespace mavel
