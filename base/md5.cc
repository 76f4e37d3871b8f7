#include "base/md5.h"

#include <stdint.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace mav_base {

static_assert(sizeof(MD5Digest::a) == zy_shim::CC_MD5_DIGEST_LENGTH,
              "the digest holds exactly one MD5 value");

namespace {

void UpdateBytes(MD5Context* context, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // A single call with a length above the 32-bit range would have it cut
  // silently and digest the wrong bytes.
  constexpr size_t kMaxChunk = std::numeric_limits<zy_shim::CC_LONG>::max();
  do {
    const size_t chunk = std::min(length, kMaxChunk);
    const int ok = zy_shim::CC_MD5_Update(context, bytes,
                                          static_cast<zy_shim::CC_LONG>(chunk));
    CHECK(ok);
    bytes += chunk;
    length -= chunk;
  } while (length > 0);
}

}  // namespace

void MD5Init(MD5Context* context) {
  const int ok = zy_shim::CC_MD5_Init(context);
  CHECK(ok);
}

void MD5Update(MD5Context* context, StringPiece data) {
  UpdateBytes(context, data.data(), data.size());
}

void MD5Final(MD5Digest* digest, MD5Context* context) {
  const int ok = zy_shim::CC_MD5_Final(digest->a, context);
  CHECK(ok);
}

void MD5Sum(const void* data, size_t length, MD5Digest* digest) {
  MD5Context context;
  MD5Init(&context);
  UpdateBytes(&context, data, length);
  MD5Final(digest, &context);
}

std::string MD5DigestToBase16(const MD5Digest& digest) {
  return ToLowerASCII(HexEncode(digest.a, sizeof(digest.a)));
}

std::string MD5String(StringPiece str) {
  MD5Digest digest;
  MD5Sum(str.data(), str.size(), &digest);
  return MD5DigestToBase16(digest);
}

}  // namespace mav_base
