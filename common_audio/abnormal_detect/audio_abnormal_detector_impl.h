// AudioAbnormalDetectorImpl: cuts captured PCM of any format into 20 ms
// chunks of one channel (the left of stereo) for the wave detector and
// turns its statuses into counters every 100 chunks. Process and the
// analysis state belong to the capture thread; the counters, the state word
// and the enabled flag are atomic for readers on other threads, and the
// work mode is stored atomically by the wave detector.
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_IMPL_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common_audio/abnormal_detect/audio_abnormal_detector_interface.h"
#include "common_audio/abnormal_detect/wave_audio_abnormal_detect.h"
#include "mavel_base/core/ring_buffer.h"

namespace mavel {
namespace audio {

class AudioAbnormalDetectorImpl : public AudioAbnormalDetectorInterface {
 public:
  AudioAbnormalDetectorImpl(bool long_silence,
                            bool magnitude_overload,
                            bool sample_lost);
  AudioAbnormalDetectorImpl(const AudioAbnormalDetectorImpl&) = delete;
  AudioAbnormalDetectorImpl& operator=(const AudioAbnormalDetectorImpl&) =
      delete;
  ~AudioAbnormalDetectorImpl() override;

  // AudioAbnormalDetectorInterface:
  void Process(uint8_t* data,
               int bytes,
               int sample_rate,
               int channels) override;
  int SetWorkMode(int mode) override;
  void EnableAudioAbnormalDetection(bool enable) override;
  uint32_t GetCaptureDetectionCnt() const override;
  uint32_t GetCaptureLongSilentCnt() const override;
  uint32_t GetCaptureMagnitudeOverloadCnt() const override;
  uint32_t GetCaptureSampleLostCnt() const override;
  uint32_t GetCurrentCaptureDetectionState() const override;

 private:
  void AnalyseChunk(const uint8_t* chunk);

  // Made at construction rather than on the first call, so that a work mode
  // set from another thread never races with its creation.
  const std::unique_ptr<waveaudiodetect::WaveAudioAbnormalDetect> wave_;
  const bool long_silence_;
  const bool magnitude_overload_;
  const bool sample_lost_;

  std::atomic<bool> enabled_{true};
  bool ready_ = false;
  int sample_rate_ = 0;
  int channels_ = 0;
  size_t chunk_frames_ = 0;
  uint64_t chunks_ = 0;
  std::unique_ptr<RingBuffer> ring_;
  std::vector<uint8_t> chunk_;
  std::vector<int16_t> left_;
  std::vector<int16_t> right_;

  std::atomic<uint32_t> detection_count_{0};
  std::atomic<uint32_t> long_silent_count_{0};
  std::atomic<uint32_t> overload_count_{0};
  std::atomic<uint32_t> sample_lost_count_{0};
  std::atomic<uint32_t> state_{0};
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_AUDIO_ABNORMAL_DETECTOR_IMPL_H_
