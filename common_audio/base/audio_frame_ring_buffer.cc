/*
 * Queues 16-bit PCM frames and serves reads of any even length from them. A write adds to the byte
 * and millisecond totals; a read either takes a whole unread front frame or gathers bytes across
 * frames, and then settles the totals through Consumed. Only the front frame can be partly read,
 * so a single count of its unread bytes is the whole read position. Frames that were read through
 * go to a small spare list, from which the by-reference write takes its next copy.
 */
#include "common_audio/base/audio_frame_ring_buffer.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace mavel {
namespace audio {

namespace {

float DurationMs(size_t bytes, int channels, int sample_rate) {
  if (channels <= 0 || sample_rate <= 0)
    return 0.0f;
  // Two bytes a sample: 1920 bytes of 48 kHz stereo are 480 samples per channel, or 10 ms.
  const size_t samples = (bytes / static_cast<size_t>(channels)) / 2;
  return static_cast<float>(samples) * 1000.0f /
         static_cast<float>(sample_rate);
}

// Enough for the blocks a converter has in flight.
constexpr size_t kMaxSpareFrames = 8;

}  // namespace

AudioFrameRingBuffer::AudioFrameRingBuffer() = default;

AudioFrameRingBuffer::~AudioFrameRingBuffer() = default;

uint32_t AudioFrameRingBuffer::Write(std::unique_ptr<AudioFrame> frame) {
  if (!frame || frame->GetSampleRate() <= 0 || frame->GetChannels() <= 0)
    return 0;
  const size_t size = frame->GetSize();
  // Half a sample would shift every later read by one byte; an empty frame
  // would only set the format.
  if (size == 0 || size % 2 != 0 || size > kMaxBufferedBytes - buffered_bytes_)
    return 0;
  if (frames_.empty()) {
    sample_rate_ = frame->GetSampleRate();
    channels_ = frame->GetChannels();
    format_ = frame->GetAudioFrameFormat();
    // PopFront sets this count only when a queued frame moves up, so the first frame into an empty
    // ring needs it set here.
    front_unread_ = static_cast<uint32_t>(size);
  }
  buffered_bytes_ += static_cast<uint32_t>(size);
  buffered_ms_ +=
      DurationMs(size, frame->GetChannels(), frame->GetSampleRate());
  frames_.push_back(std::move(frame));
  return static_cast<uint32_t>(size);
}

uint32_t AudioFrameRingBuffer::Write(const AudioFrame& frame) {
  // Checked before cloning so that a refused frame costs no copy.
  if (frame.GetSampleRate() <= 0 || frame.GetChannels() <= 0 ||
      frame.GetSize() == 0 || frame.GetSize() % 2 != 0 ||
      frame.GetSize() > kMaxBufferedBytes - buffered_bytes_) {
    return 0;
  }
  std::unique_ptr<AudioFrame> copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.front());
    spare_.pop_front();
    copy->Clear();
    copy->CopyDescription(frame);
    copy->Set3DSpatialPosition(frame.Get3DSpatialPosition());
    copy->SetData(frame.GetData(), frame.GetSize());
  } else {
    copy = std::make_unique<AudioFrame>(frame.Clone());
  }
  return Write(std::move(copy));
}

bool AudioFrameRingBuffer::CanRead(int bytes) const {
  return bytes > 0 && bytes % 2 == 0 && !frames_.empty() &&
         static_cast<uint32_t>(bytes) <= buffered_bytes_ && sample_rate_ > 0 &&
         channels_ > 0;
}

std::unique_ptr<AudioFrame> AudioFrameRingBuffer::ReadInBytes(int bytes) {
  if (!CanRead(bytes))
    return nullptr;
  const size_t n = static_cast<size_t>(bytes);
  std::unique_ptr<AudioFrame> out;
  AudioFrame* front = frames_.front().get();
  // Both tests matter. With a 960-byte front frame of which 480 bytes are read, a read of 960
  // fails the second test and a read of 480 the first, so bytes already read are not handed out
  // again.
  if (n == front->GetSize() && n == front_unread_) {
    out = std::move(frames_.front());
    PopFront();
  } else {
    out = std::make_unique<AudioFrame>(n);
    out->SetSampleRate(sample_rate_);
    out->SetChannels(channels_);
    // Taken before Gather, which may pop this frame and leave `front` dangling.
    out->SetTimestampInMs(front->GetTimestampInMs());
    out->SetEnergy(-1);
    out->SetSize(n);
    Gather(out->GetMutableData(), n);
  }
  // Runs after the frames are popped, because Consumed clears the duration completely only when it
  // finds the queue empty.
  Consumed(n);
  return out;
}

