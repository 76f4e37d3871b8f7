// ADTS framing of AAC access units for the codec subcommands: a writer
// that puts the 7-byte header (no CRC) before each unit, and a reader that
// splits a file into its configuration and its units.
#ifndef TOOLS_KORA_PROBE_AUDIO_PROBE_ADTS_H_
#define TOOLS_KORA_PROBE_AUDIO_PROBE_ADTS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

// `object_type` 2 for AAC-LC. Empty when the rate has no frequency index
// or the unit does not fit the 13-bit frame length.
std::vector<uint8_t> AdtsHeader(int object_type,
                                int sample_rate,
                                int channels,
                                size_t unit_bytes);

struct AdtsStream {
  // The AudioSpecificConfig of the first header (2 bytes).
  std::vector<uint8_t> config;
  std::vector<std::vector<uint8_t>> units;
};

// False with a reason when the file does not start with an ADTS header;
// reading stops at the first damaged header.
bool ReadAdts(const std::string& bytes, AdtsStream* out, std::string* error);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_PROBE_ADTS_H_
