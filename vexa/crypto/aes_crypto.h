// AesCrypto: AES-GCM sealing and opening (AES-128 for a 16-byte key, AES-256
// for a 32-byte one) with a 12-byte nonce, no additional data and a tag of 4
// to 16 bytes appended to the ciphertext.
// This is the one place that calls the crypto library's GCM. It holds one
// cipher context per direction, keyed once, so that each packet only sets
// its nonce; its owner (PacketCrypto) rebuilds it when the key changes.
//
// Opening is on every received media packet's path and is tuned: the
// library's generic cipher calls spend more time on a short packet than the
// cipher itself (each nonce set asks the cipher for its nonce length through
// a parameter lookup by name, each tag goes through the control-to-parameter
// translation). So the constructor looks up, once, the GCM implementation
// the library's own fetch picks for the key size, and Open calls that
// implementation's init (nonce, its length and the expected tag in one
// step), update and final functions directly on a context of its own. The
// cipher and its checks are the library's; only the per-call dispatch is
// skipped. Should the lookup find nothing, opening uses the generic calls.
// remote_dispatch_bench (BM_PacketCryptoOpen, BM_RemoteDispatch) measures it
// against a bare generic loop.
// Used on its owner's thread only.
#ifndef VEXA_CRYPTO_AES_CRYPTO_H_
#define VEXA_CRYPTO_AES_CRYPTO_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "mavel_base/core/buffer.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace vexa {

// The directly called GCM implementation; defined in the .cc.
struct AesDirectOpen;

class AesCrypto {
 public:
  enum EncryptOrDecrypt { kEncrypt, kDecrypt };

  static constexpr size_t kKeyLength = 16;
  static constexpr size_t kAes256KeyLength = 32;
  static constexpr size_t kIvLength = 12;
  // Peers use 8 and 16; shorter tags than 4 bytes are refused although the
  // crypto library would take them.
  static constexpr uint64_t kMinTagLength = 4;
  static constexpr uint64_t kMaxTagLength = 16;

  // Keys the contexts; a key that is not 16 or 32 bytes or a tag length
  // outside 4..16 leaves the object unusable (every call fails).
  AesCrypto(const uint8_t* key, size_t key_length, uint64_t tag_length);
  AesCrypto(const AesCrypto&) = delete;
  AesCrypto& operator=(const AesCrypto&) = delete;
  ~AesCrypto();

  bool usable() const { return usable_; }
  uint64_t tag_length() const { return tag_length_; }

  // `output` becomes the ciphertext followed by the tag; its storage is
  // reused from call to call. The IV is kIvLength bytes.
  bool Encrypt(const uint8_t* iv,
               const uint8_t* input,
               size_t input_length,
               mavel::BufferT<uint8_t>* output);
  // Fails for input shorter than the tag and for a tag that does not
  // verify; `output` then holds nothing the caller may use.
  bool Decrypt(const uint8_t* iv,
               const uint8_t* input,
               size_t input_length,
               mavel::BufferT<uint8_t>* output);
  // Opens `input_length` bytes of ciphertext and tag straight into
  // `output`, which has room for the input less the tag and may be `input`
  // itself (GCM writes nothing at the final step). Fails as Decrypt does;
  // `output` then holds nothing the caller may use.
  bool Open(const uint8_t* iv,
            const uint8_t* input,
            size_t input_length,
            uint8_t* output);
  bool AeadEncryptDecrypt(EncryptOrDecrypt mode,
                          const uint8_t* iv,
                          const uint8_t* input,
                          size_t input_length,
                          mavel::BufferT<uint8_t>* output);

 private:
  uint64_t tag_length_;
  bool usable_ = false;
  EVP_CIPHER_CTX* seal_ = nullptr;
  EVP_CIPHER_CTX* open_ = nullptr;
  // Null when the lookup found nothing; then `open_` opens.
  std::unique_ptr<AesDirectOpen> direct_open_;
};

}  // namespace vexa

#endif  // VEXA_CRYPTO_AES_CRYPTO_H_
