// ZyCRSA: recovers data that was signed block by block with an RSA private
// key (PKCS#1 v1.5, block type 1), given the public key as PEM text. Used by
// CipherUtils::RsaPublicDecrypt. No state of its own; every function may be
// called on any thread.
//
// Each block of the input is exactly one modulus long; the raw public-key
// operation must give 00 01, at least eight FF, 00, and then the payload.
// Anything else (another block type, a short FF run, a missing separator, a
// partial block) refuses the whole input. Keys shorter than 1024 bits are
// refused.
#ifndef MAVEL_BASE_CIPHER_ZYC_RSA_H_
#define MAVEL_BASE_CIPHER_ZYC_RSA_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "base/optional.h"

struct evp_pkey_st;

namespace mavel {

class ZyCRSA {
 public:
  struct KeyDeleter {
    void operator()(evp_pkey_st* key) const;
  };
  // An RSA public key, ready for use.
  using KeyRef = std::unique_ptr<evp_pkey_st, KeyDeleter>;

  static constexpr int kMinKeyBits = 1024;

  ZyCRSA() = delete;

  // The DER bytes of a PEM public key: the text between the
  // "-----BEGIN PUBLIC KEY-----" and "-----END PUBLIC KEY-----" lines (or
  // the whole text when it lacks them), white space removed, Base64-decoded
  // ignoring characters outside the alphabet. Empty when decoding fails.
  static std::string DecodePublicKey(const std::string& pem);

  // The bare RSA public key (PKCS#1) inside a DER SubjectPublicKeyInfo with
  // the rsaEncryption algorithm; nothing (and a warning) otherwise.
  static mav_base::Optional<std::string> StripPublicKeyHeader(
      const std::string& der);

  // The key of a PEM text; null (and a warning) when the text holds no RSA
  // public key of at least kMinKeyBits.
  static KeyRef AddPublicKey(const std::string& pem);

  // The payloads of all blocks, one after the other; nothing (and a
  // warning) when any block fails. Takes the key and releases it.
  static mav_base::Optional<std::string> DecryptData(const std::string& data,
                                                     KeyRef key);

  // AddPublicKey, then DecryptData. Nothing for empty data or an empty key
  // text.
  static mav_base::Optional<std::string> DecryptData(const std::string& data,
                                                     const std::string& pem);
};

namespace internal {

// StripPublicKeyHeader; on failure *fail_index gets the position the
// warning names.
mav_base::Optional<std::string> StripPublicKeyHeader(const std::string& der,
                                                     size_t* fail_index);

// The payload of one decrypted block of `size` bytes in PKCS#1 v1.5 type 1
// form, into *payload; false when the block is not in that form.
bool RemovePkcs1Type1Padding(const uint8_t* block,
                             size_t size,
                             std::string* payload);

}  // namespace internal

}  // namespace mavel

#endif  // MAVEL_BASE_CIPHER_ZYC_RSA_H_
