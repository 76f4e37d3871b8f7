#include "shims/commoncrypto/common_digest.h"

#include <openssl/evp.h>

namespace zy_shim {

int CC_MD5_Init(CC_MD5_CTX* c) {
  // A context initialised again without a Final is reset, not leaked.
  if (!c->evp_context) {
    c->evp_context = EVP_MD_CTX_new();
    if (!c->evp_context)
      return 0;
  }
  if (EVP_DigestInit_ex(c->evp_context, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(c->evp_context);
    c->evp_context = nullptr;
    return 0;
  }
  return 1;
}

int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len) {
  if (!c->evp_context)
    return 0;
  return EVP_DigestUpdate(c->evp_context, data, len) == 1 ? 1 : 0;
}

int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c) {
  if (!c->evp_context)
    return 0;
  unsigned int size = 0;
  const int ok = EVP_DigestFinal_ex(c->evp_context, md, &size);
  EVP_MD_CTX_free(c->evp_context);
  c->evp_context = nullptr;
  return ok == 1 && size == static_cast<unsigned int>(CC_MD5_DIGEST_LENGTH) ? 1
                                                                            : 0;
}

}  // namespace zy_shim
