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

}  // namespace

FLVAESCodec::FLVAESCodec(const AESCodecParams& params) : params_(params) {
  valid_ = params_.IsValid() && DecodeHex(params_.key, &key_) &&
           DecodeHex(params_.iv, &iv_);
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
  if (!valid_ || !data || len < 16)
    return false;
  const EVP_CIPHER* cipher = nullptr;
  switch (key_.size()) {
    case 32:
      cipher = EVP_aes_256_cbc();
      break;
    case 24:
      cipher = EVP_aes_192_cbc();
      break;
    case 16:
      cipher = EVP_aes_128_cbc();
      break;
    default:
      return false;
  }
  const size_t n = len / 16 * 16;
  if (n > static_cast<size_t>(INT32_MAX))
    return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(
      EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(),
                         iv_.data()) != 1) {
    return false;
  }
  std::vector<uint8_t> out(n + 16);
  int written = 0;
  int final_written = 0;
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &written, data,
                        static_cast<int>(n)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &final_written) !=
          1 ||
      static_cast<size_t>(written + final_written) != n) {
    return false;
  }
  memcpy(data, out.data(), n);
  return true;
}

}  // namespace live
}  // namespace mavel
