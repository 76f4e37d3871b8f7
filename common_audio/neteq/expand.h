// Expand: conceals missing audio. On the first block of a loss it analyses
// the end of the playout history (pitch, voicing, an LPC model of the
// unvoiced part), then writes one pitch-period block per call, mixing the
// repeated periods with shaped noise, fading the longer the loss lasts and
// adding background noise. Owned by its jitter buffer, which serialises all
// calls; the sync buffer, background noise and random vector are the
// owner's and outlive this.
#ifndef COMMON_AUDIO_NETEQ_EXPAND_H_
#define COMMON_AUDIO_NETEQ_EXPAND_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/neteq/audio_vector.h"

namespace mav_webrtc {

class AudioMultiVector;
class BackgroundNoise;
class RandomVector;
class SyncBuffer;

class Expand {
 public:
  Expand(BackgroundNoise* background_noise,
         SyncBuffer* sync_buffer,
         RandomVector* random_vector,
         int fs,
         size_t num_channels);
  Expand(const Expand&) = delete;
  Expand& operator=(const Expand&) = delete;
  virtual ~Expand();

  // The next call analyses the signal afresh.
  virtual void Reset();
  // One concealment block into every channel of `output`; returns 0.
  virtual int Process(AudioMultiVector* output);
  virtual void SetParametersForNormalAfterExpand();
  virtual void SetParametersForMergeAfterExpand();
  virtual size_t overlap_length() const;

  // True once the analysed concealment has faded every channel to zero.
  bool Muted() const;

  // Channel 0's values unless stated; for tests and the owner's reports.
  int16_t MuteFactor(size_t channel) const;
  size_t num_channels() const { return num_channels_; }
  size_t current_lag() const;
  int current_lag_index() const { return current_lag_index_; }
  int consecutive_expands() const { return consecutive_expands_; }
  size_t max_lag() const { return max_lag_; }
  size_t expand_duration_samples() const { return expand_duration_samples_; }
  int16_t voice_mix_factor(size_t channel) const;
  int16_t ar_gain(size_t channel) const;
  bool onset(size_t channel) const;
  size_t expand_lag(size_t index) const { return expand_lags_[index]; }

 protected:
  static constexpr int kMaxConsecutiveExpands = 200;
  static constexpr size_t kNumLags = 3;
  static constexpr size_t kUnvoicedLpcOrder = 6;
  static constexpr size_t kNumCorrelationCandidates = 3;
  static constexpr size_t kDistortionLength = 20;
  static constexpr size_t kLpcAnalysisLength = 160;
  static constexpr size_t kMaxSampleRate = 48000;
  static constexpr size_t kMaxFsMult = kMaxSampleRate / 8000;
  // Lags stay below 120 samples at 8 kHz; the first noise block adds 30.
  static constexpr size_t kMaxLagSamples = 120 * kMaxFsMult;
  static constexpr size_t kMaxNoiseSamples = kMaxLagSamples + 30;
  static constexpr size_t kCorrelationLags = 54;

  void AnalyzeSignal(int16_t* random_vector);
  // 54 coarse pitch correlations (lags 10 .. 63 at 4 kHz) of the history
  // end.
  void Correlation(const int16_t* input,
                   size_t input_length,
                   int16_t* output) const;
  void GenerateRandomVector(int16_t seed_increment,
                            size_t length,
                            int16_t* random_vector);
  // `buffer` holds the filter state followed by the noise samples.
  void GenerateBackgroundNoise(int16_t* random_vector,
                               size_t channel,
                               int mute_slope,
                               bool too_many_expands,
                               size_t num_noise_samples,
                               int16_t* buffer);
  void UpdateLagIndex();
  void InitializeForAnExpandPeriod();

 private:
  struct ChannelParameters {
    ChannelParameters();
    int16_t mute_factor;
    int16_t ar_filter[kUnvoicedLpcOrder + 1];
    int16_t ar_filter_state[kUnvoicedLpcOrder];
    int16_t ar_gain;
    int16_t ar_gain_scale;
    int16_t voice_mix_factor;
    int16_t current_voice_mix_factor;
    AudioVector expand_vector0;
    AudioVector expand_vector1;
    bool onset;
    int mute_slope;
  };

  RandomVector* const random_vector_;
  SyncBuffer* const sync_buffer_;
  bool first_expand_;
  const int fs_hz_;
  const size_t num_channels_;
  int consecutive_expands_;
  BackgroundNoise* const background_noise_;
  const size_t overlap_length_;
  size_t max_lag_;
  size_t expand_lags_[kNumLags];
  int lag_index_direction_;
  int current_lag_index_;
  bool stop_muting_;
  size_t expand_duration_samples_;
  std::unique_ptr<ChannelParameters[]> channel_parameters_;
  // Kept from call to call: an expansion on the playout path allocates
  // nothing once they have grown.
  std::vector<int16_t> history_;
  std::vector<int16_t> temp_0_;
  std::vector<int16_t> temp_1_;
};

class ExpandFactory {
 public:
  ExpandFactory() = default;
  virtual ~ExpandFactory() = default;
  virtual Expand* Create(BackgroundNoise* background_noise,
                         SyncBuffer* sync_buffer,
                         RandomVector* random_vector,
                         int fs,
                         size_t num_channels) const;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_EXPAND_H_
