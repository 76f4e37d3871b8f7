// audio-level PEAK...: the 0..100 volume level of each 16-bit peak.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "common_audio/base/energy_calculator.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

// All arguments are parsed before any line is printed, so one bad peak means no output.
int RunAudioLevel(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("audio-level");
  std::vector<int16_t> peaks;
  for (const std::string& text : args) {
    // strtol reports overflow only through errno and doesn't clear it on success.
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, since strtol would return 0 for it with nothing left over.
    if (text.empty() || *end || errno || v < -32768 || v > 32767)
      return UsageError("audio-level");
    peaks.push_back(static_cast<int16_t>(v));
  }
  for (int16_t peak : peaks)
    printf("peak=%d level=%d\n", peak, mavel::audio::EnergyToLevel(peak));
  return 0;
}

}  // namespace kora_probe
