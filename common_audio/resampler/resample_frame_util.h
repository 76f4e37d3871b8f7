// Small helpers the resampler wrappers share for their scratch and output
// frames: writable payloads that keep their capacity between blocks, and
// the checks on a frame and a format before any sample is touched.
#ifndef COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_
#define COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include "common_audio/base/audio_util.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {
namespace resample_internal {

// Rates every wrapper accepts.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;
// More channels than any caller folds from.
constexpr int kMaxChannels = 32;

// `frame`'s payload sized to `bytes`, writable; null for 0 bytes.
uint8_t* PreparePayload(AudioFrame* frame, size_t bytes);
// `bytes` zeroes.
void ZeroPayload(AudioFrame* frame, size_t bytes);
// `dst` gets `src`'s samples and description.
void CopyFrame(const AudioFrame* src, AudioFrame* dst);
// A PCM frame with samples (or none); others are refused.
bool IsPcm(const AudioFrame* frame);
bool ValidRate(int rate);
bool ValidChannels(int channels);
// Stamps the description of a converted block.
void StampOutput(const AudioFrame* in, int rate, int channels, AudioFrame* out);

// The frame every wrapper shares around its own rate change: refusals,
// the fold of three or more channels (into `fold`), a copy or channel
// change at the same rate, and the output's description.
// `diff_rate(src, channels, out)` converts between the rates.
template <typename DiffRate>
void ResampleFrame(const AudioFrame* in,
                   int in_rate,
                   int in_channels,
                   int out_rate,
                   int out_channels,
                   AudioFrame* fold,
                   util::ChannelsRelation* relation,
                   AudioFrame* out,
                   DiffRate diff_rate) {
  if (!in || !out || in == out)
    return;
  StampOutput(in, out_rate, out_channels, out);
  if (!IsPcm(in) || !ValidChannels(in_channels) ||
      !ValidChannels(out_channels) || !in->GetData()) {
    out->SetSize(0);
    return;
  }
  const AudioFrame* src = in;
  int channels = in_channels;
  if (channels >= 3) {
    util::DoMultiChannelConversion(in, channels, fold, out_channels);
    fold->SetSampleRate(in_rate);
    src = fold;
    channels = out_channels;
  }
  if (in_rate != out_rate) {
    diff_rate(src, channels, out);
  } else if (channels == out_channels) {
    CopyFrame(src, out);
  } else if (channels == 2 && out_channels == 1) {
    util::StereoToMono(src, out, relation);
  } else if (channels == 1 && out_channels == 2) {
    util::MonoToStereo(src, out);
  }
  StampOutput(in, out_rate, out_channels, out);
}

}  // namespace resample_internal
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_
