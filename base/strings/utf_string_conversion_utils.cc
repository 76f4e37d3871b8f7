#include "base/strings/utf_string_conversion_utils.h"

#include <unicode/utf8.h>

namespace mav_base {

namespace {

bool IsTrail(uint8_t byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// Whether byte `offset` past the lead is inside the source.
bool HasByte(int32_t src_len, int32_t index, int32_t offset) {
  return src_len < 0 || index + offset < src_len;
}

bool IsValidCodepoint(uint32_t code_point) {
  return code_point < 0xD800u ||
         (code_point >= 0xE000u && code_point <= 0x10FFFFu);
}

}  // namespace

bool ReadUnicodeCharacter(const char* src,
                          int32_t src_len,
                          int32_t* char_index,
                          uint32_t* code_point_out) {
  const uint8_t* const s = reinterpret_cast<const uint8_t*>(src);
  const int32_t i = *char_index;
  if (i < 0 || (src_len >= 0 && i >= src_len))
    return false;

  const uint8_t lead = s[i];
  if (lead < 0x80) {
    *code_point_out = lead;
    return true;
  }

  // The common two- and three-byte forms are decoded here.
  if (lead >= 0xC2 && lead <= 0xDF && HasByte(src_len, i, 1) &&
      IsTrail(s[i + 1])) {
    *code_point_out =
        (static_cast<uint32_t>(lead & 0x1F) << 6) | (s[i + 1] & 0x3F);
    *char_index = i + 1;
    return true;
  }
  if (lead >= 0xE0 && lead <= 0xEF && HasByte(src_len, i, 2)) {
    const uint8_t second = s[i + 1];
    const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
    if (second >= low && second <= high && IsTrail(s[i + 2])) {
      *code_point_out = (static_cast<uint32_t>(lead & 0x0F) << 12) |
                        (static_cast<uint32_t>(second & 0x3F) << 6) |
                        (s[i + 2] & 0x3F);
      *char_index = i + 2;
      return true;
    }
  }

  // Four-byte forms and every ill-formed sequence: ICU's strict decoder,
  // which yields a negative value after the longest ill-formed prefix.
  int32_t next = i;
  UChar32 code_point;
  U8_NEXT(s, next, src_len, code_point);
  *code_point_out = static_cast<uint32_t>(code_point);
  *char_index = next - 1;
  return IsValidCodepoint(*code_point_out);
}

size_t WriteUnicodeCharacter(uint32_t code_point, std::string* output) {
  if (code_point < 0x80) {
    output->push_back(static_cast<char>(code_point));
    return 1;
  }
  if (code_point < 0x800) {
    output->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 2;
  }
  if (code_point <= 0xFFFF) {
    output->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    return 3;
  }
  output->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
  output->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
  output->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  output->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  return 4;
}

}  // namespace mav_base
