// MD5 digests (RFC 1321) of byte strings, in one call or piece by piece,
// and their text form. Used for configuration digests and identifiers,
// never for security. The functions are reentrant; a context belongs to
// one thread at a time.
#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <stddef.h>

#include <string>

#include "base/strings/string_piece.h"
#include "shims/commoncrypto/common_digest.h"

namespace mav_base {

struct MD5Digest {
  unsigned char a[16];
};

// A digest in progress. Every MD5Init is to be followed by an MD5Final,
// which releases what the context holds.
using MD5Context = zy_shim::CC_MD5_CTX;

void MD5Init(MD5Context* context);
// Any length: the platform digests at most 4 GiB - 1 bytes per call, so
// longer data is fed in pieces.
void MD5Update(MD5Context* context, StringPiece data);
void MD5Final(MD5Digest* digest, MD5Context* context);

// The digest of `length` bytes at `data`.
void MD5Sum(const void* data, size_t length, MD5Digest* digest);

// The 32 lower-case hexadecimal digits of the digest.
std::string MD5DigestToBase16(const MD5Digest& digest);

// MD5DigestToBase16 of the digest of the bytes of `str`.
std::string MD5String(StringPiece str);

}  // namespace mav_base

#endif  // BASE_MD5_H_
