/*
 * Seals and opens packets with AES-GCM, the tag following the ciphertext. The constructor keys one
 * context per direction and tries to set up a direct route to the provider's own decrypt
 * functions; later calls change only the nonce and tag. Encrypt and Decrypt share
 * AeadEncryptDecrypt, which sizes the output and leaves opening to Open; that takes the direct
 * route if there is one, else the EVP context. Calls rewrite these contexts, so two in the same
 * direction on one object must not overlap.
 */
#include "vexa/crypto/aes_crypto.h"

#include <limits.h>
#include <string.h>
#include <strings.h>

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

namespace vexa {

// A GCM implementation's own functions and a keyed context of it. The
// fetched cipher keeps its provider loaded while the functions are in use.
struct AesDirectOpen {
  AesDirectOpen() = default;
  AesDirectOpen(const AesDirectOpen&) = delete;
  AesDirectOpen& operator=(const AesDirectOpen&) = delete;
  ~AesDirectOpen() {
    // The context goes before the cipher that keeps its code loaded. Half-built objects end here
    // too: free_context is set whenever context is, and EVP_CIPHER_free accepts null.
    if (context)
      free_context(context);
    EVP_CIPHER_free(cipher);
  }

  EVP_CIPHER* cipher = nullptr;
  void* context = nullptr;
  OSSL_FUNC_cipher_freectx_fn* free_context = nullptr;
  OSSL_FUNC_cipher_decrypt_init_fn* init = nullptr;
  OSSL_FUNC_cipher_update_fn* update = nullptr;
  OSSL_FUNC_cipher_final_fn* final = nullptr;
};

namespace {

// Whether the colon-separated `names` of an implementation hold `name`.
bool NamesHold(const char* names, const char* name) {
  const size_t length = strlen(name);
  for (const char* p = names; *p;) {
    const char* end = strchr(p, ':');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // Equal length is required, so a name never matches by its prefix alone. Looking for
    // "AES-128-GCM" in "X:aes-128-gcm" passes over the first name and matches the second, ignoring
    // case.
    if (n == length && strncasecmp(p, name, n) == 0)
      return true;
    if (!end)
      break;
    p = end + 1;
  }
  return false;
}

// Finds the implementation the library's fetch picks for `cipher_name` and
// keys a context of it for opening; null when any step fails.
std::unique_ptr<AesDirectOpen> MakeDirectOpen(const char* cipher_name,
                                              const uint8_t* key,
                                              size_t key_length) {
  auto direct = std::make_unique<AesDirectOpen>();
  direct->cipher = EVP_CIPHER_fetch(nullptr, cipher_name, nullptr);
  if (!direct->cipher)
    return nullptr;
  const OSSL_PROVIDER* provider = EVP_CIPHER_get0_provider(direct->cipher);
  if (!provider)
    return nullptr;
  int no_cache = 0;
  const OSSL_ALGORITHM* algorithms =
      OSSL_PROVIDER_query_operation(provider, OSSL_OP_CIPHER, &no_cache);
  const OSSL_DISPATCH* functions = nullptr;
  // Both tables end with a sentinel: a null name here, a zero function id below. Without a
  // matching name, functions stays null and the check after the loops returns null.
  for (const OSSL_ALGORITHM* a = algorithms; a && a->algorithm_names; ++a) {
    if (NamesHold(a->algorithm_names, cipher_name)) {
      functions = a->implementation;
      break;
    }
  }
  OSSL_FUNC_cipher_newctx_fn* new_context = nullptr;
  for (const OSSL_DISPATCH* f = functions; f && f->function_id != 0; ++f) {
    switch (f->function_id) {
      case OSSL_FUNC_CIPHER_NEWCTX:
        new_context = OSSL_FUNC_cipher_newctx(f);
        break;
      case OSSL_FUNC_CIPHER_FREECTX:
        direct->free_context = OSSL_FUNC_cipher_freectx(f);
        break;
      case OSSL_FUNC_CIPHER_DECRYPT_INIT:
        direct->init = OSSL_FUNC_cipher_decrypt_init(f);
        break;
      case OSSL_FUNC_CIPHER_UPDATE:
        direct->update = OSSL_FUNC_cipher_update(f);
        break;
      case OSSL_FUNC_CIPHER_FINAL:
        direct->final = OSSL_FUNC_cipher_final(f);
        break;
    }
  }
  // Done before the checks, so the early return gives the table back too. The function pointers
  // already taken stay valid while the provider is loaded.
  OSSL_PROVIDER_unquery_operation(provider, OSSL_OP_CIPHER, algorithms);
  if (!new_context || !direct->free_context || !direct->init ||
      !direct->update || !direct->final) {
    return nullptr;
  }
  direct->context = new_context(OSSL_PROVIDER_get0_provider_ctx(provider));
  // Sets the key without a nonce; Open later supplies a nonce per packet and reuses this key.
  if (!direct->context || direct->init(direct->context, key, key_length,
                                       nullptr, 0, nullptr) != 1) {
    return nullptr;
  }
  return direct;
}

}  // namespace

AesCrypto::AesCrypto(const uint8_t* key, size_t key_length, uint64_t tag_length)
    : tag_length_(tag_length) {
  // Leaves before usable_ can become true, so a wrong key or tag length shows up later as calls
  // returning false.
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
  // A null result is no failure: Open then works through open_ instead.
  if (usable_) {
    direct_open_ =
        MakeDirectOpen(key_length == kKeyLength ? "AES-128-GCM" : "AES-256-GCM",
                       key, key_length);
  }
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
    // Sized for the longest tag and cut to the real length at the end: 100 input bytes with a
    // 16-byte tag give 116. A later failure leaves the output resized and possibly partly written.
    output->SetSize(input_length + kMaxTagLength);
    uint8_t* out = output->data();
    int length = 0;
    int final_length = 0;
    // The null cipher and key keep those set in the constructor. GCM requires that the caller
    // never repeats a nonce under the same key when sealing.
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

  // The tag must be there in full: 116 bytes with a 16-byte tag leave 100 of ciphertext, and
  // exactly 16 leave an empty text.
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

// The output needs room for input_length minus tag_length_ bytes. Plaintext is written before the
// tag is checked, so after a false return the caller must discard whatever the output holds.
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
  if (direct_open_) {
    AesDirectOpen& d = *direct_open_;
    // The library takes the expected tag through a non-const pointer but
    // only reads it.
    OSSL_PARAM params[] = {{OSSL_CIPHER_PARAM_AEAD_TAG, OSSL_PARAM_OCTET_STRING,
                            const_cast<uint8_t*>(input + cipher_length),
                            tag_length_, OSSL_PARAM_UNMODIFIED},
                           OSSL_PARAM_END};
    size_t length = 0;
    size_t final_length = 0;
    // The null key keeps the one set in MakeDirectOpen, while the nonce and the expected tag are
    // replaced together.
    if (d.init(d.context, nullptr, 0, iv, kIvLength, params) != 1)
      return false;
    if (cipher_length && d.update(d.context, output, &length, cipher_length,
                                  input, cipher_length) != 1) {
      return false;
    }
    // GCM's final step writes nothing; it checks the tag.
    return d.final(d.context, output + length, &final_length, 0) == 1 &&
           length + final_length == cipher_length;
  }
  // The EVP route hands over the tag after the data, which GCM allows as long as it comes before
  // the final step.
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
  // The final call succeeds only when the tag matches, so this result is what authenticates the
  // packet.
  return EVP_DecryptFinal_ex(open_, output + length, &final_length) == 1 &&
         static_cast<size_t>(length + final_length) == cipher_length;
}

}  // namespace vexa
