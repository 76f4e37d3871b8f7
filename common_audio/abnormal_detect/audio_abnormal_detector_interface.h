// AudioAbnormalDetectorInterface: watches the captured microphone signal for
// long silence, clipping and dropped samples, and counts what it finds every
// 2 s of audio for the abnormal-audio statistics. Owned by the statistics
// collector; Process runs on the capture thread, the getters and the
// switches may come from any thread.
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_INTERFACE_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_INTERFACE_H_

#include <stdint.h>

#include <memory>

namespace mavel {
namespace audio {

class AudioAbnormalDetectorInterface {
 public:
  // Bits of GetCurrentCaptureDetectionState().
  enum StateBits : uint32_t {
    kLongSilent = 1,
    kMagnitudeOverload = 2,
    kSampleLost = 4,
  };

  static std::unique_ptr<AudioAbnormalDetectorInterface>
  Create(bool long_silence, bool magnitude_overload, bool sample_lost);

  virtual ~AudioAbnormalDetectorInterface() = default;

  // Captured interleaved 16-bit PCM of any length; the format may change
  // between calls (the analysis then starts again).
  virtual void Process(uint8_t* data,
                       int bytes,
                       int sample_rate,
                       int channels) = 0;
  // 0, or -1 for a mode other than 0 and 1 (the mode then stays).
  virtual int SetWorkMode(int mode) = 0;
  // While off, Process ignores its data.
  virtual void EnableAudioAbnormalDetection(bool enable) = 0;
  // Reports so far (one per 2 s analysed), and how many of them found each
  // fault.
  virtual uint32_t GetCaptureDetectionCnt() const = 0;
  virtual uint32_t GetCaptureLongSilentCnt() const = 0;
  virtual uint32_t GetCaptureMagnitudeOverloadCnt() const = 0;
  virtual uint32_t GetCaptureSampleLostCnt() const = 0;
  // The StateBits found at the last report.
  virtual uint32_t GetCurrentCaptureDetectionState() const = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_INTERFACE_H_
