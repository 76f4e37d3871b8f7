/*
 * Runs P-256 key agreement on OpenSSL's EVP interface. Two methods make a pair, one handing out a
 * compressed point and the other DER, and both store it in `key_`; the two secret methods read it
 * from there, so a pair has to exist before either is called. A peer's key arrives as a bare point
 * or as DER, and both routes end in Derive, whose result is either digested with MD5 or returned
 * raw. These four methods assign their output string only after the last step that can fail.
 */
#include "vexa/crypto/ecdh_key_generator.h"

#include <stdint.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include "base/md5.h"
#include "base/strings/string_number_conversions.h"

namespace vexa {

namespace {

// OpenSSL's own short name for P-256. ComputeRawSecret compares a peer's group name with it as
// text, so an alias such as "P-256" would still generate keys but make that comparison fail.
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
  // The builder holds pointers to the pushed data until OSSL_PARAM_BLD_to_param copies it, so
  // `point` has to stay alive and unchanged up to that call.
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  // The chain stops at the first failure and leaves `params` null. The three free calls below
  // accept null, so one exit path serves all outcomes. The 0 passed with the curve name lets the
  // library measure the string itself.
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

// The raw secret of `key` with `peer`; setting the peer checks its point.
bool Derive(EVP_PKEY* key, EVP_PKEY* peer, unsigned char (&secret)[32]) {
  // Holds the room at `secret` on entry and the bytes written on return; anything but a full 32
  // bytes counts as failure, so callers may use the whole array.
  size_t secret_length = sizeof(secret);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 &&
                  EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
                  EVP_PKEY_derive(ctx, secret, &secret_length) == 1 &&
                  secret_length == sizeof(secret);
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

}  // namespace

EcdhKeyGenerator::EcdhKeyGenerator() = default;

EcdhKeyGenerator::~EcdhKeyGenerator() {
  // Freeing null does nothing, so a generator that never made a pair needs no check.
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
  // The coordinates are big-endian, so point[64] is the lowest byte of Y: an even one gives prefix
  // 0x02, an odd one 0x03. X already stands behind the prefix, so the first 33 bytes are the
  // compressed form.
  point[0] = static_cast<unsigned char>(0x02 | (point[64] & 1));
  // The old pair is released only once the new one is complete; a failed generation leaves the
  // earlier pair in use.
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
  const bool ok = Derive(key_, peer, secret);
  EVP_PKEY_free(peer);
  if (!ok)
    return false;
  mav_base::MD5Digest digest;
  mav_base::MD5Sum(secret, sizeof(secret), &digest);
  shared_key->assign(reinterpret_cast<const char*>(digest.a),
                     sizeof(digest.a));
  return true;
}

bool EcdhKeyGenerator::GenerateSubjectPublicKeyInfo(std::string* der) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName);
  if (!key)
    return false;
  unsigned char* out = nullptr;
  // With `out` null the library allocates the DER buffer itself, and it must be released with
  // OPENSSL_free.
  const int length = i2d_PUBKEY(key, &out);
  if (length <= 0) {
    EVP_PKEY_free(key);
    return false;
  }
  der->assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  EVP_PKEY_free(key_);
  key_ = key;
  return true;
}

bool EcdhKeyGenerator::ComputeRawSecret(const std::string& peer_der,
                                        std::string* secret) {
  if (!key_ || peer_der.empty())
    return false;
  // d2i_PUBKEY moves this pointer past what it parsed, hence a separate variable.
  const unsigned char* in =
      reinterpret_cast<const unsigned char*>(peer_der.data());
  EVP_PKEY* peer =
      d2i_PUBKEY(nullptr, &in, static_cast<long>(peer_der.size()));
  if (!peer)
    return false;
  char group[32] = {};
  size_t group_length = 0;
  unsigned char raw[32];
  // The order matters: DER can carry other key types and curves, so type and group are settled
  // before Derive runs. A P-384 peer, for example, stops at the name comparison.
  const bool ok =
      EVP_PKEY_is_a(peer, "EC") &&
      EVP_PKEY_get_utf8_string_param(peer, OSSL_PKEY_PARAM_GROUP_NAME, group,
                                     sizeof(group), &group_length) == 1 &&
      std::string(group, group_length) == kCurveName &&
      Derive(key_, peer, raw);
  EVP_PKEY_free(peer);
  if (!ok)
    return false;
  secret->assign(reinterpret_cast<const char*>(raw), sizeof(raw));
  return true;
}

// static
bool EcdhKeyGenerator::Generate(const std::string& server_public_key_hex,
                                std::string* shared_key,
                                std::string* public_key) {
  // The pair lives only as long as this call; no second secret can be derived from it afterwards.
  EcdhKeyGenerator generator;
  // A failure here is remembered, not returned at once, so the hex text is still checked.
  // GenerateSharedKey then fails too, as `key_` is null.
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
