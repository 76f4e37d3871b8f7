// PushResampler: resamples interleaved blocks of a fixed length with one
// PushSincResampler per channel. Set up by InitializeIfNeeded(), which
// rebuilds the channel resamplers whenever a rate, the channel count or a
// block length changes.
//
// Owned by one caller and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_
#define COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/resampler/push_sinc_resampler.h"

namespace mav_webrtc {

template <typename T>
class PushResampler {
 public:
  PushResampler();
  PushResampler(const PushResampler&) = delete;
  PushResampler& operator=(const PushResampler&) = delete;
  ~PushResampler();

  // 0 when set up (at once when nothing changed); -1, keeping the previous
  // set-up, for a rate that is not positive, a count of 0, or a source
  // block too short for the sinc kernel.
  int InitializeIfNeeded(int src_sample_rate_hz,
                         int dst_sample_rate_hz,
                         size_t num_channels,
                         size_t src_frames,
                         size_t dst_frames);

  // Interleaved `src` (src_length samples) into `dst`; returns the samples
  // written (frames x channels). A block of another length gives zeroes.
  int Resample(const T* src, size_t src_length, T* dst, size_t dst_capacity);

 private:
  struct ChannelResampler {
    std::unique_ptr<PushSincResampler> resampler;
    std::vector<T> source;
    std::vector<T> destination;
  };

  int src_sample_rate_hz_ = 0;
  int dst_sample_rate_hz_ = 0;
  size_t num_channels_ = 0;
  size_t src_frames_ = 0;
  size_t dst_frames_ = 0;
  std::vector<ChannelResampler> channel_resamplers_;
  std::vector<T*> channel_data_array_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_H_
