// Stand-in for CommonCrypto's MD5 digest calls on Linux, over OpenSSL's EVP
// interface.
#ifndef SHIMS_COMMONCRYPTO_COMMON_DIGEST_H_
#define SHIMS_COMMONCRYPTO_COMMON_DIGEST_H_

#include <stdint.h>

struct evp_md_ctx_st;

namespace zy_shim {

using CC_LONG = uint32_t;

inline constexpr int CC_MD5_DIGEST_LENGTH = 16;

// The state of one digest in progress. CC_MD5_Init allocates what it needs
// and CC_MD5_Final releases it, so every Init is to be matched by a Final.
// One context belongs to one thread at a time.
struct CC_MD5_CTX {
  evp_md_ctx_st* evp_context = nullptr;
};

// Each returns 1, or 0 when the digest cannot be set up (or, for Update and
// Final, was not set up). Final writes CC_MD5_DIGEST_LENGTH bytes to `md`.
int CC_MD5_Init(CC_MD5_CTX* c);
int CC_MD5_Update(CC_MD5_CTX* c, const void* data, CC_LONG len);
int CC_MD5_Final(unsigned char* md, CC_MD5_CTX* c);

}  // namespace zy_shim

#endif  // SHIMS_COMMONCRYPTO_COMMON_DIGEST_H_
