#include "vexa/crypto/aes_crypto.h"

#include <limits.h>

#include <openssl/evp.h>

namespace vexa {

AesCrypto::AesCrypto(const uint8_t* key, size_t key_length, uint64_t tag_length)
    : tag_length_(tag_length) {
  if ((key_length != kKeyLength && key_length != kAes256KeyLength) ||
      tag_length < kMinTagLength || tag_length > kMaxTagLength) {
    return;
  }
  const EVP_CIPHER* cipher =
      key_length == kKeyLength ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
  seal_ = EVP_CIPHER_CTX_new();
  open_ = EVP_CIPHER_CTX_new();
  // The default GCM nonce length is the 12 bytes the packets supply.
  usable_ = seal_ && open_ &&
            EVP_EncryptInit_ex(seal_, cipher, nullptr, key, nullptr) == 1 &&
            EVP_DecryptInit_ex(open_, cipher, nullptr, key, nullptr) == 1;
}

AesCrypto::~AesCrypto() {
  EVP_CIPHER_CTX_free(seal_);
  EVP_CIPHER_CTX_free(open_);
}

bool AesCrypto::Encrypt(const uint8_t* iv,
                        const uint8_t* input,
                        size_t input_length,
                        mavel::BufferT<uint8_t>* output) {
  return AeadEncryptDecrypt(kEncrypt, iv, input, input_length, output);
}

bool AesCrypto::Decrypt(const uint8_t* iv,
                        const uint8_t* input,
                        size_t input_length,
                        mavel::BufferT<uint8_t>* output) {
  return AeadEncryptDecrypt(kDecrypt, iv, input, input_length, output);
}

bool AesCrypto::AeadEncryptDecrypt(EncryptOrDecrypt mode,
                                   const uint8_t* iv,
                                   const uint8_t* input,
                                   size_t input_length,
                                   mavel::BufferT<uint8_t>* output) {
  if (!usable_)
    return false;
  const int tag_length = static_cast<int>(tag_length_);
  if (mode == kEncrypt) {
    if (input_length > static_cast<size_t>(INT_MAX) - kMaxTagLength)
      return false;
    output->SetSize(input_length + kMaxTagLength);
    uint8_t* out = output->data();
    int length = 0;
    int final_length = 0;
    if (EVP_EncryptInit_ex(seal_, nullptr, nullptr, nullptr, iv) != 1)
      return false;
    if (input_length &&
        EVP_EncryptUpdate(seal_, out, &length, input,
                          static_cast<int>(input_length)) != 1) {
      return false;
    }
    if (EVP_EncryptFinal_ex(seal_, out + length, &final_length) != 1)
      return false;
    length += final_length;
    // A shorter GCM tag is the prefix of the full one.
    if (EVP_CIPHER_CTX_ctrl(seal_, EVP_CTRL_GCM_GET_TAG, tag_length,
                            out + length) != 1) {
      return false;
    }
    output->SetSize(static_cast<size_t>(length) + tag_length_);
    return true;
  }

  if (input_length < tag_length_ ||
      input_length > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  const size_t cipher_length = input_length - tag_length_;
  output->SetSize(cipher_length);
  // Room for the cipher's final block even when the text is empty.
  output->EnsureCapacity(cipher_length + 16);
  return Open(iv, input, input_length, output->data());
}

bool AesCrypto::Open(const uint8_t* iv,
                     const uint8_t* input,
                     size_t input_length,
                     uint8_t* output) {
  if (!usable_ || input_length < tag_length_ ||
      input_length > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  const int tag_length = static_cast<int>(tag_length_);
  const size_t cipher_length = input_length - tag_length_;
  int length = 0;
  int final_length = 0;
  if (EVP_DecryptInit_ex(open_, nullptr, nullptr, nullptr, iv) != 1)
    return false;
  if (cipher_length &&
      EVP_DecryptUpdate(open_, output, &length, input,
                        static_cast<int>(cipher_length)) != 1) {
    return false;
  }
  // The library takes the expected tag through a non-const pointer but only
  // reads it.
  if (EVP_CIPHER_CTX_ctrl(open_, EVP_CTRL_GCM_SET_TAG, tag_length,
                          const_cast<uint8_t*>(input + cipher_length)) != 1) {
    return false;
  }
  return EVP_DecryptFinal_ex(open_, output + length, &final_length) == 1 &&
         static_cast<size_t>(length + final_length) == cipher_length;
}

}  // namespace vexa
