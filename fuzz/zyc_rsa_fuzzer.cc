// RSA block recovery on arbitrary bytes. The fuzzer makes its own 1024-bit
// key pair at start-up; nothing is read from disk. The first byte picks
// what the rest is:
//   0: signed blocks, recovered with the key;
//   1: plain blocks (the first byte of each forced to 0 so that it is below
//      the modulus), put through the raw private-key operation and then
//      recovered: the result must be the payloads the padding check finds
//      in the plain blocks;
//   2: the text of a public key (PEM, or Base64 without the markers);
//   3: DER bytes of a public key, turned into PEM text;
//   4: edits to the key's own DER bytes (a length to cut it to, then pairs
//      of position and XOR mask), turned into PEM text.
// Whatever key a text gives is used on one block; nothing may crash.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "mavel_base/cipher/zyc_rsa.h"
#include "shims/foundation/ns_data_base64.h"

namespace {

using mavel::ZyCRSA;

struct Fixture {
  EVP_PKEY* key = nullptr;
  size_t block = 0;
  std::string public_der;
};

Fixture* g_fixture = nullptr;

ZyCRSA::KeyRef OwnKey() {
  CHECK_EQ(EVP_PKEY_up_ref(g_fixture->key), 1);
  return ZyCRSA::KeyRef(g_fixture->key);
}

std::string PemOf(const std::string& der) {
  const std::string base64 = zy_shim::NSDataBase64EncodedString(
      reinterpret_cast<const uint8_t*>(der.data()), der.size());
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  for (size_t at = 0; at < base64.size(); at += 64)
    pem += base64.substr(at, 64) + "\n";
  return pem + "-----END PUBLIC KEY-----\n";
}

// The raw private-key operation on one whole block below the modulus.
std::string SignRaw(const std::string& block) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(g_fixture->key, nullptr), &EVP_PKEY_CTX_free);
  CHECK(ctx);
  CHECK_GT(EVP_PKEY_sign_init(ctx.get()), 0);
  CHECK_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 0);
  std::string signature(g_fixture->block, '\0');
  size_t size = signature.size();
  CHECK_GT(EVP_PKEY_sign(ctx.get(), reinterpret_cast<uint8_t*>(&signature[0]),
                         &size, reinterpret_cast<const uint8_t*>(block.data()),
                         block.size()),
           0);
  CHECK_EQ(size, g_fixture->block);
  return signature;
}

// What the padding check finds in one plain block; it must be a strict
// tail of the block behind 00 01, at least eight FF and a 00.
bool Unpad(const std::string& block, std::string* payload) {
  if (!mavel::internal::RemovePkcs1Type1Padding(
          reinterpret_cast<const uint8_t*>(block.data()), block.size(),
          payload)) {
    return false;
  }
  CHECK_LE(payload->size() + 11, block.size());
  const size_t zero = block.size() - payload->size() - 1;
  CHECK_EQ(block.compare(zero + 1, std::string::npos, *payload), 0);
  CHECK_EQ(block[0], '\x00');
  CHECK_EQ(block[1], '\x01');
  CHECK_EQ(block[zero], '\x00');
  CHECK_EQ(block.find_first_not_of('\xff', 2), zero);
  return true;
}

void RecoverSigned(const std::string& data) {
  const mav_base::Optional<std::string> plain =
      ZyCRSA::DecryptData(data, OwnKey());
  if (!plain)
    return;
  CHECK_EQ(data.size() % g_fixture->block, 0u);
  CHECK_LE(plain->size(),
           data.size() / g_fixture->block * (g_fixture->block - 11));
}

void SignAndRecover(const std::string& data) {
  const size_t block = g_fixture->block;
  std::string signed_blocks;
  std::string expected;
  bool all_padded = true;
  for (size_t at = 0; at < data.size() || at == 0; at += block) {
    std::string plain = data.substr(at, block);
    plain.resize(block, '\0');
    plain[0] = '\0';
    signed_blocks += SignRaw(plain);
    std::string payload;
    if (Unpad(plain, &payload))
      expected += payload;
    else
      all_padded = false;
  }
  const mav_base::Optional<std::string> recovered =
      ZyCRSA::DecryptData(signed_blocks, OwnKey());
  CHECK_EQ(recovered.has_value(), all_padded);
  if (recovered)
    CHECK(*recovered == expected);
}

// A key from outside: whatever it is, one block goes through it.
void UseKeyText(const std::string& pem) {
  ZyCRSA::KeyRef key = ZyCRSA::AddPublicKey(pem);
  if (!key)
    return;
  CHECK_GE(EVP_PKEY_get_bits(key.get()), ZyCRSA::kMinKeyBits);
  const std::string block(static_cast<size_t>(EVP_PKEY_get_size(key.get())),
                          '\x01');
  ZyCRSA::DecryptData(block, std::move(key));
}

void UseDer(const std::string& der) {
  size_t fail_index = 0;
  const mav_base::Optional<std::string> bare =
      mavel::internal::StripPublicKeyHeader(der, &fail_index);
  if (bare) {
    CHECK_LT(bare->size(), der.size());
    CHECK_EQ(der.compare(der.size() - bare->size(), std::string::npos, *bare),
             0);
  }
  UseKeyText(PemOf(der));
}

std::string EditOwnDer(const std::string& edits) {
  std::string der = g_fixture->public_der;
  if (edits.empty())
    return der;
  der.resize(static_cast<unsigned char>(edits[0]) % (der.size() + 1));
  for (size_t i = 1; i + 1 < edits.size() && !der.empty(); i += 2)
    der[static_cast<unsigned char>(edits[i]) % der.size()] ^= edits[i + 1];
  return der;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Refused inputs are the common case; their warnings would only slow the
  // run down.
  mav_logging::SetMinLogLevel(mav_logging::LOG_FATAL);
  g_fixture = new Fixture;
  g_fixture->key = EVP_RSA_gen(ZyCRSA::kMinKeyBits);
  CHECK(g_fixture->key);
  g_fixture->block = static_cast<size_t>(EVP_PKEY_get_size(g_fixture->key));
  unsigned char* der = nullptr;
  const int der_size = i2d_PUBKEY(g_fixture->key, &der);
  CHECK_GT(der_size, 0);
  g_fixture->public_der.assign(reinterpret_cast<char*>(der),
                               static_cast<size_t>(der_size));
  OPENSSL_free(der);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      RecoverSigned(rest);
      break;
    case 1:
      SignAndRecover(rest);
      break;
    case 2:
      UseKeyText(rest);
      break;
    case 3:
      UseDer(rest);
      break;
    case 4:
      UseDer(EditOwnDer(rest));
      break;
  }
  return 0;
}
