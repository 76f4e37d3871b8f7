// Byte scanners shared by the JSON parser and the string escaper: they find
// the next byte that needs a closer look, sixteen bytes at a time with SSE2
// (eight with plain words elsewhere), and check one multi-byte UTF-8
// character. Header-only, reentrant.
#ifndef BASE_JSON_UTF8_SCAN_H_
#define BASE_JSON_UTF8_SCAN_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/strings/utf_string_conversion_utils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mav_base {
namespace internal {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MAV_JSON_SCAN_WORDS 1
#else
#define MAV_JSON_SCAN_WORDS 0
#endif

constexpr uint64_t kScanOnes = 0x0101010101010101ULL;
constexpr uint64_t kScanHigh = 0x8080808080808080ULL;

// High bit set in each byte of `word` equal to `byte`. Only the lowest flag
// is exact: the borrow runs upwards, so bytes above a hit may be flagged too.
inline uint64_t FlagBytesEqual(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kScanOnes * byte);
  return (x - kScanOnes) & ~x & kScanHigh;
}

// The same for bytes below `limit` (at most 0x80).
inline uint64_t FlagBytesBelow(uint64_t word, unsigned char limit) {
  return (word - kScanOnes * limit) & ~word & kScanHigh;
}

// The first byte at or after `p` that is '"', '\\' or non-ASCII, or `end`.
inline const char* SkipPlainStringBytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The sign bit marks the non-ASCII bytes.
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(bytes, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                         _mm_cmpeq_epi8(bytes, slash))));
    if (mask)
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
#if MAV_JSON_SCAN_WORDS
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    const uint64_t hits = FlagBytesEqual(word, '"') |
                          FlagBytesEqual(word, '\\') | (word & kScanHigh);
    if (hits)
      return p + (__builtin_ctzll(hits) >> 3);
    p += 8;
  }
#endif
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c >= 0x80)
      break;
    ++p;
  }
  return p;
}

// Whether the escaper writes this ASCII byte as it stands.
inline bool IsPlainEscapeByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<';
}

// The first byte at or after `p` that the escaper must look at, or `end`.
inline const char* SkipPlainEscapeBytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(bytes, control_max), control_max);
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                  _mm_cmpeq_epi8(bytes, slash)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, less), control));
    const int mask = _mm_movemask_epi8(_mm_or_si128(bytes, special));
    if (mask)
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
#if MAV_JSON_SCAN_WORDS
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    const uint64_t hits = FlagBytesBelow(word, 0x20) |
                          FlagBytesEqual(word, '"') |
                          FlagBytesEqual(word, '\\') |
                          FlagBytesEqual(word, '<') | (word & kScanHigh);
    if (hits)
      return p + (__builtin_ctzll(hits) >> 3);
    p += 8;
  }
#endif
  while (p < end && IsPlainEscapeByte(static_cast<unsigned char>(*p)))
    ++p;
  return p;
}

inline bool IsUtf8Trail(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at `p` (a byte >= 0x80)
// when it is a valid character, else 0; the caller then decodes it with
// ReadUnicodeCharacter to learn how many bytes the bad sequence takes.
inline int ValidMultiByteLength(const char* p, const char* end) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  const ptrdiff_t avail = end - p;
  const unsigned char lead = s[0];
  if (lead >= 0xC2 && lead <= 0xDF)
    return (avail >= 2 && IsUtf8Trail(s[1])) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (avail < 3 || !IsUtf8Trail(s[2]))
      return 0;
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (s[1] < lo || s[1] > hi)
      return 0;
    const uint32_t cp = (static_cast<uint32_t>(lead & 0x0F) << 12) |
                        (static_cast<uint32_t>(s[1] & 0x3F) << 6) |
                        (s[2] & 0x3F);
    return IsValidCharacter(cp) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (avail < 4 || !IsUtf8Trail(s[2]) || !IsUtf8Trail(s[3]))
      return 0;
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (s[1] < lo || s[1] > hi)
      return 0;
    const uint32_t cp = (static_cast<uint32_t>(lead & 0x07) << 18) |
                        (static_cast<uint32_t>(s[1] & 0x3F) << 12) |
                        (static_cast<uint32_t>(s[2] & 0x3F) << 6) |
                        (s[3] & 0x3F);
    return IsValidCharacter(cp) ? 4 : 0;
  }
  return 0;
}

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_JSON_UTF8_SCAN_H_
