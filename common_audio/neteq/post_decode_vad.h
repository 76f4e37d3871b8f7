// PostDecodeVad: voice activity on decoded audio, in mode 0, that gates the
// learning of background noise. Owned by its jitter buffer, which
// serialises all calls; runs only at 8 and 16 kHz.
#ifndef COMMON_AUDIO_NETEQ_POST_DECODE_VAD_H_
#define COMMON_AUDIO_NETEQ_POST_DECODE_VAD_H_

#include <stddef.h>
#include <stdint.h>

#include "common_audio/neteq/webrtc_vad.h"

namespace mav_webrtc {

class PostDecodeVad {
 public:
  // The decoder's kind of output.
  enum SpeechType { kSpeech = 1, kComfortNoise = 2 };

  PostDecodeVad() = default;
  PostDecodeVad(const PostDecodeVad&) = delete;
  PostDecodeVad& operator=(const PostDecodeVad&) = delete;
  virtual ~PostDecodeVad();

  void Enable();
  void Init();
  void Update(int16_t* signal,
              size_t length,
              SpeechType speech_type,
              bool sid_frame,
              int fs_hz);

  bool enabled() const { return enabled_; }
  bool running() const { return running_; }
  bool active_speech() const { return active_speech_; }

 private:
  static constexpr int kVadAutoEnable = 3000;

  bool enabled_ = false;
  bool running_ = false;
  bool active_speech_ = true;
  int sid_interval_counter_ = 0;
  Mavel_VadInst* vad_instance_ = nullptr;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_POST_DECODE_VAD_H_
