/*
 * Joins PCM pieces in one byte vector and hands them out as 20 ms frames. Reading only advances an
 * offset; the bytes already read are removed by the next Write. A format change empties the
 * buffer, so its content has a single rate and channel count.
 */
#include "audio/dsp_processing/audio_3a_reference_buffer.h"

#include <string.h>

namespace mavel {
namespace audio {

namespace {

constexpr int64_t kFrameMs = 20;

}  // namespace

Audio3aReferenceBuffer::Audio3aReferenceBuffer() = default;
Audio3aReferenceBuffer::~Audio3aReferenceBuffer() = default;

bool Audio3aReferenceBuffer::Write(const uint8_t* data,
                                   size_t size,
                                   int sample_rate,
                                   int channels) {
  if (sample_rate != sample_rate_ || channels != channels_) {
    buffered_.clear();
    read_offset_ = 0;
    sample_rate_ = sample_rate;
    channels_ = channels;
  }
  // Subtracting avoids the overflow that adding to a huge size could cause; the buffered amount
  // never exceeds the limit, so the difference cannot wrap.
  if (size > kMaxBufferedBytes - buffered_bytes())
    return false;
  // Move the unread rest to the front so that the storage never grows past
  // the rest plus one piece.
  if (read_offset_ > 0) {
    const size_t rest = buffered_bytes();
    if (rest > 0)
      memmove(buffered_.data(), buffered_.data() + read_offset_, rest);
    buffered_.resize(rest);
    read_offset_ = 0;
  }
  buffered_.insert(buffered_.end(), data, data + size);
  return true;
}

const AudioFrame* Audio3aReferenceBuffer::Read20Ms() {
  // At 11025 Hz mono, 220 samples are 19.95 ms and not enough; with 221 buffered, the frame takes
  // 220 (440 bytes) and one sample stays.
  if (sample_rate_ <= 0 || channels_ <= 0 || BufferedMs() < 20.0f)
    return nullptr;
  // As a frame ring reads 20 ms: whole samples per channel, rounded down.
  const int64_t bytes =
      static_cast<int64_t>(channels_) * (kFrameMs * sample_rate_ / 1000) * 2;
  // Below 50 Hz the rounding gives 0 bytes; null then ends a caller's read loop.
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > buffered_bytes())
    return nullptr;
  frame_.SetSampleRate(sample_rate_);
  frame_.SetChannels(channels_);
  frame_.SetData(buffered_.data() + read_offset_, static_cast<size_t>(bytes));
  read_offset_ += static_cast<size_t>(bytes);
  return &frame_;
}

float Audio3aReferenceBuffer::BufferedMs() const {
  if (sample_rate_ <= 0 || channels_ <= 0)
    return 0.0f;
  // Incomplete samples do not count: 7 bytes of stereo make one sample per channel.
  const size_t samples =
      (buffered_bytes() / static_cast<size_t>(channels_)) / 2;
  return static_cast<float>(samples) * 1000.0f /
         static_cast<float>(sample_rate_);
}

}  // namespace audio
}  // namespace mavel
