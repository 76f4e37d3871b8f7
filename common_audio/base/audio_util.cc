/*
 * Converts interleaved 16-bit PCM between channel counts, in place if wanted, and mixes one buffer
 * into another. RemixFrame picks the path: mono and stereo have their own, and larger counts go
 * through an average of the channels. The stereo fold can carry a ChannelsRelation from call to
 * call; correlation over the first two seconds decides whether the right channel is inverted, and
 * the fold then subtracts it so that the two do not cancel.
 */
#include "common_audio/base/audio_util.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace mavel {
namespace audio {
namespace util {

namespace {

constexpr float kInvertedCorrelation = -0.80001f;
constexpr int32_t kDecisionAfterMs = 2000;

// memcpy lets the byte buffer have any alignment.
inline int16_t LoadSample(const uint8_t* p, size_t index) {
  int16_t v;
  memcpy(&v, p + index * 2, 2);
  return v;
}

inline void StoreSample(uint8_t* p, size_t index, int16_t v) {
  memcpy(p + index * 2, &v, 2);
}

inline int16_t Saturate(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Makes `out`'s payload private and `bytes` long, keeping the bytes it
// had, so that `out` may be the input itself.
uint8_t* PrepareOutput(AudioFrame* out, size_t bytes) {
  out->EnsureCapacity(bytes);
  out->GetMutableData();
  out->SetSize(bytes);
  return out->GetMutableData();
}

// Each block up to the 2000 ms point casts one vote, and the first block after it settles the
// matter by majority, a tie counting as normal. With 10 ms blocks, 200 vote and the 201st decides.
// Clearing the votes then keeps later blocks from changing the result.
void UpdateRelation(const AudioFrame* in, ChannelsRelation* relation) {
  const int rate = in->GetSampleRate();
  if (rate > 0) {
    const float block_ms =
        static_cast<float>(in->GetSize() / 4) * 1000.0f / rate;
    // A stream that runs for weeks must not wrap back under the decision
    // point and reopen it.
    const double sum = static_cast<double>(relation->duration_ms) +
                       static_cast<double>(block_ms);
    relation->duration_ms = sum >= static_cast<double>(INT32_MAX)
                                ? INT32_MAX
                                : static_cast<int32_t>(sum);
  }
  if (relation->duration_ms <= kDecisionAfterMs) {
    const float c = ComputeChannelsCorrelation(in->GetData(), in->GetSize(), 2);
    if (c < kInvertedCorrelation)
      ++relation->inverted_count;
    else
      ++relation->normal_count;
    return;
  }
  if (relation->inverted_count > 0 || relation->normal_count > 0) {
    relation->inverted = relation->inverted_count > relation->normal_count;
    relation->inverted_count = 0;
    relation->normal_count = 0;
  }
}

}  // namespace

// Only the stereo-to-mono path uses `relation`; the other conversions leave it as it was.
void RemixFrame(int channels, AudioFrame* frame, ChannelsRelation* relation) {
  if (!frame || channels <= 0)
    return;
  const int have = frame->GetChannels();
  if (have == channels || have <= 0)
    return;
  // In place, so that a block on the audio path costs no allocation.
  if (have > 2 || channels > 2)
    DoMultiChannelConversion(frame, have, frame, channels);
  else if (channels < have)
    StereoToMono(frame, frame, relation);
  else
    MonoToStereo(frame, frame);
}

// `in` and `out` may be the same frame: folds walk forwards, spreads
// backwards, so that no sample is overwritten before it is read.

void StereoToMono(const AudioFrame* in,
                  AudioFrame* out,
                  ChannelsRelation* relation) {
  if (!in || !out)
    return;
  const size_t samples = (in->GetSize() / 2) & ~static_cast<size_t>(1);
  const size_t frames = samples / 2;
  // Has to come before PrepareOutput, which halves the payload size when `out` is the input, so
  // the correlation would miss half the block.
  if (relation)
    UpdateRelation(in, relation);
  const bool inverted = relation && relation->inverted;
  uint8_t* dst = PrepareOutput(out, frames * 2);
  // Fetched after PrepareOutput, which may move the payload of a shared frame.
  const uint8_t* src = in->GetData();
  for (size_t i = 0; i < frames; ++i) {
    const int32_t l = LoadSample(src, 2 * i);
    const int32_t r = LoadSample(src, 2 * i + 1);
    // For l = 10000 and r = -10000 the sum gives 0 and the difference 10000. Halving brings either
    // result back into the 16-bit range.
    StoreSample(dst, i,
                static_cast<int16_t>(inverted ? (l - r) / 2 : (l + r) / 2));
  }
  out->SetChannels(1);
}

void MonoToStereo(const AudioFrame* in, AudioFrame* out) {
  if (!in || !out)
    return;
  const size_t samples = in->GetSize() / 2;
  uint8_t* dst = PrepareOutput(out, samples * 4);
  const uint8_t* src = in->GetData();
  // Walking forwards in place, sample 0 would land on sample 1 before it was read and repeat
  // through the whole block.
  for (size_t i = samples; i-- > 0;) {
    const int16_t v = LoadSample(src, i);
    StoreSample(dst, 2 * i, v);
    StoreSample(dst, 2 * i + 1, v);
  }
  out->SetChannels(2);
}

void DoMultiChannelConversion(const AudioFrame* in,
                              int in_channels,
                              AudioFrame* out,
                              int out_channels) {
  if (!in || !out || in_channels <= 0 || out_channels <= 0)
    return;
  const size_t frames = (in->GetSize() / in_channels) / 2;
  uint8_t* dst =
      PrepareOutput(out, 2 * static_cast<size_t>(out_channels) * frames);
  const uint8_t* src = in->GetData();
  // Sums the whole input frame before storing, because in place its output may overlap it. Each
  // output channel gets the same average.
  auto convert = [&](size_t f) {
    int64_t sum = 0;
    for (int c = 0; c < in_channels; ++c)
      sum += LoadSample(src, f * in_channels + c);
    const int16_t v = static_cast<int16_t>(sum / in_channels);
    for (int c = 0; c < out_channels; ++c)
      StoreSample(dst, f * out_channels + c, v);
  };
  // Going from 6 channels to 2, frame 1 is read from samples 6-11 and written to 2-3, behind the
  // reader. From 2 to 6 it is written to 6-11, over frames not yet read unless the walk starts at
  // the end.
  if (out_channels <= in_channels) {
    for (size_t f = 0; f < frames; ++f)
      convert(f);
  } else {
    for (size_t f = frames; f-- > 0;)
      convert(f);
  }
  out->SetChannels(out_channels);
}

// Pearson correlation of left and right: near 1 for equal channels, near -1 for opposite ones. The
// means are removed first so that a constant offset does not count. Unusable input gives 0, which
// UpdateRelation counts as normal.
float ComputeChannelsCorrelation(const uint8_t* data,
                                 size_t bytes,
                                 size_t channels) {
  if (!data || bytes < 4 || channels != 2)
    return 0.0f;
  const size_t n = bytes / 4;
  float mean_l = 0.0f;
  float mean_r = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    mean_l += LoadSample(data, 2 * i);
    mean_r += LoadSample(data, 2 * i + 1);
  }
  mean_l /= static_cast<float>(n);
  mean_r /= static_cast<float>(n);
  float c = 0.0f;
  float vl = 0.0f;
  float vr = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float l = LoadSample(data, 2 * i) - mean_l;
    const float r = LoadSample(data, 2 * i + 1) - mean_r;
    c += l * r;
    vl += l * l;
    vr += r * r;
  }
  // The small term keeps the divisor above zero, so silence gives 0.
  return c / sqrtf(vl * vr + 0.0001f);
}

void MixAudioData(const uint8_t* src, size_t bytes, uint8_t* dst) {
  if (!src || !dst || bytes == 0)
    return;
  const size_t samples = bytes / 2;
  for (size_t i = 0; i < samples; ++i) {
    // `dst` is both operand and result. Adding in 32 bits and clamping turns 30000 + 10000 into
    // 32767, where 16 bits would wrap to -25536.
    StoreSample(dst, i,
                Saturate(static_cast<int32_t>(LoadSample(dst, i)) +
                         LoadSample(src, i)));
  }
}

}  // namespace util
}  // namespace audio
}  // namespace mavel
