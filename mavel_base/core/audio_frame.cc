/*
 * Handles a frame's object memory, its buffers and the values derived from them. MakePooled takes
 * a block through the tagged operator new, and the plain operator delete sorts pooled from heap
 * objects by address, so owners need not know the source. PCM durations are worked out from
 * payload size and description when asked for, not stored.
 */
#include "mavel_base/core/audio_frame.h"

#include <string.h>

#include <utility>

#include "mavel_base/core/block_pool.h"

namespace mavel {
namespace audio {

namespace {

// Above this the frame counts as voice.
constexpr float kVoiceThreshold = 0.7f;

}  // namespace

AudioFrame::AudioFrame() = default;

AudioFrame::AudioFrame(size_t capacity) {
  data_.EnsureCapacity(capacity);
}

AudioFrame::AudioFrame(AudioFrame&& other) noexcept = default;

AudioFrame& AudioFrame::operator=(AudioFrame&& other) noexcept = default;

AudioFrame::~AudioFrame() = default;

// static
std::unique_ptr<AudioFrame> AudioFrame::MakePooled() {
  return std::unique_ptr<AudioFrame>(new (PoolTag{}) AudioFrame());
}

// static
void* AudioFrame::operator new(size_t size) {
  return ::operator new(size);
}

// static
void* AudioFrame::operator new(size_t size, PoolTag) {
  // Pool blocks are sized for AudioFrame itself, so a request of another size goes to the heap.
  if (size == sizeof(AudioFrame)) {
    if (void* block = TypeBlockPool<AudioFrame>::Get(kPooledFrames)->Take())
      return block;
  }
  return ::operator new(size);
}

// static
void AudioFrame::operator delete(void* p) {
  // IfMade instead of Get, so that deleting a heap frame never creates the pool. Before the first
  // MakePooled it is null and the pointer goes straight to the heap.
  BlockPool* pool = TypeBlockPool<AudioFrame>::IfMade();
  if (pool && pool->GiveBack(p))
    return;
  ::operator delete(p);
}

// static
void AudioFrame::operator delete(void* p, PoolTag) {
  // The language calls this form only when the constructor throws after the tagged new.
  operator delete(p);
}

AudioFrame AudioFrame::Clone() const {
  AudioFrame clone;
  clone.CopyDescription(*this);
  clone.spatial_position_ = spatial_position_;
  clone.data_.SetData(data_.cdata(), data_.size());
  return clone;
}

void AudioFrame::CopyDescription(const AudioFrame& other) {
  if (this == &other)
    return;
  sample_rate_ = other.sample_rate_;
  channels_ = other.channels_;
  format_ = other.format_;
  timestamp_ms_ = other.timestamp_ms_;
  energy_ = other.energy_;
  muted_ = other.muted_;
  timestamp_for_local_delay_ms_ = other.timestamp_for_local_delay_ms_;
  vad_value_ = other.vad_value_;
  howling_value_ = other.howling_value_;
  residual_echo_value_ = other.residual_echo_value_;
  trailing_value_ = other.trailing_value_;
}

void AudioFrame::SetData(const uint8_t* bytes, size_t length) {
  data_.SetData(bytes, length);
}

void AudioFrame::SetData(CopyOnWriteBuffer&& buffer) {
  data_ = std::move(buffer);
}

float AudioFrame::GetFrameSizeInMs() const {
  if (format_ != kAudioCodecFormatPCM)
    return static_cast<float>(encoded_frame_duration_ms_);
  // A frame whose description was never filled in must not divide by zero.
  if (sample_rate_ <= 0)
    return 0.0f;
  // With 1920 bytes, two channels and 48000 Hz there are 480 samples per channel, so 480 * 1000 /
  // 48000 = 10 ms.
  return static_cast<float>(GetFrameSizeInSample()) * 1000.0f /
         static_cast<float>(sample_rate_);
}

size_t AudioFrame::GetFrameSizeInSample() const {
  if (channels_ <= 0)
    return 0;
  // Bytes per channel, halved because a sample takes two bytes; a trailing partial sample is not
  // counted.
  return (data_.size() / static_cast<size_t>(channels_)) >> 1;
}

void AudioFrame::Clear() {
  data_.Clear();
  extra_data_.Clear();
}

void AudioFrame::Mute() {
  if (muted_)
    return;
  // The non-const accessor unshares the bytes before the memset. It may be null for a frame
  // without payload, which is still marked muted.
  if (uint8_t* bytes = data_.data())
    memset(bytes, 0, data_.size());
  muted_ = true;
  energy_ = 0;
}

float AudioFrame::GetVadValue(bool* is_voice) const {
  if (is_voice)
    *is_voice = vad_value_ > kVoiceThreshold;
  return vad_value_;
}

void AudioFrame::SetExtraData(const uint8_t* bytes, size_t length) {
  extra_data_.SetData(bytes, length);
}

void AudioFrame::SetExtraData(CopyOnWriteBuffer&& buffer) {
  extra_data_ = buffer;
}

void AudioFrame::Set3DSpatialPosition(CopyOnWriteBuffer&& position) {
  spatial_position_ = position;
}

}  // namespace audio
}  // namespace mavel
