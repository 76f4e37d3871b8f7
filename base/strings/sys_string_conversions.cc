/*
 * Turns UTF-8 text into the platform string by checking the bytes first and copying them whole
 * only when they are well formed; other text gives std::nullopt, while empty text gives an empty
 * string.
 */
#include "base/strings/sys_string_conversions.h"

#include <stdint.h>

namespace mav_base {

namespace {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF. Noncharacters pass, as the platform lets them.
bool IsWellFormedUTF8(StringPiece text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const uint8_t lead = *p++;
    if (lead < 0x80)
      continue;
    int extra;
    uint32_t cp;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      return false;
    }
    if (end - p < extra)
      return false;
    for (int i = 0; i < extra; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused as overlong.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

zy_shim::NSString SysUTF8ToNSString(StringPiece utf8) {
  if (!IsWellFormedUTF8(utf8))
    return std::nullopt;
  return std::string(utf8.data(), utf8.size());
}

}  // namespace mav_base
