#include "tools/kora-probe/udt_probe_util.h"

#include <ctype.h>

#include "base/strings/string_number_conversions.h"

namespace kora_probe {

bool DecodeHexText(const std::string& text, std::string* bytes) {
  std::string digits;
  for (char c : text) {
    if (!isspace(static_cast<unsigned char>(c)))
      digits.push_back(c);
  }
  bytes->clear();
  if (digits.empty())
    return true;
  return mav_base::HexStringToString(digits, bytes);
}

std::string LowerHex(const void* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 0x0F]);
  }
  return out;
}

std::string LowerHex(const std::string& bytes) {
  return LowerHex(bytes.data(), bytes.size());
}

}  // namespace kora_probe
