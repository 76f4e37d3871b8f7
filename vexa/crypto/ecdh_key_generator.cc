#include "vexa/crypto/ecdh_key_generator.h"

#include <stdint.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "base/md5.h"
#include "base/strings/string_number_conversions.h"

namespace vexa {

namespace {

constexpr char kCurveName[] = "prime256v1";

// A peer point in SEC1 form: compressed (33 bytes) or uncompressed (65).
// The point at infinity and hybrid forms are refused before decoding.
bool LooksLikeP256Point(const std::string& point) {
  if (point.size() == 33)
    return point[0] == 0x02 || point[0] == 0x03;
  if (point.size() == 65)
    return point[0] == 0x04;
  return false;
}

// The peer's public key; null when the point does not lie on the curve.
EVP_PKEY* DecodePeer(const std::string& point) {
  if (!LooksLikeP256Point(point))
    return nullptr;
  EVP_PKEY* peer = nullptr;
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (builder && ctx &&
      OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME,
                                      kCurveName, 0) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY,
                                       point.data(), point.size()) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr &&
      EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &peer, EVP_PKEY_PUBLIC_KEY, params) != 1)
      peer = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return peer;
}

}  // namespace

EcdhKeyGenerator::EcdhKeyGenerator() = default;

EcdhKeyGenerator::~EcdhKeyGenerator() {
  EVP_PKEY_free(key_);
}

bool EcdhKeyGenerator::GenereatePublicKey(std::string* public_key) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName);
  if (!key)
    return false;
  // The library hands out the uncompressed point (0x04, X, Y); the
  // compressed form keeps X and puts the parity of Y in the prefix.
  unsigned char point[65];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      point, sizeof(point), &length) != 1 ||
      length != sizeof(point) || point[0] != 0x04) {
    EVP_PKEY_free(key);
    return false;
  }
  point[0] = static_cast<unsigned char>(0x02 | (point[64] & 1));
  EVP_PKEY_free(key_);
  key_ = key;
  public_key->assign(reinterpret_cast<const char*>(point), kPublicKeyLength);
  return true;
}

bool EcdhKeyGenerator::GenerateSharedKey(std::string* shared_key,
                                         const std::string& peer_public_key) {
  if (!key_)
    return false;
  EVP_PKEY* peer = DecodePeer(peer_public_key);
  if (!peer)
    return false;
  unsigned char secret[32];
  size_t secret_length = sizeof(secret);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  // Setting the peer also checks its point.
  const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 &&
                  EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                  EVP_PKEY_derive(ctx, secret, &secret_length) == 1 &&
                  secret_length == sizeof(secret);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  if (!ok)
    return false;
  mav_base::MD5Digest digest;
  mav_base::MD5Sum(secret, secret_length, &digest);
  shared_key->assign(reinterpret_cast<const char*>(digest.a),
                     sizeof(digest.a));
  return true;
}

// static
bool EcdhKeyGenerator::Generate(const std::string& server_public_key_hex,
                                std::string* shared_key,
                                std::string* public_key) {
  EcdhKeyGenerator generator;
  const bool have_public = generator.GenereatePublicKey(public_key);
  std::string server_key;
  if (!mav_base::HexStringToString(server_public_key_hex, &server_key)) {
    shared_key->clear();
    return false;
  }
  const bool have_shared =
      generator.GenerateSharedKey(shared_key, server_key);
  return have_public && have_shared;
}

}  // namespace vexa
