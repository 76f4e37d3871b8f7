#include "sdk/live/common/net/rtmp/xxtea.h"

#include <string.h>

#include <vector>

namespace mavel {
namespace live {

namespace {

constexpr uint32_t kDelta = 0x9e3779b9;

inline uint32_t Mix(uint32_t y,
                    uint32_t z,
                    uint32_t sum,
                    unsigned p,
                    unsigned e,
                    const uint32_t key[4]) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^
         ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

void XxteaEncrypt(uint32_t* v, int n, const uint32_t key[4]) {
  if (n < 2)
    return;
  unsigned rounds = 6 + 52 / n;
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  do {
    sum += kDelta;
    const unsigned e = (sum >> 2) & 3;
    unsigned p = 0;
    for (; p < static_cast<unsigned>(n - 1); ++p) {
      const uint32_t y = v[p + 1];
      z = v[p] += Mix(y, z, sum, p, e, key);
    }
    const uint32_t y = v[0];
    z = v[n - 1] += Mix(y, z, sum, p, e, key);
  } while (--rounds);
}

void XxteaDecrypt(uint32_t* v, int n, const uint32_t key[4]) {
  if (n < 2)
    return;
  unsigned rounds = 6 + 52 / n;
  uint32_t sum = rounds * kDelta;
  uint32_t y = v[0];
  do {
    const unsigned e = (sum >> 2) & 3;
    unsigned p = static_cast<unsigned>(n - 1);
    for (; p > 0; --p) {
      const uint32_t z = v[p - 1];
      y = v[p] -= Mix(y, z, sum, p, e, key);
    }
    const uint32_t z = v[n - 1];
    y = v[0] -= Mix(y, z, sum, p, e, key);
    sum -= kDelta;
  } while (--rounds);
}

std::string DecryptSecureToken(const std::string& hex,
                               const std::string& token) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return std::string();
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  const size_t keep = hex.size() / 2;
  size_t words = (bytes.size() + 3) / 4;
  if (words < 2)
    words = 2;
  std::vector<uint32_t> v(words, 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    v[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
  uint8_t key_bytes[16] = {};
  memcpy(key_bytes, token.data(), token.size() < 16 ? token.size() : 16);
  uint32_t key[4] = {};
  for (int i = 0; i < 16; ++i)
    key[i / 4] |= static_cast<uint32_t>(key_bytes[i]) << (8 * (i % 4));
  XxteaDecrypt(v.data(), static_cast<int>(words), key);
  std::string out;
  for (size_t i = 0; i < keep && i < words * 4; ++i)
    out.push_back(static_cast<char>((v[i / 4] >> (8 * (i % 4))) & 0xff));
  return out;
}

}  // namespace live
}  // namespace mavel
