// Hex text in and out for the recording subcommands.
#ifndef TOOLS_KORA_PROBE_RECORDING_RECORDING_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_RECORDING_RECORDING_PROBE_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

// False for an odd length or a character that is not a hex digit.
inline bool BytesFromHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2)
    return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

inline std::string HexFromBytes(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_RECORDING_RECORDING_PROBE_UTIL_H_
