#include "tools/kora-probe/room_media/video_probe_util.h"

#include <sstream>

namespace kora_probe {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseVideoHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.size() % 2)
    return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

std::string FormatVideoHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

bool ParseVideoFields(const std::string& line,
                      std::map<std::string, std::string>* out) {
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0)
      return false;
    (*out)[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return true;
}

}  // namespace kora_probe
