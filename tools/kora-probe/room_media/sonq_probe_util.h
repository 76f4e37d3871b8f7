// What the Sonq subcommands of kora-probe share: "key=value" arguments and
// the stream lines of sonq-stream and sonq-recover.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_SONQ_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_SONQ_PROBE_UTIL_H_

#include <stdint.h>

#include <string>

namespace kora_probe {

// A decimal integer in [lo, hi]; false for anything else.
bool ParseSonqInt(const std::string& text, int64_t lo, int64_t hi,
                  int64_t* out);

// One stream line: "audio|fec|eos seq=N ms=T hex=…".
struct SonqStreamLine {
  std::string kind;
  uint16_t sequence = 0;
  uint32_t ms = 0;
  std::string bytes;
};
bool ParseSonqStreamLine(const std::string& line, SonqStreamLine* out);
std::string FormatSonqStreamLine(const char* kind, uint16_t sequence,
                                 uint32_t ms, const void* data, size_t size);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_SONQ_PROBE_UTIL_H_