bool AudioFrameRingBuffer::ReadInBytes(int bytes, AudioFrame* out) {
  if (!out || !CanRead(bytes))
    return false;
  const size_t n = static_cast<size_t>(bytes);
  AudioFrame* front = frames_.front().get();
  if (n == front->GetSize() && n == front_unread_) {
    out->CopyDescription(*front);
    out->SetData(front->GetData(), n);
    std::unique_ptr<AudioFrame> done = std::move(frames_.front());
    PopFront();
    Recycle(std::move(done));
  } else {
    // As a new frame would be (no heap block: the buffers stay empty).
    out->CopyDescription(AudioFrame());
    out->SetSampleRate(sample_rate_);
    out->SetChannels(channels_);
    out->SetTimestampInMs(front->GetTimestampInMs());
    out->SetEnergy(-1);
    // Growing would keep bytes nobody needs: start from an empty payload.
    out->SetSize(0);
    out->EnsureCapacity(n);
    out->SetSize(n);
    Gather(out->GetMutableData(), n);
  }
  Consumed(n);
  return true;
}

void AudioFrameRingBuffer::Consumed(size_t n) {
  buffered_bytes_ -= static_cast<uint32_t>(n);
  buffered_ms_ -= DurationMs(n, channels_, sample_rate_);
  // Float rounding (and frames of other rates) must not leave a residue.
  buffered_ms_ = frames_.empty() ? 0.0f : std::max(buffered_ms_, 0.0f);
}

std::unique_ptr<AudioFrame> AudioFrameRingBuffer::ReadInMs(int ms) {
  if (sample_rate_ <= 0 || channels_ <= 0 || ms <= 0)
    return nullptr;
  // The 64-bit product keeps a large ms from overflowing int before the limit check. Samples per
  // channel round down first, so the read keeps whole sample frames: 10 ms at 11025 Hz stereo is
  // 110 samples per channel, 440 bytes.
  const int64_t bytes = static_cast<int64_t>(channels_) *
                        (static_cast<int64_t>(ms) * sample_rate_ / 1000) * 2;
  if (bytes > kMaxBufferedBytes)
    return nullptr;
  return ReadInBytes(static_cast<int>(bytes));
}

void AudioFrameRingBuffer::Clear() {
  while (!frames_.empty()) {
    Recycle(std::move(frames_.front()));
    frames_.pop_front();
  }
  buffered_ms_ = 0.0f;
  buffered_bytes_ = 0;
  front_unread_ = 0;
}

// Sizes, totals and the read position stay as they are, so later reads return silence of the same
// length.
void AudioFrameRingBuffer::ZeroBuffer() {
  for (std::unique_ptr<AudioFrame>& frame : frames_) {
    if (uint8_t* data = frame->GetMutableData())
      memset(data, 0, frame->GetSize());
    frame->SetEnergy(0);
  }
}

void AudioFrameRingBuffer::Gather(uint8_t* dst, size_t bytes) {
  size_t copied = 0;
  while (copied < bytes && !frames_.empty()) {
    AudioFrame* front = frames_.front().get();
    // Unread bytes sit at the end of the frame. With 480 of 960 bytes unread and another 960-byte
    // frame behind, a read of 960 takes 480 from offset 480, pops the frame, then takes 480 from
    // offset 0 of the next and leaves 480 unread.
    const size_t offset = front->GetSize() - front_unread_;
    const size_t take = std::min<size_t>(bytes - copied, front_unread_);
    memcpy(dst + copied, front->GetData() + offset, take);
    copied += take;
    front_unread_ -= static_cast<uint32_t>(take);
    if (front_unread_ == 0) {
      std::unique_ptr<AudioFrame> done = std::move(frames_.front());
      PopFront();
      Recycle(std::move(done));
    }
  }
}

// Takes ownership in either case: when the list is full, the frame is freed on return.
void AudioFrameRingBuffer::Recycle(std::unique_ptr<AudioFrame> frame) {
  if (frame && spare_.size() < kMaxSpareFrames)
    spare_.push_back(std::move(frame));
}

void AudioFrameRingBuffer::PopFront() {
  frames_.pop_front();
  // A frame that moves up is wholly unread, since reads touch only the front.
  front_unread_ =
      frames_.empty() ? 0 : static_cast<uint32_t>(frames_.front()->GetSize());
}

}  // namespace audio
}  // namespace mavel
