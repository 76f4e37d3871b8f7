/*
 * Reads and writes the text that the Sonq subcommands exchange. The line parser checks its numbers
 * with ParseSonqInt and takes packet bytes as hex, and the formatter writes the same fields, so
 * parser and formatter must change together.
 */
#include "tools/kora-probe/room_media/sonq_probe_util.h"

#include <errno.h>
#include <stdlib.h>

#include <sstream>

#include "tools/kora-probe/udt_probe_util.h"

namespace kora_probe {

bool ParseSonqInt(const std::string& text, int64_t lo, int64_t hi,
                  int64_t* out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  // An overflow shows only in errno, hence the reset before the call; the end pointer rejects
  // trailing text such as "12x".
  const long long v = strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi)
    return false;
  *out = v;
  return true;
}

bool ParseSonqStreamLine(const std::string& line, SonqStreamLine* out) {
  std::istringstream fields(line);
  if (!(fields >> out->kind))
    return false;
  if (out->kind != "audio" && out->kind != "fec" && out->kind != "eos")
    return false;
  bool have_seq = false, have_hex = false;
  std::string kv;
  while (fields >> kv) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos)
      return false;
    const std::string key = kv.substr(0, eq), value = kv.substr(eq + 1);
    int64_t v = 0;
    // A known key with a bad value falls through to the last branch and rejects the line. A
    // repeated key overwrites the earlier value, and a missing ms leaves out->ms as it was.
    if (key == "seq" && ParseSonqInt(value, 0, 65535, &v)) {
      out->sequence = static_cast<uint16_t>(v);
      have_seq = true;
    } else if (key == "ms" && ParseSonqInt(value, 0, 0xFFFFFFFFll, &v)) {
      out->ms = static_cast<uint32_t>(v);
    } else if (key == "hex" && DecodeHexText(value, &out->bytes)) {
      have_hex = true;
    } else {
      return false;
    }
  }
  return have_seq && have_hex;
}

std::string FormatSonqStreamLine(const char* kind, uint16_t sequence,
                                 uint32_t ms, const void* data, size_t size) {
  return std::string(kind) + " seq=" + std::to_string(sequence) +
         " ms=" + std::to_string(ms) + " hex=" + LowerHex(data, size);
}

}  // namespace kora_probe
