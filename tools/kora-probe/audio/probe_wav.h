// A small reader and writer of 16-bit PCM WAV files for the audio
// subcommands and their tests (plain PCM and the extensible header with a
// PCM sub-format; anything else is refused).
#ifndef TOOLS_KORA_PROBE_AUDIO_PROBE_WAV_H_
#define TOOLS_KORA_PROBE_AUDIO_PROBE_WAV_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

struct WavData {
  int sample_rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved

  size_t frames() const {
    return channels > 0 ? samples.size() / channels : 0;
  }
};

// False with a reason in `error` for a file that is not 16-bit PCM WAV.
bool ReadWav(const std::string& path, WavData* out, std::string* error);
bool WriteWav(const std::string& path, const WavData& wav, std::string* error);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_AUDIO_PROBE_WAV_H_
