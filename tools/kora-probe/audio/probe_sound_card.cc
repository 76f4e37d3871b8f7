#include "tools/kora-probe/audio/probe_sound_card.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

void RecordProbeSpeaker(ProbeSpeaker* speaker) {
  zy_shim::VirtualAudioHardware::Get()->SetOutputWav(
      [speaker](const int16_t* s, size_t frames, int ch, int rate) {
        std::lock_guard<std::mutex> lock(speaker->mutex);
        const size_t out =
            frames * kProbeSpeakerRate / static_cast<size_t>(rate);
        for (size_t i = 0; i < out; ++i) {
          const size_t at = i * static_cast<size_t>(rate) / kProbeSpeakerRate;
          speaker->samples.push_back(s[at * static_cast<size_t>(ch)]);
        }
      });
}

bool SetUpProbeSoundCard(const char* name,
                         const std::string& mic,
                         ProbeSpeaker* speaker) {
  using zy_shim::VirtualAudioHardware;
  VirtualAudioHardware* hw = VirtualAudioHardware::Get();
  hw->Reset();
  // The machine's clock setting outlives the probe's own choice of source
  // and sink.
  const char* clock = getenv("ZY_VIRTUAL_AUDIO_CLOCK");
  if (clock && strncmp(clock, "file:", 5) == 0 && clock[5] &&
      !hw->SetClockStartFile(clock + 5)) {
    fprintf(stderr, "%s: cannot write %s\n", name, clock + 5);
  }
  if (mic.rfind("tone:", 0) == 0) {
    char* end = nullptr;
    const double hz = strtod(mic.c_str() + 5, &end);
    if (*end != '\0' || !(hz > 0))
      return false;
    hw->SetInputTone(hz, -6);
  } else if (mic.rfind("wav:", 0) == 0) {
    WavData wav;
    std::string error;
    if (!ReadWav(mic.substr(4), &wav, &error)) {
      fprintf(stderr, "%s: %s\n", name, error.c_str());
      return false;
    }
    hw->SetInputWav(std::move(wav.samples), wav.sample_rate, wav.channels);
  } else if (!mic.empty() && mic != "silence") {
    return false;
  }
  if (speaker)
    RecordProbeSpeaker(speaker);
  hw->SetClockMode(VirtualAudioHardware::ClockMode::kRealTime);
  return true;
}

bool WriteProbeSpeaker(const char* name,
                       const std::string& path,
                       ProbeSpeaker* speaker) {
  WavData wav;
  wav.sample_rate = kProbeSpeakerRate;
  wav.channels = 1;
  {
    std::lock_guard<std::mutex> lock(speaker->mutex);
    wav.samples = speaker->samples;
  }
  std::string error;
  if (!WriteWav(path, wav, &error)) {
    fprintf(stderr, "%s: %s\n", name, error.c_str());
    return false;
  }
  return true;
}

}  // namespace kora_probe
