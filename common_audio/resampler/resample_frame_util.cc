/*
 * Prepares, fills and describes the frames the wrappers write. ZeroPayload() and CopyFrame() take
 * their memory from PreparePayload(), whose null for 0 bytes lets them skip the write.
 */
#include "common_audio/resampler/resample_frame_util.h"

#include <string.h>

namespace mavel {
namespace audio {
namespace resample_internal {

uint8_t* PreparePayload(AudioFrame* frame, size_t bytes) {
  frame->EnsureCapacity(bytes);
  frame->SetSize(bytes);
  return bytes > 0 ? frame->GetMutableData() : nullptr;
}

void ZeroPayload(AudioFrame* frame, size_t bytes) {
  if (uint8_t* p = PreparePayload(frame, bytes))
    memset(p, 0, bytes);
}

void CopyFrame(const AudioFrame* src, AudioFrame* dst) {
  if (src == dst)
    return;
  dst->CopyDescription(*src);
  // A source without data counts as 0 bytes, whatever its size says.
  const size_t bytes = src->GetData() ? src->GetSize() : 0;
  if (uint8_t* p = PreparePayload(dst, bytes))
    memcpy(p, src->GetData(), bytes);
}

bool IsPcm(const AudioFrame* frame) {
  return frame && frame->GetAudioFrameFormat() == kAudioCodecFormatPCM;
}

bool ValidRate(int rate) {
  return rate >= kMinRate && rate <= kMaxRate;
}

bool ValidChannels(int channels) {
  return channels > 0 && channels <= kMaxChannels;
}

// ResampleFrame() calls this before its refusals, so an empty output is described too, and again
// at the end, because CopyFrame() replaces the description.
void StampOutput(const AudioFrame* in,
                 int rate,
                 int channels,
                 AudioFrame* out) {
  out->SetTimestampInMs(in->GetTimestampInMs());
  out->SetSampleRate(rate);
  out->SetChannels(channels);
  out->SetAudioFrameFormat(kAudioCodecFormatPCM);
}

}  // namespace resample_internal
}  // namespace audio
}  // namespace mavel
