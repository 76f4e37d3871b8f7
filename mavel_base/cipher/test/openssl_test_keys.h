// Test keys and signed blobs made with the openssl command-line tool in a
// temporary directory, for the RSA tests. Nothing here is committed key
// material: every run makes its own.
#ifndef MAVEL_BASE_CIPHER_TEST_OPENSSL_TEST_KEYS_H_
#define MAVEL_BASE_CIPHER_TEST_OPENSSL_TEST_KEYS_H_

#include <stddef.h>

#include <string>

namespace mavel {
namespace test {

class OpensslTestKeys {
 public:
  // Makes a fresh temporary directory; RemoveAll() deletes it.
  OpensslTestKeys();
  ~OpensslTestKeys();
  OpensslTestKeys(const OpensslTestKeys&) = delete;
  OpensslTestKeys& operator=(const OpensslTestKeys&) = delete;

  bool ok() const { return !dir_.empty(); }

  // Makes an RSA key pair of `bits` under `name`; false on failure.
  bool MakeRsaKey(const std::string& name, int bits);
  // Makes a P-256 key pair under `name`.
  bool MakeEcKey(const std::string& name);
  // The PEM text of the public key.
  std::string PublicPem(const std::string& name) const;

  // `payload` (at most 64 bytes: the tool takes no more) signed as one
  // block with PKCS#1 v1.5 type 1 padding (`openssl pkeyutl -sign -pkeyopt
  // rsa_padding_mode:pkcs1`); empty on failure.
  std::string SignPkcs1(const std::string& name, const std::string& payload);
  // The raw private-key operation on one whole block
  // (`rsa_padding_mode:none`), for blocks with any padding; empty on
  // failure.
  std::string SignRaw(const std::string& name, const std::string& block);

  // The key's modulus length in bytes.
  static size_t BlockSize(int bits) { return static_cast<size_t>(bits) / 8; }

 private:
  std::string Path(const std::string& file) const;
  bool Run(const std::string& command) const;
  std::string Sign(const std::string& name,
                   const std::string& input,
                   const char* operation,
                   const char* padding);

  std::string dir_;
  int counter_ = 0;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_CIPHER_TEST_OPENSSL_TEST_KEYS_H_
