#include "shims/foundation/ns_string.h"

namespace zy_shim {

namespace {

// UTF-16 units of the character whose lead byte is `lead`.
size_t UnitsOfLead(unsigned char lead) {
  return lead >= 0xF0 ? 2 : 1;
}

bool IsLead(unsigned char byte) {
  return (byte & 0xC0) != 0x80;
}

}  // namespace

size_t NSStringLength(const std::string& utf8) {
  size_t units = 0;
  for (unsigned char byte : utf8) {
    if (IsLead(byte))
      units += UnitsOfLead(byte);
  }
  return units;
}

size_t NSStringOffsetOfLastUnits(const std::string& utf8, size_t units) {
  size_t kept = 0;
  size_t pos = utf8.size();
  // Walk back one character at a time while the next one still fits.
  while (pos > 0) {
    size_t start = pos - 1;
    while (start > 0 && !IsLead(static_cast<unsigned char>(utf8[start])))
      --start;
    const size_t width = UnitsOfLead(static_cast<unsigned char>(utf8[start]));
    if (kept + width > units)
      break;
    kept += width;
    pos = start;
  }
  return pos;
}

std::string NSStringDescription(const NSString& text) {
  return text ? *text : std::string("(null)");
}

}  // namespace zy_shim
