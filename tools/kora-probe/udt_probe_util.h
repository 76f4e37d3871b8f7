// What the room-transport subcommands of kora-probe share: packets as hex
// text in and out.
#ifndef TOOLS_KORA_PROBE_UDT_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_UDT_PROBE_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kora_probe {

// Hex digits (either case) to bytes; white space is ignored. False for
// anything else or an odd digit count.
bool DecodeHexText(const std::string& text, std::string* bytes);

// Two lower-case digits per byte.
std::string LowerHex(const void* data, size_t size);
std::string LowerHex(const std::string& bytes);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_UDT_PROBE_UTIL_H_
