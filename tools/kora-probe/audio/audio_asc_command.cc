// audio-asc HEX: parses an AAC AudioSpecificConfig given in hexadecimal
// with the engine's parser; prints "ok=1 object_type=T profile=P
// sample_rate=R channels=C", or "ok=0" when it does not parse.
#include <ctype.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "common_audio/codec/aac/aac_audio_specific_config_codec.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1 ||
        !isxdigit(static_cast<unsigned char>(text[i])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

int RunAudioAsc(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("audio-asc");
  std::vector<uint8_t> bytes;
  mavel::audio::AACAudioSpecificConfigCodec config;
  config.Reset();
  if (!FromHex(args[0], &bytes) || !config.Decode(bytes.data(), bytes.size())) {
    printf("ok=0\n");
    return 0;
  }
  printf("ok=1 %s\n", config.ToDebugString().c_str());
  return 0;
}

}  // namespace kora_probe
