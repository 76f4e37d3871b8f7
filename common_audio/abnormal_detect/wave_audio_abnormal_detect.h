// WaveAudioAbnormalDetect: the analysis behind the abnormal-capture
// detector. It takes 20 ms of one channel at a time and analyses it as two
// 10 ms frames in time (long silence, clipping) and frequency (clicks left
// by dropped samples). Owned by AudioAbnormalDetectorImpl and fed on the
// capture thread; SetWorkMode may come from any thread.
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_H_

#include <stdint.h>

#include <memory>

namespace mavel {
namespace waveaudiodetect {

class WaveAudioAbnormalDetect {
 public:
  static std::unique_ptr<WaveAudioAbnormalDetect> Create();

  virtual ~WaveAudioAbnormalDetect() = default;

  // 0, or -1 for a rate other than 8000, 16000, 32000, 44100 and 48000 Hz.
  virtual int Init(int sample_rate,
                   bool long_silence,
                   bool magnitude_overload,
                   bool sample_lost) = 0;
  virtual void UnInit() = 0;
  // `data`: 20 ms of one channel (`bytes` = 4 x rate / 100); `unused` is
  // not read. 0, -1 before Init, -2 for another length.
  virtual int Process(const int16_t* data,
                      const int16_t* unused,
                      int bytes) = 0;
  // 0 or 1; always 0 while the matching detection is off.
  virtual int32_t GetLongSilentStatus() const = 0;
  virtual int32_t GetMagnitudeOverloadStatus() const = 0;
  virtual int32_t GetSamplelostStatus() const = 0;
  // 0 (default) or 1 (lower clipping thresholds); other values are ignored.
  virtual void SetWorkMode(int mode) = 0;
};

}  // namespace waveaudiodetect
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_H_
