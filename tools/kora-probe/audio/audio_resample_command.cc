// audio-resample --kind 0|1|2 --rate R [--channels C]
//     [--block-frames N | --block-ms N] [--simd plain|sse|avx2] IN.wav OUT.wav:
// runs IN through the resampler of that kind block by block (10 ms
// blocks unless told) into OUT at rate R and C channels (IN's count
// unless told) and prints
// "blocks=N in_frames=N out_frames=N min_block=A max_block=B" (output
// frames per block). --simd caps the push kind's convolution form.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "base/strings/string_number_conversions.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "common_audio/resampler/sinc_resampler.h"
#include "mavel_base/core/audio_frame.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/audio/probe_wav.h"

namespace kora_probe {

namespace {

// Re-rates a WAV file through one resampler and reports how evenly its output came out. The
// options are checked first and the whole input is read into memory; then a single resampler and
// one pair of frames serve all blocks, so the block size given on the command line is what the
// resampler sees. Output is gathered in memory and written once at the end. The convolution form
// is a setting outside the resampler, so it is set before the resampler is created and put back
// after it is destroyed.
constexpr char kName[] = "audio-resample";

struct Options {
  // The -1 here and the 0 in rate fail the checks in ParseOptions, which makes both options
  // mandatory.
  int kind = -1;
  int rate = 0;
  // 0 stands for the input's channel count.
  int channels = 0;
  // After a successful parse exactly one of block_frames and block_ms is positive: giving one
  // option clears the other, so the last one on the command line wins.
  int block_frames = 0;
  int block_ms = 10;
  mav_webrtc::SincConvolveForm form = mav_webrtc::SincConvolveForm::kAuto;
  std::string in;
  std::string out;
};

// On false, *o may be partly filled and must not be used.
bool ParseOptions(const std::vector<std::string>& args, Options* o) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    int* target = nullptr;
    if (a == "--kind")
      target = &o->kind;
    else if (a == "--rate")
      target = &o->rate;
    else if (a == "--channels")
      target = &o->channels;
    else if (a == "--block-frames")
      target = &o->block_frames;
    else if (a == "--block-ms")
      target = &o->block_ms;
    if (target) {
      if (!has_value || !mav_base::StringToInt(args[++i], target))
        return false;
      // `a` still names the option here, although i has moved on to its value.
      if (a == "--block-frames")
        o->block_ms = 0;
      else if (a == "--block-ms")
        o->block_frames = 0;
      continue;
    }
    if (a == "--simd") {
      if (!has_value)
        return false;
      const std::string& v = args[++i];
      if (v == "plain")
        o->form = mav_webrtc::SincConvolveForm::kPlain;
      else if (v == "sse")
        o->form = mav_webrtc::SincConvolveForm::kSse;
      else if (v == "avx2")
        o->form = mav_webrtc::SincConvolveForm::kAvx2;
      else
        return false;
      continue;
    }
    // A lone "-" passes as a file name.
    if (a.size() > 1 && a[0] == '-')
      return false;
    files.push_back(a);
  }
  if (files.size() != 2 || o->kind < 0 || o->kind > 2 || o->rate <= 0 ||
      o->channels < 0 || o->block_frames < 0 || o->block_ms < 0 ||
      (o->block_frames == 0 && o->block_ms == 0))
    return false;
  o->in = files[0];
  o->out = files[1];
  return true;
}

}  // namespace

int RunAudioResample(const std::vector<std::string>& args) {
  Options o;
  if (!ParseOptions(args, &o))
    return UsageError(kName);
  WavData in;
  std::string error;
  if (!ReadWav(o.in, &in, &error)) {
    fprintf(stderr, "kora-probe %s: %s\n", kName, error.c_str());
    return 1;
  }
  const int out_channels = o.channels > 0 ? o.channels : in.channels;
  // The millisecond form rounds down: 11025 Hz at 10 ms gives 110 frames.
  const size_t block =
      o.block_frames > 0
          ? static_cast<size_t>(o.block_frames)
          : static_cast<size_t>(in.sample_rate) * o.block_ms / 1000;
  // A rate of 50 Hz at 10 ms gives 500 / 1000 = 0 frames, and the loop below would never advance.
  if (block == 0) {
    fprintf(stderr, "kora-probe %s: empty blocks\n", kName);
    return 1;
  }
  const mav_webrtc::SincConvolveForm old_form =
      mav_webrtc::SetSincConvolveFormForTesting(o.form);
  std::unique_ptr<mavel::audio::AudioResampleInterface> resampler =
      mavel::audio::AudioResampleInterface::Create(o.kind);
  resampler->Config(in.sample_rate, in.channels, o.rate, out_channels);

  WavData out;
  out.sample_rate = o.rate;
  out.channels = out_channels;
  const size_t frames = in.frames();
  size_t blocks = 0;
  size_t min_block = 0;
  size_t max_block = 0;
  mavel::audio::AudioFrame in_frame;
  mavel::audio::AudioFrame out_frame;
  for (size_t pos = 0; pos < frames; pos += block) {
    // The last block may be short: 1000 frames in blocks of 441 go in as 441, 441 and 118.
    const size_t n = std::min(block, frames - pos);
    in_frame.SetData(
        reinterpret_cast<const uint8_t*>(in.samples.data() + pos * in.channels),
        n * in.channels * 2);
    in_frame.SetSampleRate(in.sample_rate);
    in_frame.SetChannels(in.channels);
    // Computed from the position instead of summed per block, so rounding does not build up.
    in_frame.SetTimestampInMs(
        static_cast<uint32_t>(pos * 1000 / in.sample_rate));
    resampler->Resample(&in_frame, &out_frame);
    const size_t got = out_frame.GetSize() / 2 / out_channels;
    const size_t start = out.samples.size();
    out.samples.resize(start + got * out_channels);
    if (got > 0)
      memcpy(out.samples.data() + start, out_frame.GetData(),
             got * out_channels * 2);
    // The first block seeds the minimum; the initial 0 would otherwise win every comparison.
    min_block = blocks == 0 ? got : std::min(min_block, got);
    max_block = std::max(max_block, got);
    ++blocks;
  }
  resampler.reset();
  mav_webrtc::SetSincConvolveFormForTesting(old_form);
  if (!WriteWav(o.out, out, &error)) {
    fprintf(stderr, "kora-probe %s: %s\n", kName, error.c_str());
    return 1;
  }
  printf(
      "blocks=%zu in_frames=%zu out_frames=%zu min_block=%zu "
      "max_block=%zu\n",
      blocks, frames, out.frames(), min_block, max_block);
  return 0;
}

}  // namespace kora_probe
