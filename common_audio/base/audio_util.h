// Channel utilities on 16-bit interleaved PCM frames: folding stereo to mono
// (with detection of channels in anti-phase), spreading mono to stereo,
// folding any channel count, the correlation of two channels and a
// saturating add of one buffer into another. Stateless but for the caller's
// ChannelsRelation; sizes are in bytes.
#ifndef COMMON_AUDIO_BASE_AUDIO_UTIL_H_
#define COMMON_AUDIO_BASE_AUDIO_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {
namespace util {

// Per folded stream: whether its two channels carry the same signal in
// anti-phase, decided once on the first block after 2 s.
struct ChannelsRelation {
  int32_t duration_ms = 0;
  int32_t inverted_count = 0;
  int32_t normal_count = 0;
  bool inverted = false;
};

// Brings `frame` to `channels` in place, in its own payload (no allocation
// once its capacity holds the result). Mono and stereo fold with
// StereoToMono (`relation` may be null) and spread with MonoToStereo; a
// frame of more than two channels, or a wish for more than two, goes
// through DoMultiChannelConversion.
void RemixFrame(int channels, AudioFrame* frame, ChannelsRelation* relation);

// In the three conversions below `out` may be `in` itself.

// `out` gets half the bytes and one channel: (L + R) / 2, or (L - R) / 2
// once `relation` found the channels inverted.
void StereoToMono(const AudioFrame* in,
                  AudioFrame* out,
                  ChannelsRelation* relation);
// Every sample written twice; `out` gets twice the bytes and two channels.
void MonoToStereo(const AudioFrame* in, AudioFrame* out);
// Each output sample of a frame holds the average of the frame's input
// samples.
void DoMultiChannelConversion(const AudioFrame* in,
                              int in_channels,
                              AudioFrame* out,
                              int out_channels);

// Correlation of the left and right channels of stereo PCM, in -1..1; 0
// for anything but stereo with at least one frame.
float ComputeChannelsCorrelation(const uint8_t* data,
                                 size_t bytes,
                                 size_t channels);

// dst += src per 16-bit sample, saturated; nothing for null or empty input.
void MixAudioData(const uint8_t* src, size_t bytes, uint8_t* dst);

}  // namespace util
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_UTIL_H_
