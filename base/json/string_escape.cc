#include "base/json/string_escape.h"

#include <stdint.h>

#include <limits>

#include "base/json/utf8_scan.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace mav_base {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends the escape of an ASCII byte that IsPlainEscapeByte refused.
void AppendEscapedAscii(unsigned char c, std::string* dest) {
  switch (c) {
    case '\b':
      dest->append("\\b", 2);
      return;
    case '\t':
      dest->append("\\t", 2);
      return;
    case '\n':
      dest->append("\\n", 2);
      return;
    case '\f':
      dest->append("\\f", 2);
      return;
    case '\r':
      dest->append("\\r", 2);
      return;
    case '"':
      dest->append("\\\"", 2);
      return;
    case '\\':
      dest->append("\\\\", 2);
      return;
    case '<':
      dest->append("\\u003C", 6);
      return;
    default: {
      // Any other control character.
      const char escaped[6] = {
          '\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      dest->append(escaped, 6);
      return;
    }
  }
}

}  // namespace

bool EscapeJSONString(StringPiece str, bool put_in_quotes, std::string* dest) {
  CHECK(str.length() <=
        static_cast<size_t>(std::numeric_limits<int32_t>::max()));
  if (put_in_quotes)
    dest->push_back('"');

  bool all_valid = true;
  const char* const begin = str.data();
  const char* const end = begin + str.size();
  const char* p = begin;
  // Start of the bytes not yet copied out.
  const char* run = p;
  while (p < end) {
    p = internal::SkipPlainEscapeBytes(p, end);
    if (p == end)
      break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      dest->append(run, p - run);
      AppendEscapedAscii(c, dest);
      run = ++p;
      continue;
    }
    const int length = internal::ValidMultiByteLength(p, end);
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
        (static_cast<unsigned char>(p[2]) == 0xA8 ||
         static_cast<unsigned char>(p[2]) == 0xA9)) {
      // U+2028 and U+2029 end a line in JavaScript.
      dest->append(run, p - run);
      dest->append(
          static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
      p += 3;
      run = p;
      continue;
    }
    if (length) {
      p += length;
      continue;
    }
    dest->append(run, p - run);
    int32_t last = static_cast<int32_t>(p - begin);
    uint32_t code_point = 0;
    ReadUnicodeCharacter(begin, static_cast<int32_t>(str.size()), &last,
                         &code_point);
    dest->append("\xEF\xBF\xBD", 3);
    all_valid = false;
    p = begin + last + 1;
    run = p;
  }
  dest->append(run, end - run);

  if (put_in_quotes)
    dest->push_back('"');
  return all_valid;
}

}  // namespace mav_base
