// audio-remix --channels N [--relation] IN.wav OUT.wav: brings a WAV file
// to N channels in 20 ms blocks with the engine's remix; --relation folds
// with a channel relation, so that a stream in anti-phase is found out.
// Prints "frames=N channels=N inverted=0|1".
#include <stdio.h>

#include <algorithm>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "common_audio/base/audio_util.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

// More would not fit the WAV header's block alignment of 16-bit samples.
constexpr int kMaxChannels = 64;

}  // namespace

int RunAudioRemix(const std::vector<std::string>& args) {
  int channels = 0;
  bool with_relation = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--channels" && i + 1 < args.size()) {
      if (!mav_base::StringToInt(args[++i], &channels))
        return UsageError("audio-remix");
    } else if (args[i] == "--relation") {
      with_relation = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2 || channels <= 0 || channels > kMaxChannels)
    return UsageError("audio-remix");

  WavData in;
  std::string error;
  if (!ReadWav(files[0], &in, &error)) {
    fprintf(stderr, "kora-probe audio-remix: %s: %s\n", files[0].c_str(),
            error.c_str());
    return 1;
  }

  WavData out;
  out.sample_rate = in.sample_rate;
  out.channels = channels;
  out.samples.reserve(in.frames() * channels);
  mavel::audio::util::ChannelsRelation relation;
  const size_t block_frames =
      std::max<size_t>(1, static_cast<size_t>(in.sample_rate) * 20 / 1000);
  const size_t total = in.frames();
  mavel::audio::AudioFrame frame;
  for (size_t start = 0; start < total; start += block_frames) {
    const size_t n = std::min(block_frames, total - start);
    frame.SetSampleRate(in.sample_rate);
    frame.SetChannels(in.channels);
    frame.SetData(reinterpret_cast<const uint8_t*>(in.samples.data() +
                                                   start * in.channels),
                  n * in.channels * 2);
    mavel::audio::util::RemixFrame(channels, &frame,
                                   with_relation ? &relation : nullptr);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(frame.GetData());
    out.samples.insert(out.samples.end(), pcm, pcm + frame.GetSize() / 2);
  }

  if (!WriteWav(files[1], out, &error)) {
    fprintf(stderr, "kora-probe audio-remix: %s: %s\n", files[1].c_str(),
            error.c_str());
    return 1;
  }
  printf("frames=%zu channels=%d inverted=%d\n", out.frames(), out.channels,
         relation.inverted ? 1 : 0);
  return 0;
}

}  // namespace kora_probe
