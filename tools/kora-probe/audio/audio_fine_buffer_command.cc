// audio-fine-buffer playout|capture: drives the device rebuffer against an
// engine side made here.
//
//   playout --rate R --channels C [--chunk-ms 10|20] [--short-at N] FRAMES...
//     each FRAMES is one device request; the engine answers chunks of a
//     counting ramp, its N-th pull one sample short. One line per request:
//     "frames=F bytes=B pulls=P delay_ms=D silent=0|1" (P: pulls made for
//     that request; silent: every byte given was zero).
//   capture --want-rate R --channels C --in-rate R2 --in-frames N --blocks K
//     K device buffers of N frames of a 440 Hz tone at R2 go to a buffer
//     asked for R; prints "fine_rate=F block_samples=S delivered=D" (S: the
//     samples per channel of the blocks the engine got, 0 without any).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_preprocessor.h"
#include "audio/device/fine_audio_buffer.h"
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

using mavel::audio::AudioFrame;
using mavel::audio::FineAudioBuffer;

// The engine side: a ramp for playout, a note of capture blocks.
class ProbeEngine : public mavel::audio::AudioPreprocessor {
 public:
  explicit ProbeEngine(int short_at) : short_at_(short_at) {}

  int pulls() const { return pulls_; }
  int delivered() const { return delivered_; }
  // Samples per channel of the blocks; -1 when they differed.
  int block_samples() const { return block_samples_; }

  void Reset() override {}
  void RecordedFrameIsAvailable(AudioFrame* frame) override {
    const int samples = static_cast<int>(frame->GetFrameSizeInSample());
    if (delivered_ == 0)
      block_samples_ = samples;
    else if (samples != block_samples_)
      block_samples_ = -1;
    ++delivered_;
  }
  int NeedMoreDataToPlay(int channels,
                         int sample_rate,
                         int duration_ms,
                         void* out) override {
    ++pulls_;
    const int samples = (sample_rate * duration_ms / 1000) * channels;
    if (pulls_ == short_at_)
      return samples * 2 - 2;
    int16_t* pcm = static_cast<int16_t*>(out);
    for (int i = 0; i < samples; ++i)
      pcm[i] = static_cast<int16_t>(++ramp_);
    return samples * 2;
  }

 private:
  const int short_at_;
  int pulls_ = 0;
  int delivered_ = 0;
  int block_samples_ = 0;
  uint16_t ramp_ = 0;
};

bool ParseInt(const std::string& text, long min, long max, int* out) {
  errno = 0;
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < min || v > max)
    return false;
  *out = static_cast<int>(v);
  return true;
}

// "--name value" pairs into `flags`, the other words into `rest`.
bool SplitFlags(const std::vector<std::string>& args,
                size_t from,
                std::map<std::string, std::string>* flags,
                std::vector<std::string>* rest) {
  for (size_t i = from; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      if (i + 1 >= args.size())
        return false;
      (*flags)[args[i]] = args[i + 1];
      ++i;
    } else {
      rest->push_back(args[i]);
    }
  }
  return true;
}

int RunPlayout(const std::vector<std::string>& args) {
  std::map<std::string, std::string> flags;
  std::vector<std::string> requests;
  if (!SplitFlags(args, 1, &flags, &requests) || requests.empty())
    return UsageError("audio-fine-buffer");
  int rate = 0, channels = 0, chunk_ms = 20, short_at = 0;
  for (const auto& [name, value] : flags) {
    bool ok = false;
    if (name == "--rate")
      ok = ParseInt(value, 1, 384000, &rate);
    else if (name == "--channels")
      ok = ParseInt(value, 1, 8, &channels);
    else if (name == "--chunk-ms")
      ok = ParseInt(value, 10, 20, &chunk_ms) &&
           (chunk_ms == 10 || chunk_ms == 20);
    else if (name == "--short-at")
      ok = ParseInt(value, 1, 1000000, &short_at);
    if (!ok)
      return UsageError("audio-fine-buffer");
  }
  if (rate == 0 || channels == 0)
    return UsageError("audio-fine-buffer");
  std::vector<int> frames;
  for (const std::string& text : requests) {
    int f = 0;
    if (!ParseInt(text, 1, 1 << 20, &f))
      return UsageError("audio-fine-buffer");
    frames.push_back(f);
  }

  ProbeEngine engine(short_at);
  FineAudioBuffer buffer(&engine);
  std::vector<uint8_t> out;
  for (int f : frames) {
    out.assign(static_cast<size_t>(f) * channels * 2, 0xA5);
    const int pulls = engine.pulls();
    buffer.GetPlayoutData(rate, channels, out.data(), out.size(),
                          chunk_ms == 10);
    bool silent = true;
    for (uint8_t b : out)
      silent = silent && b == 0;
    printf("frames=%d bytes=%zu pulls=%d delay_ms=%d silent=%d\n", f,
           out.size(), engine.pulls() - pulls, buffer.GetPlayoutBufferDelayMs(),
           silent ? 1 : 0);
  }
  return 0;
}

int RunCapture(const std::vector<std::string>& args) {
  std::map<std::string, std::string> flags;
  std::vector<std::string> rest;
  if (!SplitFlags(args, 1, &flags, &rest) || !rest.empty())
    return UsageError("audio-fine-buffer");
  int want_rate = 0, channels = 0, in_rate = 0, in_frames = 0, blocks = -1;
  for (const auto& [name, value] : flags) {
    bool ok = false;
    if (name == "--want-rate")
      ok = ParseInt(value, 1, 384000, &want_rate);
    else if (name == "--channels")
      ok = ParseInt(value, 1, 8, &channels);
    else if (name == "--in-rate")
      ok = ParseInt(value, 1, 384000, &in_rate);
    else if (name == "--in-frames")
      ok = ParseInt(value, 1, 1 << 20, &in_frames);
    else if (name == "--blocks")
      ok = ParseInt(value, 0, 100000, &blocks);
    if (!ok)
      return UsageError("audio-fine-buffer");
  }
  if (!want_rate || !channels || !in_rate || !in_frames || blocks < 0)
    return UsageError("audio-fine-buffer");

  ProbeEngine engine(0);
  FineAudioBuffer buffer(&engine);
  buffer.SetOutputRecordDataParams(want_rate, channels, false);
  std::vector<int16_t> pcm(static_cast<size_t>(in_frames) * channels);
  long frame_index = 0;
  for (int k = 0; k < blocks; ++k) {
    for (int i = 0; i < in_frames; ++i, ++frame_index) {
      const double t = static_cast<double>(frame_index) / in_rate;
      const int16_t v =
          static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
      for (int c = 0; c < channels; ++c)
        pcm[static_cast<size_t>(i) * channels + c] = v;
    }
    buffer.DeliverRecordedData(in_rate, channels,
                               reinterpret_cast<const uint8_t*>(pcm.data()),
                               pcm.size() * 2, 0);
  }
  if (engine.block_samples() < 0) {
    fprintf(stderr, "kora-probe audio-fine-buffer: blocks of mixed sizes\n");
    return 1;
  }
  printf("fine_rate=%d block_samples=%d delivered=%d\n",
         FineAudioBuffer::FineSampleRate(want_rate), engine.block_samples(),
         engine.delivered());
  return 0;
}

}  // namespace

int RunAudioFineBuffer(const std::vector<std::string>& args) {
  if (args.empty())
    return UsageError("audio-fine-buffer");
  if (args[0] == "playout")
    return RunPlayout(args);
  if (args[0] == "capture")
    return RunCapture(args);
  return UsageError("audio-fine-buffer");
}

}  // namespace kora_probe
