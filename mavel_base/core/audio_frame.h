// AudioFrame: one block of audio on its way through capture, processing,
// mixing and encoding, either 16-bit PCM or one encoded frame, with its
// description and two side buffers. Passed as std::unique_ptr and copied
// (Clone) once per observer; the byte buffers share their storage until one
// holder writes. A plain value: one sequence uses a frame at a time.
// MakePooled frames come from a process-wide pool of frame objects; they
// are deleted as any other frame, on any thread.
#ifndef MAVEL_BASE_CORE_AUDIO_FRAME_H_
#define MAVEL_BASE_CORE_AUDIO_FRAME_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <utility>

#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace audio {

class AudioFrame {
 public:
  AudioFrame();
  // Reserves `capacity` payload bytes.
  explicit AudioFrame(size_t capacity);
  // The source's buffers end up empty; its other fields stay.
  AudioFrame(AudioFrame&& other) noexcept;
  AudioFrame& operator=(AudioFrame&& other) noexcept;
  AudioFrame(const AudioFrame&) = delete;
  AudioFrame& operator=(const AudioFrame&) = delete;
  ~AudioFrame();

  // An empty frame from the pool of frame objects, so that a real-time
  // thread makes it without allocating (from the heap when every pooled
  // frame is out). The payload is the caller's to give, from a pool of its
  // own (CopyOnWriteBufferPool).
  static std::unique_ptr<AudioFrame> MakePooled();
  // Plain new is the heap's; delete gives pooled frames back to the pool
  // and others to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* frame);
  // Frame objects in the pool.
  static constexpr size_t kPooledFrames = 64;

  // The description and a private copy of the payload bytes; the spatial
  // position is shared and the extra data is left behind.
  AudioFrame Clone() const;
  // Every field from the sample rate on, except the encoded duration.
  void CopyDescription(const AudioFrame& other);

  // Null when the payload never held bytes.
  const uint8_t* GetData() const { return data_.cdata(); }
  // Writable payload, made private first when another frame shares it.
  uint8_t* GetMutableData() { return data_.data(); }
  int16_t* GetMutablePcm() {
    return reinterpret_cast<int16_t*>(data_.data());
  }
  void SetData(const uint8_t* bytes, size_t length);
  void SetData(CopyOnWriteBuffer&& buffer);
  // Growing makes the payload private first.
  void SetSize(size_t size) { data_.SetSize(size); }
  size_t GetSize() const { return data_.size(); }
  void EnsureCapacity(size_t capacity) { data_.EnsureCapacity(capacity); }

  // PCM: the duration the samples cover; other formats: the encoded frame
  // duration. 0 for a PCM frame without a channel count or sample rate.
  float GetFrameSizeInMs() const;
  // Samples per channel of 16-bit PCM; 0 without a channel count.
  size_t GetFrameSizeInSample() const;

  // Drops the payload and the extra data; the description stays.
  void Clear();
  // Zeroes this frame's payload (never bytes another frame shares) once.
  void Mute();
  bool IsMuted() const { return muted_; }

  void SetEnergy(int16_t energy) { energy_ = energy; }
  int16_t GetEnergy() const { return muted_ ? 0 : energy_; }

  // -1 when voice activity was not computed. `is_voice` (may be null) tells
  // whether the probability is above 0.7.
  void SetVadValue(float vad_value) { vad_value_ = vad_value; }
  float GetVadValue(bool* is_voice) const;

  void SetHowlingValue(int32_t value) { howling_value_ = value; }
  int32_t GetHowlingValue() const { return howling_value_; }
  void SetResidualEchoValue(int32_t value) { residual_echo_value_ = value; }
  int32_t GetResidualEchoValue() const { return residual_echo_value_; }

  void SetTimestampInMs(uint32_t timestamp_ms) { timestamp_ms_ = timestamp_ms; }
  uint32_t GetTimestampInMs() const { return timestamp_ms_; }
  void SetTimestampForLocalDelay(uint32_t timestamp_ms) {
    timestamp_for_local_delay_ms_ = timestamp_ms;
  }
  uint32_t GetTimestampForLocalDelay() const {
    return timestamp_for_local_delay_ms_;
  }

  void SetSampleRate(int32_t sample_rate) { sample_rate_ = sample_rate; }
  int32_t GetSampleRate() const { return sample_rate_; }
  void SetChannels(int32_t channels) { channels_ = channels; }
  int32_t GetChannels() const { return channels_; }
  void SetAudioFrameFormat(AudioCodecFormat format) { format_ = format; }
  AudioCodecFormat GetAudioFrameFormat() const { return format_; }
  // Only meaningful for encoded payloads.
  void SetEncodedFrameDurationInMs(int32_t duration_ms) {
    encoded_frame_duration_ms_ = duration_ms;
  }

  void SetExtraData(const uint8_t* bytes, size_t length);
  // Shares the given buffer's bytes.
  void SetExtraData(CopyOnWriteBuffer&& buffer);
  // The extra-data buffer itself, for the caller to move from.
  CopyOnWriteBuffer&& MoveExtraData() { return std::move(extra_data_); }
  size_t GetExtraSize() const { return extra_data_.size(); }
  // The payload buffer itself, for the caller to move from (the frame is
  // left without payload).
  CopyOnWriteBuffer&& MoveData() { return std::move(data_); }

  void Set3DSpatialPosition(CopyOnWriteBuffer&& position);
  CopyOnWriteBuffer Get3DSpatialPosition() const { return spatial_position_; }

 private:
  struct PoolTag {};
  // MakePooled's form: a pooled block, or the heap's when none is free.
  static void* operator new(size_t size, PoolTag);
  static void operator delete(void* frame, PoolTag);

  CopyOnWriteBuffer data_;
  CopyOnWriteBuffer extra_data_;
  CopyOnWriteBuffer spatial_position_;
  int32_t sample_rate_ = 0;
  int32_t channels_ = 0;
  AudioCodecFormat format_ = kAudioCodecFormatPCM;
  int32_t encoded_frame_duration_ms_ = 0;
  uint32_t timestamp_ms_ = 0;
  int16_t energy_ = 0;
  bool muted_ = false;
  uint32_t timestamp_for_local_delay_ms_ = 0;
  float vad_value_ = -1.0f;
  int32_t howling_value_ = 0;
  int32_t residual_echo_value_ = 0;
  // Stored and copied for the encoders; nothing here reads it.
  int32_t trailing_value_ = 5;
};

}  // namespace audio
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_AUDIO_FRAME_H_
