// WaveAudioAbnormalDetectImpl: the analysis of WaveAudioAbnormalDetect.
// Per 10 ms frame: the rms (mean removed) counts quiet frames and collects
// loud, near-full-scale frames as clipping candidates, checked every 100
// frames; with sample-loss detection on, a windowed FFT over the last 20 ms
// looks for broadband clicks in the 12-15 kHz band. Lives on the capture
// thread; only the work mode is stored from other threads (atomic).
#ifndef COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_IMPL_H_
#define COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common_audio/abnormal_detect/wave_audio_abnormal_detect.h"

namespace mavel {
namespace waveaudiodetect {

class WaveAudioAbnormalDetectImpl : public WaveAudioAbnormalDetect {
 public:
  WaveAudioAbnormalDetectImpl();
  WaveAudioAbnormalDetectImpl(const WaveAudioAbnormalDetectImpl&) = delete;
  WaveAudioAbnormalDetectImpl& operator=(const WaveAudioAbnormalDetectImpl&) =
      delete;
  ~WaveAudioAbnormalDetectImpl() override;

  // WaveAudioAbnormalDetect:
  int Init(int sample_rate,
           bool long_silence,
           bool magnitude_overload,
           bool sample_lost) override;
  void UnInit() override;
  int Process(const int16_t* data, const int16_t* unused, int bytes) override;
  int32_t GetLongSilentStatus() const override;
  int32_t GetMagnitudeOverloadStatus() const override;
  int32_t GetSamplelostStatus() const override;
  void SetWorkMode(int mode) override;

 private:
  struct Candidate {
    uint64_t frame;
    float peak;
  };
  struct Fft;

  void ProcessFrame(const float* x);
  // Fills `bins_` from the last W samples.
  void AnalyseSpectrum(const float* x);
  void AnalyseBand(float rms);
  void CheckOverload();

  bool long_silence_on_ = false;
  bool overload_on_ = false;
  bool sample_lost_on_ = false;
  bool ready_ = false;

  int32_t long_silence_status_ = 0;
  int32_t overload_status_ = 0;
  int32_t sample_lost_status_ = 0;

  int sample_rate_ = 16000;
  size_t frame_ = 160;       // F, samples per 10 ms
  size_t bins_count_ = 161;  // B
  size_t window_ = 320;      // W, the FFT length
  uint64_t frame_counter_ = 0;

  std::vector<float> input_;
  std::vector<float> history_;
  std::vector<float> window_values_;  // W / 2 of them
  std::unique_ptr<Fft> fft_;
  std::vector<float> bins_;  // |X[k]| of the last frame, B of them

  // Written from any thread, read per frame.
  std::atomic<int> work_mode_{0};

  float quiet_frames_ = 0.0f;

  std::vector<Candidate> candidates_;
  float last_threshold_ = 0.0f;
  std::vector<Candidate> above_threshold_;
  int overload_hold_ = 0;

  size_t band_lo_ = 0;
  size_t band_13k_ = 0;
  size_t band_hi_ = 0;
  std::vector<float> log_power_;
  std::vector<uint8_t> marks_;
  float power_max_ = 0.000001f;
  float power_min_ = 0.000001f;
  float ratio0_ = 0.0f;
  float ratio1_ = 0.0f;
  float ratio2_ = 0.0f;
  std::vector<float> magnitudes_;
  double held_peak_ = 0.0;
  uint64_t held_peak_frame_ = 0;
  int clicks_ = 0;
  int sample_lost_hold_ = 0;
};

}  // namespace waveaudiodetect
}  // namespace mavel

#endif  // COMMON_AUDIO_ABNORMAL_DETECT_WAVE_AUDIO_ABNORMAL_DETECT_IMPL_H_
