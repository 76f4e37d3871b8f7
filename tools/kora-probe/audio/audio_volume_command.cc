// audio-volume --volume V IN.wav OUT.wav: runs a 16-bit PCM WAV file through
// a VolumeController in 20 ms blocks and writes the result.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "common_audio/base/energy_calculator.h"
#include "common_audio/base/volume_controller.h"
#include "mavel_base/core/audio_frame.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

// Takes a whole decimal number within plus or minus 1000000, so the cast to int cannot lose
// anything. The limit is only for parsing; the controller has the last word on the volume.
bool ParseVolume(const std::string& text, int* value) {
  errno = 0;
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < -1000000 || v > 1000000)
    return false;
  *value = static_cast<int>(v);
  return true;
}

// Uses a new meter for each call, so the input reading cannot influence the output reading. The
// size is passed in bytes.
uint16_t PeakOf(const std::vector<int16_t>& samples) {
  mavel::audio::EnergyCalculator meter;
  return meter.Calculate(reinterpret_cast<const uint8_t*>(samples.data()),
                         samples.size() * 2);
}

}  // namespace

int RunAudioVolume(const std::vector<std::string>& args) {
  int volume = 0;
  if (args.size() != 4 || args[0] != "--volume" ||
      !ParseVolume(args[1], &volume))
    return UsageError("audio-volume");
  WavData wav;
  std::string error;
  if (!ReadWav(args[2], &wav, &error)) {
    fprintf(stderr, "kora-probe audio-volume: %s: %s\n", args[2].c_str(),
            error.c_str());
    return 1;
  }
  // 20 ms is a fiftieth of a second: 44100 Hz gives 882 frames. Rates below 50 Hz give 0, which
  // would stop the loop from advancing.
  const size_t block_frames = static_cast<size_t>(wav.sample_rate) / 50;
  if (block_frames == 0) {
    fprintf(stderr, "kora-probe audio-volume: %s: sample rate %d too low\n",
            args[2].c_str(), wav.sample_rate);
    return 1;
  }

  mavel::audio::VolumeController controller;
  controller.SetVolume(volume);
  // Read back because the controller may hold another value than the one asked for; the summary
  // and its gain are based on this one.
  const int applied = controller.GetVolume();
  // Has to be measured before the loop, which overwrites the samples in place.
  const uint16_t peak_in = PeakOf(wav.samples);

  const size_t channels = static_cast<size_t>(wav.channels);
  mavel::audio::AudioFrame frame;
  frame.SetSampleRate(wav.sample_rate);
  frame.SetChannels(wav.channels);
  for (size_t start = 0; start < wav.frames(); start += block_frames) {
    const size_t frames = std::min(block_frames, wav.frames() - start);
    int16_t* block = wav.samples.data() + start * channels;
    const size_t bytes = frames * channels * 2;
    frame.SetData(reinterpret_cast<const uint8_t*>(block), bytes);
    controller.Process(&frame);
    // Puts the processed block back over its source, so once the loop ends `wav` holds the output
    // with its rate and channels unchanged. Process() must leave the frame's byte count as it was.
    memcpy(block, frame.GetData(), bytes);
  }

  if (!WriteWav(args[3], wav, &error)) {
    fprintf(stderr, "kora-probe audio-volume: %s: %s\n", args[3].c_str(),
            error.c_str());
    return 1;
  }
  // The samples are the processed ones by now, so this second PeakOf() gives the output peak.
  printf("volume=%d gain_q16=%d frames=%zu peak_in=%u peak_out=%u\n", applied,
         mavel::audio::VolumeController::GetVolumeFromLinear(applied),
         wav.frames(), peak_in, PeakOf(wav.samples));
  return 0;
}

}  // namespace kora_probe
