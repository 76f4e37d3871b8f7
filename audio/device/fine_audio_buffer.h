// FineAudioBuffer: the rebuffering between a device's I/O callbacks, whose
// sizes the hardware picks, and the engine's chains, which work in whole
// 10 ms or 20 ms blocks. The playout side pulls whole chunks from the
// preprocessor and hands the device exactly the bytes it asks for, keeping
// the rest for the next request.
//
// Owned by the device (or the custom I/O); the preprocessor is not owned
// and must outlive it. GetPlayoutData runs on the playout thread (or the
// custom-rendering caller) and owns the playout buffers; ClearPlayout and
// GetPlayoutBufferDelayMs may come from any thread and share only atomics
// with it. Once the buffers have grown to the device's request size the
// playout path allocates nothing.
#ifndef AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_
#define AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "audio/audio_preprocessor.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace audio {

class FineAudioBuffer {
 public:
  explicit FineAudioBuffer(AudioPreprocessor* preprocessor);
  FineAudioBuffer(const FineAudioBuffer&) = delete;
  FineAudioBuffer& operator=(const FineAudioBuffer&) = delete;
  ~FineAudioBuffer();

  // Playout side.
  //
  // Fills `out` (`out_bytes` of 16-bit interleaved audio) from whole 10 ms
  // (low latency) or 20 ms chunks of the preprocessor. When the
  // preprocessor answers a chunk short, `out` is silence and what is
  // buffered stays for the next request; so is a format without a rate or
  // channels.
  void GetPlayoutData(int sample_rate,
                      int channels,
                      uint8_t* out,
                      size_t out_bytes,
                      bool low_latency);
  // Empties the playout buffer at the next request; the delay reads 0
  // until then.
  void ClearPlayout();
  // The audio left buffered after the last request, in whole ms.
  int GetPlayoutBufferDelayMs() const;

 private:
  AudioPreprocessor* const preprocessor_;

  // Playout thread only.
  CopyOnWriteBuffer playout_buffer_;
  CopyOnWriteBuffer playout_scratch_;
  std::atomic<int32_t> playout_delay_ms_{0};
  std::atomic<bool> clear_playout_{false};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_
