// FineAudioBuffer: the rebuffering between a device's I/O callbacks, whose
// sizes the hardware picks, and the engine's chains, which work in whole
// 10 ms or 20 ms blocks. The capture side turns whatever the device
// records into 20 ms blocks at a rate the engine supports; the playout
// side pulls whole chunks from the preprocessor and hands the device
// exactly the bytes it asks for, keeping the rest for the next request.
//
// Owned by the device (or the custom I/O); the preprocessor is not owned
// and must outlive it. The deliveries run on the recording thread (or the
// custom-capture caller) and own the capture staging; GetPlayoutData runs
// on the playout thread (or the custom-rendering caller) and owns the
// playout buffers; the two may run at once. ClearRecord,
// SetOutputRecordDataParams, ClearPlayout and GetPlayoutBufferDelayMs may
// come from any thread: the capture side shares `record_lock_` (held only
// while flags and the pending format change hands, never across a call
// out), the playout side only atomics. Once the buffers have grown to the
// device's block sizes neither path allocates.
#ifndef AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_
#define AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <optional>

#include "audio/audio_preprocessor.h"
#include "base/synchronization/lock.h"
#include "common_audio/data_callback/audio_callback_data_processing.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/copy_on_write_buffer.h"

namespace mavel {
namespace audio {

class FineAudioBuffer : private AudioCallbackDataProcessing::Client {
 public:
  explicit FineAudioBuffer(AudioPreprocessor* preprocessor);
  FineAudioBuffer(const FineAudioBuffer&) = delete;
  FineAudioBuffer& operator=(const FineAudioBuffer&) = delete;
  ~FineAudioBuffer() override;

  // The first of 16000, 32000, 44100 and 48000 Hz not below `sample_rate`
  // (48000 above them all).
  static int FineSampleRate(int sample_rate);

  // Capture side.
  //
  // From the next delivered block on, the preprocessor gets 20 ms blocks at
  // FineSampleRate(sample_rate) with `channels`; `writable` sends what it
  // changes back into the delivered audio. A format the engine refuses
  // drops that one block and keeps the previous format.
  void SetOutputRecordDataParams(int sample_rate, int channels, bool writable);
  // One recorded buffer of 16-bit interleaved PCM. False when the block was
  // dropped: no rate or channels, a byte count that is not whole frames, or
  // a refused pending format.
  bool DeliverRecordedData(int sample_rate,
                           int channels,
                           const uint8_t* bytes,
                           size_t length,
                           uint32_t timestamp_ms);
  // The same, then `bytes` gets the audio back as the capture format left
  // it (the processed audio when writable). A dropped block leaves `bytes`
  // as it was.
  bool DeliverRecordedDataAndWriteBack(int sample_rate,
                                       int channels,
                                       uint8_t* bytes,
                                       size_t length,
                                       uint32_t timestamp_ms);
  // Forgets the staged capture audio at the next delivery.
  void ClearRecord();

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
  // AudioCallbackDataProcessing::Client: one block of the capture format.
  void OnAudioFrame(AudioFrame* frame) override;

  AudioPreprocessor* const preprocessor_;

  // Recording thread only.
  AudioFrame record_frame_;
  AudioCallbackDataProcessing record_processing_;

  // Guarded by `record_lock_`.
  mav_base::Lock record_lock_;
  bool clear_record_ = false;
  std::optional<DataCallbackFormat> pending_record_format_;

  // Playout thread only.
  CopyOnWriteBuffer playout_buffer_;
  CopyOnWriteBuffer playout_scratch_;
  std::atomic<int32_t> playout_delay_ms_{0};
  std::atomic<bool> clear_playout_{false};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_FINE_AUDIO_BUFFER_H_
