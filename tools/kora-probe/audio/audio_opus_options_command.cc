// audio-opus-options CHANNELS RATE MODE FEC BITRATE_MODE: the Opus encoder
// options the engine derives from these settings, one line "signal=S
// application=A max_bandwidth=B force_channels=F vbr=V vbr_constraint=C
// complexity=1" (-1: not set).
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common_audio/codec/opus/opus_options_manager.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

int RunAudioOpusOptions(const std::vector<std::string>& args) {
  if (args.size() != 5)
    return UsageError("audio-opus-options");
  int values[5];
  for (size_t i = 0; i < 5; ++i) {
    char* end = nullptr;
    const long v = strtol(args[i].c_str(), &end, 10);
    if (args[i].empty() || *end != '\0' || v < -1000000 || v > 1000000)
      return UsageError("audio-opus-options");
    values[i] = static_cast<int>(v);
  }
  mavel::audio::AudioEncodeParams params;
  params.num_channels = values[0];
  params.sample_rate = values[1];
  params.encode_mode = values[2];
  params.inbandfec_enabled = values[3] != 0;
  params.bitrate_mode = values[4];
  printf("%s\n", mavel::audio::OpusOptionsManager::ConfigEncodeOptions(params)
                     .ToDebugString()
                     .c_str());
  return 0;
}

}  // namespace kora_probe
