#include "base/base64.h"

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace mav_base {

namespace {

constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kInvalid;
  constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

bool Base64Decode(StringPiece input, std::string* output) {
  const size_t length = input.size();
  if (length == 0) {
    output->clear();
    return true;
  }
  if (length % 4 != 0)
    return false;

  const char* const text = input.data();
  size_t padding = 0;
  if (text[length - 1] == '=')
    padding = text[length - 2] == '=' ? 2 : 1;

  std::string decoded;
  decoded.resize((length / 4) * 3 + 2);
  size_t out = 0;
  for (size_t group = 0; group < length; group += 4) {
    const bool last_group = group + 4 == length;
    const size_t values_in_group = last_group ? 4 - padding : 4;
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      uint32_t value = 0;
      if (i < values_in_group) {
        value = kDecodeTable[static_cast<unsigned char>(text[group + i])];
        if (value == kInvalid)
          return false;
      }
      bits = (bits << 6) | value;
    }
    // 4 characters carry 3 bytes; each "=" drops one.
    decoded[out++] = static_cast<char>(bits >> 16);
    if (values_in_group > 2)
      decoded[out++] = static_cast<char>((bits >> 8) & 0xff);
    if (values_in_group > 3)
      decoded[out++] = static_cast<char>(bits & 0xff);
  }
  decoded.resize(out);
  output->swap(decoded);
  return true;
}

}  // namespace mav_base
