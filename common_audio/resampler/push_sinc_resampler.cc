/*
 * Fits a sinc resampler that pulls its input to callers that push blocks. Resample() notes where
 * the block is and asks for output, and Run() hands the block over when the sinc resampler calls
 * back. The 16-bit form goes through the float form, and the noted pointers are cleared before
 * each call returns.
 */
#include "common_audio/resampler/push_sinc_resampler.h"

#include <string.h>

#include <algorithm>

#include "common_audio/resampler/audio_conversion.h"

namespace mav_webrtc {

// The ratio is input frames per output frame: 480 in and 441 out give about 1.088.
PushSincResampler::PushSincResampler(size_t source_frames,
                                     size_t destination_frames)
    : resampler_(std::make_unique<SincResampler>(
          static_cast<double>(source_frames) / destination_frames,
          source_frames,
          this)),
      source_frames_(source_frames),
      destination_frames_(destination_frames) {}

PushSincResampler::~PushSincResampler() = default;

size_t PushSincResampler::Resample(const int16_t* source,
                                   size_t source_length,
                                   int16_t* destination,
                                   size_t destination_capacity) {
  const size_t frames = std::min(destination_frames_, destination_capacity);
  // Refusing before any state changes keeps the first pass and the filter history intact.
  if (source_length != source_frames_ ||
      destination_capacity < destination_frames_) {
    if (frames > 0)
      memset(destination, 0, frames * sizeof(int16_t));
    return frames;
  }
  if (!float_buffer_)
    float_buffer_ = std::make_unique<float[]>(destination_frames_);
  // Run() converts straight from the 16-bit block.
  source_ptr_int_ = source;
  // The null source is never read, since Run() looks at source_ptr_int_ first.
  Resample(static_cast<const float*>(nullptr), source_length,
           float_buffer_.get(), destination_frames_);
  source_ptr_int_ = nullptr;
  FloatS16ToS16(float_buffer_.get(), destination_frames_, destination);
  return destination_frames_;
}

size_t PushSincResampler::Resample(const float* source,
                                   size_t source_length,
                                   float* destination,
                                   size_t destination_capacity) {
  if (source_length != source_frames_ ||
      destination_capacity < destination_frames_)
    return std::min(destination_frames_, destination_capacity);
  source_ptr_ = source;
  source_available_ = source_length;
  // On the very first block, the priming read is silence and the output
  // it gives is dropped: afterwards the resampler never asks for input
  // beyond the block in hand.
  if (first_pass_)
    resampler_->Resample(resampler_->ChunkSize(), destination);
  resampler_->Resample(destination_frames_, destination);
  source_ptr_ = nullptr;
  return destination_frames_;
}

void PushSincResampler::Run(size_t frames, float* destination) {
  // Only a request for the whole pending block is served. Once it is handed over the count is 0,
  // so a further request in the same call leaves the destination untouched.
  if (frames != source_available_)
    return;
  // The priming read leaves source_available_ alone, so the real block is still pending for the
  // second Resample() call.
  if (first_pass_) {
    memset(destination, 0, frames * sizeof(float));
    first_pass_ = false;
    return;
  }
  if (source_ptr_int_) {
    // The floats keep the 16-bit range, with no scaling to 1.0, as FloatS16ToS16() expects.
    for (size_t i = 0; i < frames; ++i)
      destination[i] = static_cast<float>(source_ptr_int_[i]);
  } else if (source_ptr_) {
    memcpy(destination, source_ptr_, frames * sizeof(float));
  } else {
    memset(destination, 0, frames * sizeof(float));
  }
  source_available_ -= frames;
}

}  // namespace mav_webrtc
