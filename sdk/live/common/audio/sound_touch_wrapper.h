// SoundTouchWrapper: the tempo changer of the normal live audio buffer,
// one SoundTouch processor for one PCM format, set up for speech-like
// material (40 ms sequences, 16 ms seek window, 8 ms overlap, quick seek).
// The processor works on float samples; the 16-bit PCM is converted
// through one reused scratch array. Owned by its buffer and used under the
// buffer's lock.
#ifndef SDK_LIVE_COMMON_AUDIO_SOUND_TOUCH_WRAPPER_H_
#define SDK_LIVE_COMMON_AUDIO_SOUND_TOUCH_WRAPPER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace mavel {
namespace live {

class SoundTouchWrapper {
 public:
  SoundTouchWrapper(int sample_rate, int channels);
  SoundTouchWrapper(const SoundTouchWrapper&) = delete;
  SoundTouchWrapper& operator=(const SoundTouchWrapper&) = delete;
  ~SoundTouchWrapper();

  // Rates outside [0.5, 2] and changes of 0.001 or less are ignored.
  void SetSpeedRate(float rate);
  float GetSpeedRate() const { return speed_rate_; }
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

  // 16-bit interleaved PCM; whole sample frames only. Returns `size`.
  size_t WritePcmData(const uint8_t* data, size_t size);
  // Up to `size` bytes of what the processor has ready; returns the bytes
  // written.
  size_t ReadPcmData(uint8_t* buffer, size_t size);
  // Sample frames ready to read.
  size_t ReadyFrames() const;

 private:
  const int sample_rate_;
  const int channels_;
  float speed_rate_ = 1.0f;
  std::unique_ptr<soundtouch::SoundTouch> processor_;
  // Float samples to and from the processor; grown, never shrunk.
  std::vector<float> scratch_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_SOUND_TOUCH_WRAPPER_H_
