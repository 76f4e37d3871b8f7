#include "mavel_base/cipher/zyc_rsa.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string.h>

#include <vector>

#include "base/logging.h"
#include "shims/foundation/ns_data_base64.h"

namespace mavel {

namespace {

constexpr char kPemBegin[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPemEnd[] = "-----END PUBLIC KEY-----";

// AlgorithmIdentifier { rsaEncryption, NULL }.
constexpr uint8_t kRsaAlgorithmIdentifier[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A,
                                                 0x86, 0x48, 0x86, 0xF7, 0x0D,
                                                 0x01, 0x01, 0x01, 0x05, 0x00};

// PKCS#1 v1.5: 00 01, at least eight FF, 00.
constexpr size_t kMinPaddingFF = 8;
constexpr size_t kMinPaddedBlock = 3 + kMinPaddingFF;

std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return "unknown";
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  return text;
}

// After a DER length byte at `at`: where the contents begin. The long form
// counts the further length bytes in its low bits.
size_t SkipDerLength(uint8_t length_byte, size_t at) {
  return length_byte <= 0x80 ? at + 1 : at + 1 + (length_byte - 0x80);
}

}  // namespace

void ZyCRSA::KeyDeleter::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}

// static
std::string ZyCRSA::DecodePublicKey(const std::string& pem) {
  std::string body = pem;
  const size_t begin = pem.find(kPemBegin);
  if (begin != std::string::npos) {
    const size_t content = begin + strlen(kPemBegin);
    const size_t end = pem.find(kPemEnd, content);
    if (end != std::string::npos)
      body = pem.substr(content, end - content);
  }
  std::string compact;
  compact.reserve(body.size());
  for (char c : body) {
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ')
      compact += c;
  }
  std::string der;
  if (!zy_shim::NSDataInitWithBase64EncodedData(
          compact.data(), compact.size(),
          zy_shim::NSDataBase64DecodingIgnoreUnknownCharacters, &der)) {
    return std::string();
  }
  return der;
}

namespace internal {

mav_base::Optional<std::string> StripPublicKeyHeader(const std::string& der,
                                                     size_t* fail_index) {
  if (der.empty()) {
    LOG(WARNING) << "stripPublicKeyHeader failed, empty d_key.";
    *fail_index = 0;
    return mav_base::nullopt;
  }
  const uint8_t* d = reinterpret_cast<const uint8_t*>(der.data());
  const size_t n = der.size();
  auto fail = [fail_index](size_t idx) {
    LOG(WARNING) << "stripPublicKeyHeader failed, c_key error, idx:" << idx;
    *fail_index = idx;
    return mav_base::Optional<std::string>();
  };

  // SubjectPublicKeyInfo ::= SEQUENCE { algorithm, BIT STRING }
  if (d[0] != 0x30 || n < 2)
    return fail(1);
  size_t i = SkipDerLength(d[1], 1);

  if (i > n || n - i < sizeof(kRsaAlgorithmIdentifier) ||
      memcmp(d + i, kRsaAlgorithmIdentifier, sizeof(kRsaAlgorithmIdentifier)) !=
          0) {
    return fail(i);
  }
  i += sizeof(kRsaAlgorithmIdentifier);

  if (i >= n || d[i] != 0x03)
    return fail(i + 1);
  if (i + 1 >= n)
    return fail(i + 2);
  i = SkipDerLength(d[i + 1], i + 1);

  // No unused bits.
  if (i >= n || d[i] != 0x00)
    return fail(i + 1);
  return der.substr(i + 1);
}

bool RemovePkcs1Type1Padding(const uint8_t* block,
                             size_t size,
                             std::string* payload) {
  if (size < kMinPaddedBlock || block[0] != 0x00 || block[1] != 0x01)
    return false;
  size_t i = 2;
  while (i < size && block[i] == 0xFF)
    ++i;
  if (i - 2 < kMinPaddingFF || i >= size || block[i] != 0x00)
    return false;
  payload->assign(reinterpret_cast<const char*>(block + i + 1), size - i - 1);
  return true;
}

}  // namespace internal

// static
mav_base::Optional<std::string> ZyCRSA::StripPublicKeyHeader(
    const std::string& der) {
  size_t fail_index = 0;
  return internal::StripPublicKeyHeader(der, &fail_index);
}

// static
ZyCRSA::KeyRef ZyCRSA::AddPublicKey(const std::string& pem) {
  const mav_base::Optional<std::string> key_bytes =
      StripPublicKeyHeader(DecodePublicKey(pem));
  if (!key_bytes) {
    LOG(WARNING) << "addPublicKey failed, empty data";
    return nullptr;
  }
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(key_bytes->data());
  KeyRef key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p,
                           static_cast<long>(key_bytes->size())));
  if (!key) {
    LOG(WARNING) << "addPublicKey failed, not an RSA public key: "
                 << OpenSslErrorText();
    return nullptr;
  }
  const int bits = EVP_PKEY_get_bits(key.get());
  if (bits < kMinKeyBits) {
    LOG(WARNING) << "addPublicKey failed, key too short, bits:" << bits;
    return nullptr;
  }
  return key;
}

// static
mav_base::Optional<std::string> ZyCRSA::DecryptData(const std::string& data,
                                                    KeyRef key) {
  const int key_size = key ? EVP_PKEY_get_size(key.get()) : 0;
  if (key_size <= 0) {
    LOG(WARNING) << "decryptData failed, empty keyRef.";
    return mav_base::nullopt;
  }
  const size_t block = static_cast<size_t>(key_size);
  // A shorter last block cannot be a whole signature block.
  if (data.size() % block != 0) {
    LOG(WARNING) << "decryptData failed, data length:" << data.size()
                 << " is not a multiple of the block size:" << block;
    return mav_base::nullopt;
  }

  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) {
    LOG(WARNING) << "decryptData failed, key setup error:"
                 << OpenSslErrorText();
    return mav_base::nullopt;
  }

  std::string result;
  std::vector<uint8_t> plain(block);
  for (size_t offset = 0; offset < data.size(); offset += block) {
    size_t plain_size = plain.size();
    const int status = EVP_PKEY_verify_recover(
        ctx.get(), plain.data(), &plain_size,
        reinterpret_cast<const uint8_t*>(data.data()) + offset, block);
    if (status <= 0 || plain_size != block) {
      LOG(WARNING) << "decryptData failed, offset:" << offset
                   << " error:" << OpenSslErrorText();
      return mav_base::nullopt;
    }
    std::string payload;
    if (!internal::RemovePkcs1Type1Padding(plain.data(), plain_size,
                                           &payload)) {
      LOG(WARNING) << "decryptData failed, offset:" << offset
                   << " error:bad padding";
      return mav_base::nullopt;
    }
    result += payload;
  }
  return result;
}

// static
mav_base::Optional<std::string> ZyCRSA::DecryptData(const std::string& data,
                                                    const std::string& pem) {
  if (data.empty() || pem.empty()) {
    LOG(WARNING) << "decryptData failed, empty data or pubKey.";
    return mav_base::nullopt;
  }
  KeyRef key = AddPublicKey(pem);
  if (!key) {
    LOG(WARNING) << "decryptData failed, empty keyRef.";
    return mav_base::nullopt;
  }
  return DecryptData(data, std::move(key));
}

}  // namespace mavel
