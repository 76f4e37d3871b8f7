#include "tools/kora-probe/audio/audio_commands.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "common_audio/mixer/audio_mixer_impl.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

// One input file as a mixer source: the next block of its samples in its
// own channel count on every pull, the rest when less is left, and 2 (no
// frame) once it has ended.
class WavSource : public mavel::audio::AudioMixer::Source {
 public:
  explicit WavSource(WavData wav) : wav_(std::move(wav)) {}
  ~WavSource() override = default;

  AudioFrameInfo GetAudioFrameWithInfo(
      int sample_rate_hz,
      int duration_ms,
      mavel::audio::AudioFrame* frame) override {
    if (ended())
      return AudioFrameInfo::kError;
    const size_t want = static_cast<size_t>(sample_rate_hz) * duration_ms /
                        1000 * static_cast<size_t>(wav_.channels);
    const size_t take = std::min(want, wav_.samples.size() - next_);
    frame->SetChannels(wav_.channels);
    frame->SetData(reinterpret_cast<const uint8_t*>(&wav_.samples[next_]),
                   take * 2);
    next_ += take;
    return AudioFrameInfo::kNormal;
  }

  bool ended() const { return next_ >= wav_.samples.size(); }
  size_t frames() const { return wav_.frames(); }

 private:
  const WavData wav_;
  size_t next_ = 0;
};

}  // namespace

// kora-probe audio-mix [--rate R] [--channels C] [--ms N] OUT.wav IN.wav...:
// mixes the inputs (each one source, of rate R) in blocks of N ms (20) into
// OUT with C channels (R and C default to the first input's), until every
// input has ended; OUT is as long as the longest input. Prints
// "blocks=N contributed=N silent_blocks=N": the blocks mixed, and how many
// of them had a source contributing or were silence.
int RunAudioMix(const std::vector<std::string>& args) {
  int rate = 0;
  int channels = 0;
  int ms = 20;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    int* target = a == "--rate"       ? &rate
                  : a == "--channels" ? &channels
                  : a == "--ms"       ? &ms
                                      : nullptr;
    if (target) {
      if (i + 1 >= args.size() || !mav_base::StringToInt(args[++i], target) ||
          *target <= 0) {
        return UsageError("audio-mix");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("audio-mix");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() < 2 || ms > 1000 || channels > 8)
    return UsageError("audio-mix");

  std::vector<std::unique_ptr<WavSource>> sources;
  size_t longest = 0;
  for (size_t i = 1; i < files.size(); ++i) {
    WavData wav;
    std::string error;
    if (!ReadWav(files[i], &wav, &error)) {
      fprintf(stderr, "%s: %s\n", files[i].c_str(), error.c_str());
      return 1;
    }
    if (rate == 0)
      rate = wav.sample_rate;
    if (channels == 0)
      channels = wav.channels;
    if (wav.sample_rate != rate) {
      fprintf(stderr, "%s: %d Hz, not %d Hz\n", files[i].c_str(),
              wav.sample_rate, rate);
      return 1;
    }
    longest = std::max(longest, wav.frames());
    sources.push_back(std::make_unique<WavSource>(std::move(wav)));
  }

  mavel::audio::AudioMixerImpl mixer;
  for (const auto& s : sources)
    mixer.AddSource(s.get());
  WavData out;
  out.sample_rate = rate;
  out.channels = channels;
  mavel::audio::AudioFrame block;
  int blocks = 0;
  int contributed = 0;
  auto running = [&] {
    return std::any_of(sources.begin(), sources.end(),
                       [](const auto& s) { return !s->ended(); });
  };
  while (running()) {
    const bool any =
        mixer.Mix(static_cast<uint32_t>(channels), rate, ms, &block);
    ++blocks;
    contributed += any ? 1 : 0;
    const size_t n = block.GetSize() / 2;
    const size_t at = out.samples.size();
    out.samples.resize(at + n);
    if (n)
      memcpy(&out.samples[at], block.GetData(), n * 2);
  }
  // The last block is full length when several inputs end inside it.
  out.samples.resize(
      std::min(out.samples.size(), longest * static_cast<size_t>(channels)));
  std::string error;
  if (!WriteWav(files[0], out, &error)) {
    fprintf(stderr, "%s: %s\n", files[0].c_str(), error.c_str());
    return 1;
  }
  printf("blocks=%d contributed=%d silent_blocks=%d\n", blocks, contributed,
         blocks - contributed);
  return 0;
}

}  // namespace kora_probe
