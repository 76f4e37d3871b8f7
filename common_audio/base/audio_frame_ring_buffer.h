// AudioFrameRingBuffer: a queue of whole 16-bit PCM AudioFrames that is read
// back in any length. Reads that match the queued frames hand the frames
// themselves out; only reads that cut across frames assemble a copy. The
// ring takes its format from the first frame written while it is empty and
// holds at most kMaxBufferedBytes (ten seconds of 48 kHz stereo).
//
// A ring on an audio path writes by reference and reads into the caller's
// frame: it keeps a few of the frames it has read through and copies later
// writes into them, so in steady use it allocates nothing.
//
// No lock: the owner keeps it on one sequence or behind its own lock.
#ifndef COMMON_AUDIO_BASE_AUDIO_FRAME_RING_BUFFER_H_
#define COMMON_AUDIO_BASE_AUDIO_FRAME_RING_BUFFER_H_

#include <stdint.h>

#include <memory>

#include "base/containers/circular_deque.h"
#include "mavel_base/core/audio_codec_format.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioFrameRingBuffer {
 public:
  static constexpr uint32_t kMaxBufferedBytes = 1920000;

  AudioFrameRingBuffer();
  AudioFrameRingBuffer(const AudioFrameRingBuffer&) = delete;
  AudioFrameRingBuffer& operator=(const AudioFrameRingBuffer&) = delete;
  ~AudioFrameRingBuffer();

  // Bytes taken: the frame's size, or 0 (and the frame dropped) for a null
  // or empty frame, one without a sample rate or channel count, an odd byte
  // count, or one that would take the ring past kMaxBufferedBytes.
  uint32_t Write(std::unique_ptr<AudioFrame> frame);
  // Writes a copy of `frame` (its description and payload).
  uint32_t Write(const AudioFrame& frame);

  // Exactly `bytes` bytes, or null when fewer are buffered, the count is
  // not positive and even, or no format is known yet. A read of exactly the
  // unread front frame hands that frame out; any other read is a new frame
  // with energy -1, the ring's format and the front frame's timestamp.
  std::unique_ptr<AudioFrame> ReadInBytes(int bytes);
  // The same for `ms` milliseconds of the ring's format.
  std::unique_ptr<AudioFrame> ReadInMs(int ms);
  // The same read copied into `out` (its capacity reused): false, and `out`
  // untouched, when ReadInBytes would give null. A whole front frame gives
  // its own description, any other read the ring's as above.
  bool ReadInBytes(int bytes, AudioFrame* out);

  // Drops every frame; the format stays until the next write sets it.
  void Clear();
  // Zeroes the samples and the energy of every queued frame.
  void ZeroBuffer();

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  AudioCodecFormat format() const { return format_; }
  float buffered_ms() const { return buffered_ms_; }
  uint32_t buffered_bytes() const { return buffered_bytes_; }
  size_t frame_count() const { return frames_.size(); }

 private:
  // Copies the next `bytes` unread bytes into `dst`, dropping each front
  // frame once it is read through.
  void Gather(uint8_t* dst, size_t bytes);
  void PopFront();
  bool CanRead(int bytes) const;
  void Consumed(size_t bytes);
  // Keeps `frame` to take a later write, while few are kept.
  void Recycle(std::unique_ptr<AudioFrame> frame);

  int sample_rate_ = 0;
  int channels_ = 0;
  AudioCodecFormat format_ = kAudioCodecFormatPCM;
  // Unread bytes at the end of the front frame.
  uint32_t front_unread_ = 0;
  float buffered_ms_ = 0.0f;
  uint32_t buffered_bytes_ = 0;
  mav_base::circular_deque<std::unique_ptr<AudioFrame>> frames_;
  mav_base::circular_deque<std::unique_ptr<AudioFrame>> spare_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_FRAME_RING_BUFFER_H_
