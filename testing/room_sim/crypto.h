// The simulator's crypto, on OpenSSL's libcrypto only: AES-128-GCM with a
// chosen tag length and no additional data, P-256 key agreement with
// compressed points (the agreed key is the MD5 of the shared X coordinate),
// MD5 and random bytes. Plain functions and one key object; no threads.
#ifndef TESTING_ROOM_SIM_CRYPTO_H_
#define TESTING_ROOM_SIM_CRYPTO_H_

#include <memory>
#include <string>
#include <string_view>

namespace room_sim {

// Ciphertext followed by the first `tag_len` bytes of the tag. False for a
// key that is not 16 bytes, an IV that is not 12, or a tag length outside
// 4..16.
bool GcmSeal(std::string_view key, std::string_view iv, std::string_view plain,
             int tag_len, std::string* out);
// Verifies the tag and strips it. False on any mismatch.
bool GcmOpen(std::string_view key, std::string_view iv, std::string_view sealed,
             int tag_len, std::string* out);

std::string Md5(std::string_view data);
std::string RandomBytes(size_t n);

// One P-256 key pair.
class EcdhKey {
 public:
  ~EcdhKey();
  EcdhKey(const EcdhKey&) = delete;
  EcdhKey& operator=(const EcdhKey&) = delete;

  // A fresh key pair; null only when libcrypto fails.
  static std::unique_ptr<EcdhKey> Generate();

  // SEC1 compressed point: 33 bytes, 0x02 or 0x03 then X.
  std::string PublicPoint() const;
  // The public key as a PEM SubjectPublicKeyInfo (for outside tools).
  std::string PublicPem() const;
  // The raw shared X coordinate (32 bytes) with a peer's SEC1 point. False
  // when the point does not decode or is not on the curve.
  bool SharedX(std::string_view peer_point, std::string* out) const;
  // MD5 of the shared X: the 16-byte packet key of the access query.
  bool SharedKey(std::string_view peer_point, std::string* out) const;

 private:
  struct Impl;
  explicit EcdhKey(Impl* impl);
  Impl* impl_;
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_CRYPTO_H_
