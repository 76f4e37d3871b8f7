/*
 * Splits interleaved blocks into one vector per channel, runs each through its own sinc resampler
 * and weaves the results together again. InitializeIfNeeded() has to succeed first: until then the
 * channel count is 0 and Resample() returns 0. The filter history sits in the channel resamplers,
 * so it carries over from block to block until a changed set-up rebuilds them.
 */
#include "common_audio/resampler/push_resampler.h"

#include <string.h>

#include <algorithm>

namespace mav_webrtc {

template <typename T>
PushResampler<T>::PushResampler() = default;

template <typename T>
PushResampler<T>::~PushResampler() = default;

template <typename T>
int PushResampler<T>::InitializeIfNeeded(int src_sample_rate_hz,
                                         int dst_sample_rate_hz,
                                         size_t num_channels,
                                         size_t src_frames,
                                         size_t dst_frames) {
  // Leaving early keeps the filter history; a rebuild on each block would start every channel from
  // silence again.
  if (src_sample_rate_hz == src_sample_rate_hz_ &&
      dst_sample_rate_hz == dst_sample_rate_hz_ &&
      num_channels == num_channels_ && src_frames == src_frames_ &&
      dst_frames == dst_frames_)
    return 0;
  if (src_sample_rate_hz <= 0 || dst_sample_rate_hz <= 0 || num_channels == 0 ||
      src_frames == 0 || dst_frames == 0)
    return -1;
  // The sinc resampler's regions need a block longer than its kernel.
  if (src_sample_rate_hz != dst_sample_rate_hz &&
      src_frames <= static_cast<size_t>(SincResampler::kKernelSize))
    return -1;
  src_sample_rate_hz_ = src_sample_rate_hz;
  dst_sample_rate_hz_ = dst_sample_rate_hz;
  num_channels_ = num_channels;
  src_frames_ = src_frames;
  dst_frames_ = dst_frames;
  channel_resamplers_.clear();
  channel_data_array_.clear();
  for (size_t c = 0; c < num_channels; ++c) {
    ChannelResampler channel;
    channel.resampler =
        std::make_unique<PushSincResampler>(src_frames, dst_frames);
    channel.source.assign(src_frames, 0);
    channel.destination.assign(dst_frames, 0);
    channel_resamplers_.push_back(std::move(channel));
  }
  // Resample() reads the finished channels through these pointers, which hold only while no
  // destination vector is resized.
  for (ChannelResampler& channel : channel_resamplers_)
    channel_data_array_.push_back(channel.destination.data());
  return 0;
}

template <typename T>
int PushResampler<T>::Resample(const T* src,
                               size_t src_length,
                               T* dst,
                               size_t dst_capacity) {
  if (num_channels_ == 0 || !dst)
    return 0;
  // Equal rates need no filter, so the samples are copied still interleaved and without delay.
  if (src_sample_rate_hz_ == dst_sample_rate_hz_) {
    const size_t n = src ? std::min(src_length, dst_capacity) : 0;
    if (n > 0)
      memcpy(dst, src, n * sizeof(T));
    return static_cast<int>(src_length);
  }
  const size_t channels = num_channels_;
  const size_t frames_in = src_length / channels;
  // Only a block of the set-up length is split; any other is refused by
  // the channel resamplers (zeroes out).
  const bool whole = src && frames_in == src_frames_;
  if (channels == 1 && whole) {
    // Nothing to split or interleave.
    return static_cast<int>(channel_resamplers_[0].resampler->Resample(
        src, src_frames_, dst, dst_capacity));
  }
  const size_t channel_capacity = dst_capacity / channels;
  size_t frames_out = 0;
  for (size_t c = 0; c < channels; ++c) {
    ChannelResampler& channel = channel_resamplers_[c];
    if (whole) {
      // With 2 channels, channel 1 takes samples 1, 3, 5 and so on; 960 samples make 480 frames.
      for (size_t i = 0; i < frames_in; ++i)
        channel.source[i] = src[i * channels + c];
    }
    // The set-up length is at least 1, so a length of 0 is refused: the destination is zeroed and
    // the filter history stays as it was.
    frames_out = channel.resampler->Resample(
        channel.source.data(), whole ? src_frames_ : 0,
        channel.destination.data(),
        std::min(channel_capacity, channel.destination.size()));
  }
  // All channels share one block length and capacity, so the last channel's count holds for each
  // of them.
  for (size_t i = 0; i < frames_out; ++i) {
    for (size_t c = 0; c < channels; ++c)
      dst[i * channels + c] = channel_data_array_[c][i];
  }
  return static_cast<int>(frames_out * channels);
}

// The member definitions are in this file and not in the header, so another sample type needs its
// own instantiation here to link.
template class PushResampler<int16_t>;

}  // namespace mav_webrtc
