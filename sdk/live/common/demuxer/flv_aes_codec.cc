#include "sdk/live/common/demuxer/flv_aes_codec.h"

#include <openssl/evp.h>

#include <string.h>

#include <memory>

namespace mavel {
namespace live {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// The bytes of an even-length hex text; false at the first non-digit.
bool DecodeHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0)
    return false;
  out->assign(text.size() / 2, 0);
  for (size_t i = 0; i < out->size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return false;
    (*out)[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

const EVP_CIPHER* CipherFor(size_t key_size) {
  switch (key_size) {
    case 32:
      return EVP_aes_256_cbc();
    case 24:
      return EVP_aes_192_cbc();
    case 16:
      return EVP_aes_128_cbc();
    default:
      return nullptr;
  }
}

}  // namespace

void FLVAESCipherContextDeleter::operator()(void* ctx) const {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx));
}

FLVAESCodec::FLVAESCodec(const AESCodecParams& params) : params_(params) {
  valid_ = params_.IsValid() && DecodeHex(params_.key, &key_) &&
           DecodeHex(params_.iv, &iv_);
  const EVP_CIPHER* cipher = valid_ ? CipherFor(key_.size()) : nullptr;
  if (cipher) {
    ctx_.reset(EVP_CIPHER_CTX_new());
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_.get());
    if (!ctx ||
        EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
      ctx_.reset();
    }
  }
  cipher_ = cipher;
  if (!valid_) {
    key_.clear();
    iv_.clear();
  }
}

FLVAESCodec::~FLVAESCodec() = default;

bool FLVAESCodec::Needs(std::initializer_list<int32_t> modes) const {
  if (!valid_ || params_.key.empty() || params_.iv.empty())
    return false;
  for (int32_t mode : modes) {
    if (mode == params_.mode)
      return true;
  }
  return false;
}

bool FLVAESCodec::IsNeedDecodeIFrame() const {
  return Needs({1, 3, 5, 7});
}

bool FLVAESCodec::IsNeedDecodeSPSPPS() const {
  return Needs({1, 2, 5, 6});
}

bool FLVAESCodec::IsNeedDecodeAACRawData() const {
  return Needs({5, 6, 7});
}

bool FLVAESCodec::Decode(uint8_t* data, size_t len) {
  if (!valid_ || !ctx_ || !data || len < 16)
    return false;
  const size_t n = len / 16 * 16;
  if (n > static_cast<size_t>(INT32_MAX))
    return false;
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_.get());
  // The chain starts at the IV for each range; the cipher and its
  // no-padding setting stay from the construction.
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, key_.data(), iv_.data()) != 1) {
    return false;
  }
  // CBC without padding gives every block back at once, so the range is
  // decrypted in place; a failure midway leaves it partly changed, which
  // the caller drops as it would an undecryptable range.
  int written = 0;
  int final_written = 0;
  if (EVP_DecryptUpdate(ctx, data, &written, data, static_cast<int>(n)) != 1 ||
      EVP_DecryptFinal_ex(ctx, data + written, &final_written) != 1 ||
      static_cast<size_t>(written + final_written) != n) {
    return false;
  }
  return true;
}

}  // namespace live
}  // namespace mavel
