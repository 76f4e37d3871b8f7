// audio-spectrum [--block-ms N] IN.wav: feeds a 16-bit PCM WAV file to an
// AudioSpectrumCalculator block by block and reads the spectrum after each.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "common_audio/base/audio_spectrum_calculator.h"
#include "mavel_base/core/audio_frame.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

int RunAudioSpectrum(const std::vector<std::string>& args) {
  long block_ms = 20;
  size_t next = 0;
  if (args.size() == 3 && args[0] == "--block-ms") {
    errno = 0;
    char* end = nullptr;
    block_ms = strtol(args[1].c_str(), &end, 10);
    // *end refuses trailing text such as "20ms" and errno an overflow, which leaves whole numbers
    // from 1 to 10000.
    if (args[1].empty() || *end || errno || block_ms <= 0 || block_ms > 10000)
      return UsageError("audio-spectrum");
    next = 2;
  } else if (args.size() != 1) {
    return UsageError("audio-spectrum");
  }
  const std::string& path = args[next];
  WavData wav;
  std::string error;
  if (!ReadWav(path, &wav, &error)) {
    fprintf(stderr, "kora-probe audio-spectrum: %s: %s\n", path.c_str(),
            error.c_str());
    return 1;
  }
  // Frames per channel, rounded down: 44100 Hz and 20 ms give 882, while 11025 Hz and 20 ms give
  // 220 rather than 220.5.
  const size_t block_frames =
      static_cast<size_t>(wav.sample_rate) * block_ms / 1000;
  // A step of zero would keep the loop below from ever advancing. A rate of 500 Hz with 1 ms
  // blocks ends here.
  if (block_frames == 0) {
    fprintf(stderr,
            "kora-probe audio-spectrum: %s: no whole sample in %ld ms\n",
            path.c_str(), block_ms);
    return 1;
  }

  mavel::audio::AudioSpectrumCalculator calculator;
  calculator.EnableCalculate(true);
  mavel::audio::AudioFrame frame;
  frame.SetSampleRate(wav.sample_rate);
  frame.SetChannels(wav.channels);
  const size_t channels = static_cast<size_t>(wav.channels);
  int reads = 0;
  for (size_t start = 0; start < wav.frames(); start += block_frames) {
    // The last block may be shorter: 1000 frames in blocks of 882 give one of 882 and one of 118.
    const size_t frames = std::min(block_frames, wav.frames() - start);
    // Samples are interleaved, so a frame offset is multiplied by the channel count; the size is
    // in bytes, two per sample.
    frame.SetData(
        reinterpret_cast<const uint8_t*>(wav.samples.data() + start * channels),
        frames * channels * 2);
    calculator.Calculate(&frame);
    const std::span<const float> bands = calculator.GetAudioSpectrumData();
    ++reads;
    // With no bands the line still appears, as index 0 at the floor level. Of several equal
    // maxima, max_element gives the first, thus the lowest index.
    size_t max_index = 0;
    float max_db = mavel::audio::AudioSpectrumCalculator::kFloorDb;
    if (!bands.empty()) {
      max_index = static_cast<size_t>(
          std::max_element(bands.begin(), bands.end()) - bands.begin());
      max_db = bands[max_index];
    }
    printf("read=%d max_index=%zu max_db=%.2f\n", reads, max_index, max_db);
  }
  printf("reads=%d\n", reads);
  return 0;
}

}  // namespace kora_probe
