// BackgroundNoise: a per-channel model of the stationary noise under the
// decoded audio (an order-8 LPC filter with its state, a gain and a mute
// factor), learned from quiet, spectrally flat stretches of the playout
// history and played under concealment. Owned by its jitter buffer, which
// serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_BACKGROUND_NOISE_H_
#define COMMON_AUDIO_NETEQ_BACKGROUND_NOISE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace mav_webrtc {

class AudioMultiVector;
class PostDecodeVad;

class BackgroundNoise {
 public:
  // Noise under concealment: played, faded out after long losses, or not
  // played at all.
  enum BackgroundNoiseMode { kBgnOn = 0, kBgnFade = 1, kBgnOff = 2 };

  static constexpr size_t kMaxLpcOrder = 8;

  explicit BackgroundNoise(size_t num_channels);
  BackgroundNoise(const BackgroundNoise&) = delete;
  BackgroundNoise& operator=(const BackgroundNoise&) = delete;
  virtual ~BackgroundNoise();

  void Reset();
  // Learns from the end of `sync_buffer` unless `vad` hears speech.
  void Update(const AudioMultiVector& sync_buffer, const PostDecodeVad& vad);

  int32_t Energy(size_t channel) const;
  void SetMuteFactor(size_t channel, int16_t value);
  int16_t MuteFactor(size_t channel) const;
  const int16_t* Filter(size_t channel) const;
  const int16_t* FilterState(size_t channel) const;
  void SetFilterState(size_t channel, const int16_t* input, size_t length);
  int16_t Scale(size_t channel) const;
  int16_t ScaleShift(size_t channel) const;

  bool initialized() const { return initialized_; }
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }

 private:
  static constexpr size_t kVecLen = 256;
  static constexpr int kLogVecLen = 8;
  static constexpr size_t kResidualLength = 64;
  static constexpr int kLogResidualLength = 6;

  struct ChannelParameters {
    ChannelParameters() { Reset(); }
    void Reset();

    int32_t energy;
    int32_t max_energy;
    int32_t energy_update_threshold;
    int32_t low_energy_update_threshold;
    int16_t filter_state[kMaxLpcOrder];
    int16_t filter[kMaxLpcOrder + 1];
    int16_t mute_factor;
    int16_t scale;
    int16_t scale_shift;
  };

  void IncrementEnergyThreshold(size_t channel, int32_t sample_energy);
  void SaveParameters(size_t channel,
                      const int16_t* lpc_coefficients,
                      const int16_t* filter_state,
                      int32_t sample_energy,
                      int32_t residual_energy);

  size_t num_channels_;
  std::unique_ptr<ChannelParameters[]> channel_parameters_;
  bool initialized_ = false;
  int mode_ = kBgnOn;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_BACKGROUND_NOISE_H_
