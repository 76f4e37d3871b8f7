// Small helpers the resampler wrappers share for their scratch and output
// frames: writable payloads that keep their capacity between blocks, and
// the checks on a frame and a format before any sample is touched.
#ifndef COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_
#define COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_

#include <stddef.h>
#include <stdint.h>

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

}  // namespace resample_internal
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_RESAMPLE_FRAME_UTIL_H_
