/*
 * Wraps OpenSSL for AES-128-GCM, MD5, random bytes and key agreement on P-256. Sealing and opening
 * share one routine that differs only in direction and tag handling, and hands out its result only
 * after every step succeeded. For an agreed key, one side generates a key pair, gives out its
 * public point, and combines its private key with the peer's point; the MD5 of the shared x
 * coordinate is 16 bytes, just the key size the GCM routine accepts.
 */
#include "testing/room_sim/crypto.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace room_sim {

namespace {

// The sealed form is the ciphertext followed by the tag, with no additional authenticated data:
// 100 bytes sealed with a 16-byte tag become 116, and opening those gives 100 back.
bool GcmRun(bool seal, std::string_view key, std::string_view iv,
            std::string_view in, int tag_len, std::string* out) {
  if (key.size() != 16 || iv.size() != 12 || tag_len < 4 || tag_len > 16)
    return false;
  // Input of exactly tag_len bytes is allowed; it is a sealed empty message.
  if (!seal && in.size() < static_cast<size_t>(tag_len))
    return false;
  // The length is passed to OpenSSL as an int, so it has to stay within that range.
  if (in.size() > (1u << 30))
    return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx)
    return false;
  bool ok = false;
  const size_t data_len = seal ? in.size() : in.size() - tag_len;
  std::string result(data_len + (seal ? tag_len : 0), '\0');
  int n = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  auto* dst = reinterpret_cast<unsigned char*>(result.data());
  do {
    // The cipher is chosen first without key or IV, because the IV length has to be set before the
    // IV itself is loaded.
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr,
                          seal ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx, nullptr, nullptr, k, v, seal ? 1 : 0) != 1) {
      break;
    }
    // Empty data skips this step, but its tag is still made or checked below.
    if (data_len &&
        EVP_CipherUpdate(ctx, dst, &n, src, static_cast<int>(data_len)) != 1) {
      break;
    }
    if (seal) {
      int fin = 0;
      unsigned char tag[16];
      if (EVP_CipherFinal_ex(ctx, dst + n, &fin) != 1 ||
          EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
        break;
      }
      // The full 16-byte tag is fetched, and its first tag_len bytes are kept.
      std::copy(tag, tag + tag_len, dst + data_len);
    } else {
      unsigned char tag[16];
      std::copy(src + data_len, src + data_len + tag_len, tag);
      // The expected tag has to be set before the final call, which compares it and fails on a
      // mismatch. The bytes already decrypted into result are then dropped, and the caller's
      // string stays untouched.
      if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tag_len, tag) != 1)
        break;
      int fin = 0;
      unsigned char scratch[16];
      if (EVP_CipherFinal_ex(ctx, scratch, &fin) != 1)
        break;
    }
    ok = true;
  } while (false);
  EVP_CIPHER_CTX_free(ctx);
  if (ok)
    *out = std::move(result);
  return ok;
}

}  // namespace

bool GcmSeal(std::string_view key, std::string_view iv, std::string_view plain,
             int tag_len, std::string* out) {
  return GcmRun(true, key, iv, plain, tag_len, out);
}

bool GcmOpen(std::string_view key, std::string_view iv, std::string_view sealed,
             int tag_len, std::string* out) {
  return GcmRun(false, key, iv, sealed, tag_len, out);
}

std::string Md5(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), len);
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()),
             static_cast<int>(n));
  return out;
}

struct EcdhKey::Impl {
  EVP_PKEY* key = nullptr;
};

EcdhKey::EcdhKey(Impl* impl) : impl_(impl) {}

EcdhKey::~EcdhKey() {
  EVP_PKEY_free(impl_->key);
  delete impl_;
}

std::unique_ptr<EcdhKey> EcdhKey::Generate() {
  EVP_PKEY* key = EVP_EC_gen("prime256v1");
  if (!key)
    return nullptr;
  // Compressed points when the public key is read out.
  EVP_PKEY_set_utf8_string_param(key,
                                 OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                 "compressed");
  // The key now belongs to Impl, and ~EcdhKey frees both.
  auto* impl = new Impl;
  impl->key = key;
  return std::unique_ptr<EcdhKey>(new EcdhKey(impl));
}

std::string EcdhKey::PublicPoint() const {
  // A compressed point takes 33 bytes and an uncompressed one 65, so either fits.
  unsigned char buf[80];
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(impl_->key, OSSL_PKEY_PARAM_PUB_KEY, buf,
                                      sizeof(buf), &len) != 1) {
    return std::string();
  }
  return std::string(reinterpret_cast<char*>(buf), len);
}

std::string EcdhKey::PublicPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio)
    return std::string();
  std::string out;
  if (PEM_write_bio_PUBKEY(bio, impl_->key) == 1) {
    // BIO_get_mem_data only points into the BIO's own memory, so the text is copied before
    // BIO_free.
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    if (len > 0)
      out.assign(data, static_cast<size_t>(len));
  }
  BIO_free(bio);
  return out;
}

bool EcdhKey::SharedX(std::string_view peer_point, std::string* out) const {
  // The lengths of a compressed and an uncompressed P-256 point.
  if (peer_point.size() != 33 && peer_point.size() != 65)
    return false;
  EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (!from)
    return false;
  EVP_PKEY* peer = nullptr;
  // A writable array, because the parameter constructor takes a non-const pointer; the length 0
  // passed with it makes OpenSSL measure the string.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(
          OSSL_PKEY_PARAM_PUB_KEY,
          const_cast<char*>(peer_point.data()), peer_point.size()),
      OSSL_PARAM_construct_end()};
  bool ok = EVP_PKEY_fromdata_init(from) == 1 &&
            EVP_PKEY_fromdata(from, &peer, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(from);
  if (!ok) {
    EVP_PKEY_free(peer);
    return false;
  }
  ok = false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(impl_->key, nullptr);
  unsigned char secret[64];
  // Holds the buffer's capacity going in and the secret's length coming out, which is 32 for this
  // curve.
  size_t len = sizeof(secret);
  if (ctx && EVP_PKEY_derive_init(ctx) == 1 &&
      EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
      EVP_PKEY_derive(ctx, secret, &len) == 1 && len == 32) {
    out->assign(reinterpret_cast<char*>(secret), len);
    ok = true;
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  return ok;
}

bool EcdhKey::SharedKey(std::string_view peer_point, std::string* out) const {
  std::string x;
  if (!SharedX(peer_point, &x))
    return false;
  *out = Md5(x);
  return true;
}

}  // namespace room_sim
