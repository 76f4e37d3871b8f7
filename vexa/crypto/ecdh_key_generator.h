// EcdhKeyGenerator: agrees the key of the first access query with the
// access server. One P-256 key pair per generator; its public point goes to
// the server in compressed form (33 bytes), and the shared key is the MD5
// digest of the raw ECDH secret (the 32-byte X coordinate, no key
// derivation function), as the servers compute it. That key derivation is
// weak and kept for the wire's sake; it only guards the access query, whose
// answer hands out the room key. The remote configuration uses the same pair
// in its DER SubjectPublicKeyInfo form with the raw secret, from which it
// derives its own key. Used on one thread at a time.
#ifndef VEXA_CRYPTO_ECDH_KEY_GENERATOR_H_
#define VEXA_CRYPTO_ECDH_KEY_GENERATOR_H_

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace vexa {

class EcdhKeyGenerator {
 public:
  static constexpr size_t kPublicKeyLength = 33;
  static constexpr size_t kSharedKeyLength = 16;

  EcdhKeyGenerator();
  EcdhKeyGenerator(const EcdhKeyGenerator&) = delete;
  EcdhKeyGenerator& operator=(const EcdhKeyGenerator&) = delete;
  ~EcdhKeyGenerator();

  // Makes a fresh key pair and writes its public point, compressed (0x02 or
  // 0x03, then X). False, `public_key` untouched, when generation fails.
  bool GenereatePublicKey(std::string* public_key);
  // MD5 of the ECDH secret with the peer's SEC1 point (33 or 65 bytes).
  // False, `shared_key` untouched, without a key pair of this generator or
  // when the point does not decode onto P-256.
  bool GenerateSharedKey(std::string* shared_key,
                         const std::string& peer_public_key);

  // Makes a fresh key pair and writes its public key as DER
  // SubjectPublicKeyInfo with the uncompressed point (91 bytes). False,
  // `der` untouched, when generation fails.
  bool GenerateSubjectPublicKeyInfo(std::string* der);
  // The raw ECDH secret (the 32-byte X coordinate, no key derivation) with
  // a P-256 peer given as DER SubjectPublicKeyInfo. False, `secret`
  // untouched, without a key pair or when the peer key is not a P-256 point.
  bool ComputeRawSecret(const std::string& peer_der, std::string* secret);

  // On a new generator: the public key, then the shared key with the
  // server's key given as hex text. True only when both worked; text that
  // is not hex leaves `shared_key` empty.
  static bool Generate(const std::string& server_public_key_hex,
                       std::string* shared_key,
                       std::string* public_key);

 private:
  EVP_PKEY* key_ = nullptr;
};

}  // namespace vexa

#endif  // VEXA_CRYPTO_ECDH_KEY_GENERATOR_H_
