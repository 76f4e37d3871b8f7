// AudioFrame: one 10 ms output block of the jitter-buffer core, up to 7680
// interleaved 16-bit samples with its description. Owned by its jitter
// buffer and filled on the playout thread under the buffer's lock.
#ifndef COMMON_AUDIO_NETEQ_AUDIO_FRAME_H_
#define COMMON_AUDIO_NETEQ_AUDIO_FRAME_H_

#include <stddef.h>
#include <stdint.h>

namespace mav_webrtc {

class AudioFrame {
 public:
  static constexpr size_t kMaxDataSizeSamples = 7680;
  enum SpeechType {
    kNormalSpeech = 0,
    kPLC = 1,
    kCNG = 2,
    kPLCCNG = 3,
    kUndefined = 4
  };
  enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

  AudioFrame();
  AudioFrame(const AudioFrame&) = delete;
  AudioFrame& operator=(const AudioFrame&) = delete;

  // The description back to its initial values, the frame muted.
  void Reset();
  // The same, keeping the data and the muted flag.
  void ResetWithoutMuting();

  // A shared all-zero area while muted.
  const int16_t* data() const;
  // Unmutes the frame, zeroing its data first when it was muted.
  int16_t* mutable_data();
  bool muted() const { return muted_; }

  uint32_t timestamp_ = 0;
  int64_t elapsed_time_ms_ = -1;
  int64_t ntp_time_ms_ = -1;
  size_t samples_per_channel_ = 0;
  int sample_rate_hz_ = 0;
  size_t num_channels_ = 0;
  SpeechType speech_type_ = kUndefined;
  VADActivity vad_activity_ = kVadUnknown;
  int64_t profile_timestamp_ms_ = 0;

 private:
  int16_t data_[kMaxDataSizeSamples];
  bool muted_ = true;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_AUDIO_FRAME_H_
