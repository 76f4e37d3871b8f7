/*
 * Keeps PCM in a byte ring in the output format. Write sends matching input straight to
 * WriteToRing and other input through WriteWithResample, which converts it in two reused frames
 * and then stores it the same way. Read, GetSize and GetSizeInMS therefore deal in output bytes.
 * The setters empty the ring on a change, so formats are best set before the first Write.
 */
#include "common_audio/base/resampled_ring_buffer.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace mavel {
namespace audio {

namespace {

// The kind of converter this ring uses.
constexpr int kSilkResampler = 1;

}  // namespace

ResampledRingBuffer::ResampledRingBuffer(size_t capacity) : ring_(capacity) {}

ResampledRingBuffer::ResampledRingBuffer(
    size_t capacity,
    std::unique_ptr<AudioResampleInterface> resampler)
    : ring_(capacity), resampler_(std::move(resampler)) {}

ResampledRingBuffer::~ResampledRingBuffer() = default;

void ResampledRingBuffer::SetInputParams(int sample_rate, int channels) {
  if (sample_rate <= 0 || channels <= 0)
    return;
  if (sample_rate == in_rate_ && channels == in_channels_)
    return;
  ring_.Clear();
  in_rate_ = sample_rate;
  in_channels_ = channels;
}

void ResampledRingBuffer::SetOutputParams(int sample_rate, int channels) {
  if (sample_rate <= 0 || channels <= 0)
    return;
  if (sample_rate == out_rate_ && channels == out_channels_)
    return;
  // The stored bytes are in the old format; if kept, they would be read, and timed by GetSizeInMS,
  // as if in the new one.
  ring_.Clear();
  out_rate_ = sample_rate;
  out_channels_ = channels;
}

size_t ResampledRingBuffer::Write(const uint8_t* data, size_t bytes) {
  if (!data || bytes == 0 || bytes % 2 != 0)
    return 0;
  if (in_rate_ == out_rate_ && in_channels_ == out_channels_)
    return WriteToRing(data, bytes);
  return WriteWithResample(data, bytes);
}

size_t ResampledRingBuffer::Write(const AudioFrame* frame) {
  if (!frame)
    return 0;
  return Write(frame->GetData(), frame->GetSize());
}

size_t ResampledRingBuffer::Read(uint8_t* dst, size_t bytes) {
  // Checking the amount first leaves a short ring untouched, so a caller can ask for the same size
  // again later.
  if (!dst || bytes == 0 || ring_.Size() < bytes)
    return 0;
  return static_cast<size_t>(ring_.Read(dst, static_cast<int32_t>(bytes)));
}

size_t ResampledRingBuffer::GetSize() const {
  return ring_.Size();
}

int ResampledRingBuffer::GetSizeInMS() const {
  // The last division by 2 is for the bytes of a sample: 1764 bytes of 44100 Hz stereo give
  // 1764000 / 44100 / 2 / 2 = 10.
  return static_cast<int>((ring_.Size() * 1000 / out_rate_ / out_channels_) /
                          2);
}

void ResampledRingBuffer::Clear() {
  ring_.Clear();
}

size_t ResampledRingBuffer::WriteWithResample(const uint8_t* data,
                                              size_t bytes) {
  const size_t in_frame_bytes = 2 * static_cast<size_t>(in_channels_);
  const size_t out_frame_bytes = 2 * static_cast<size_t>(out_channels_);
  // Convert no more input than its output can find room for: the rest
  // would be dropped anyway.
  const size_t free_frames =
      (ring_.Capacity() - std::min(ring_.Size(), ring_.Capacity())) /
      out_frame_bytes;
  // Rounds down so that the output fits: with room for 1000 frames, 16000 Hz to 48000 Hz takes 333
  // input frames, which make 999. The 64-bit product matters where size_t has 32 bits.
  const size_t max_in_frames = static_cast<size_t>(
      static_cast<uint64_t>(free_frames) * in_rate_ / out_rate_);
  const size_t in_frames = std::min(bytes / in_frame_bytes, max_in_frames);
  // Reached with a full ring, or with input shorter than one sample frame.
  if (in_frames == 0)
    return 0;
  const size_t out_frames = static_cast<size_t>(
      static_cast<uint64_t>(in_frames) * out_rate_ / in_rate_);

  if (!resampler_)
    resampler_ = AudioResampleInterface::Create(kSilkResampler);
  // A failed creation leaves the pointer null, so the next write tries again.
  if (!resampler_)
    return 0;
  const bool ready =
      resampler_->Config(in_rate_, in_channels_, out_rate_, out_channels_);

  in_frame_.SetData(data, in_frames * in_frame_bytes);
  in_frame_.SetSampleRate(in_rate_);
  in_frame_.SetChannels(in_channels_);
  out_frame_.SetSampleRate(out_rate_);
  out_frame_.SetChannels(out_channels_);
  if (ready) {
    resampler_->Resample(&in_frame_, &out_frame_);
  } else {
    // A converter that refuses the rates still keeps the stream's length.
    out_frame_.SetSize(out_frames * out_frame_bytes);
    if (uint8_t* out = out_frame_.GetMutableData())
      memset(out, 0, out_frame_.GetSize());
  }
  return WriteToRing(out_frame_.GetData(), out_frame_.GetSize());
}

size_t ResampledRingBuffer::WriteToRing(const uint8_t* data, size_t bytes) {
  if (!data || bytes == 0)
    return 0;
  // The ring never holds more than its capacity, which fits in 32 bits.
  const size_t length = std::min(bytes, ring_.Capacity());
  return static_cast<size_t>(ring_.Write(data, static_cast<int32_t>(length)));
}

}  // namespace audio
}  // namespace mavel
