// Helpers of the video packet subcommands: hex text, key=value fields, and
// the frame line they print.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_VIDEO_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_VIDEO_PROBE_UTIL_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace kora_probe {

// False on odd length or a non-hex digit.
bool ParseVideoHex(const std::string& text, std::vector<uint8_t>* out);
std::string FormatVideoHex(const uint8_t* data, size_t size);
// "k=v k=v ..." into a map; false on a word without '='.
bool ParseVideoFields(const std::string& line,
                      std::map<std::string, std::string>* out);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_VIDEO_PROBE_UTIL_H_
