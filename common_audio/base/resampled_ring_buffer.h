// ResampledRingBuffer: a byte ring of 16-bit interleaved PCM that converts
// what is written into its output format on the way in, so that reads are
// plain copies. Input and output formats change only through the setters,
// each change emptying the ring. The converter is the SILK kind, made on
// first need; without one (none built) a write whose formats differ stores
// nothing, and a converter that refuses the rates stores silence of the
// converted length.
//
// No lock: the owner keeps it on one sequence or behind its own lock.
#ifndef COMMON_AUDIO_BASE_RESAMPLED_RING_BUFFER_H_
#define COMMON_AUDIO_BASE_RESAMPLED_RING_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/ring_buffer.h"

namespace mavel {
namespace audio {

class ResampledRingBuffer {
 public:
  // `capacity` bytes of output (capped at RingBuffer::kMaxCapacity).
  explicit ResampledRingBuffer(size_t capacity);
  // With the converter to use instead of the SILK one (for tests).
  ResampledRingBuffer(size_t capacity,
                      std::unique_ptr<AudioResampleInterface> resampler);
  ResampledRingBuffer(const ResampledRingBuffer&) = delete;
  ResampledRingBuffer& operator=(const ResampledRingBuffer&) = delete;
  ~ResampledRingBuffer();

  // A change empties the ring; a rate or channel count that is not
  // positive is ignored. Defaults: input 44100 Hz mono, output 44100 Hz
  // stereo.
  void SetInputParams(int sample_rate, int channels);
  void SetOutputParams(int sample_rate, int channels);

  // Bytes stored (in the output format): 0 for null, empty or odd-length
  // input; what does not fit is dropped. Input in another format than the
  // output is converted first; a partial sample frame at its end is
  // dropped.
  size_t Write(const uint8_t* data, size_t bytes);
  // The frame's bytes, taken to be in the input format.
  size_t Write(const AudioFrame* frame);

  // All or nothing: `bytes`, or 0 when fewer are buffered or an argument
  // is null or 0.
  size_t Read(uint8_t* dst, size_t bytes);

  size_t GetSize() const;
  // The buffered output in whole milliseconds.
  int GetSizeInMS() const;
  void Clear();

  int input_sample_rate() const { return in_rate_; }
  int input_channels() const { return in_channels_; }
  int output_sample_rate() const { return out_rate_; }
  int output_channels() const { return out_channels_; }

 private:
  size_t WriteWithResample(const uint8_t* data, size_t bytes);
  size_t WriteToRing(const uint8_t* data, size_t bytes);

  int in_rate_ = 44100;
  int in_channels_ = 1;
  int out_rate_ = 44100;
  int out_channels_ = 2;
  RingBuffer ring_;
  std::unique_ptr<AudioResampleInterface> resampler_;
  AudioFrame in_frame_;
  AudioFrame out_frame_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_RESAMPLED_RING_BUFFER_H_
