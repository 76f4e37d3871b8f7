// SilkResamplerWrapper: the SILK kind of AudioResampleInterface, on the
// fixed-point mono resampler of silk_resampler.h. Stereo is resampled per
// channel by two child wrappers, stereo to mono folds first (minding
// channels in anti-phase), mono to stereo duplicates last, and more than
// two channels are averaged into the output's channel count first. Block
// lengths follow the exact ratio: the running total of output samples is
// the running total of input samples x out / in, rounded down. A rate the
// resampler refuses (outside 8000..192000 Hz) gives zeroes of that length.
//
// Owned by one caller and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_WRAPPER_H_
#define COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_WRAPPER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "common_audio/resampler/silk_resampler.h"

namespace mavel {
namespace audio {

class SilkResamplerWrapper : public AudioResampleInterface {
 public:
  SilkResamplerWrapper();
  SilkResamplerWrapper(const SilkResamplerWrapper&) = delete;
  SilkResamplerWrapper& operator=(const SilkResamplerWrapper&) = delete;
  ~SilkResamplerWrapper() override;

  // True when both rates lie in 8000..192000 Hz and both channel counts
  // are positive.
  bool Config(int in_sample_rate,
              int in_channels,
              int out_sample_rate,
              int out_channels) override;
  void Resample(const AudioFrame* in, AudioFrame* out) override;

 private:
  void ProcessDiffSampleRate(const AudioFrame* in,
                             int in_channels,
                             AudioFrame* out);
  // Resamples the mono `in` into `out` (mono).
  void ResampleMono(const AudioFrame* in, AudioFrame* out);
  // Samples of the next block of `in_samples` input samples.
  size_t GetExactOutputLength(size_t in_samples);
  void Reset();

  int in_rate_ = 0;
  int in_channels_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
  bool initialized_ = false;
  bool init_ok_ = false;
  // Input samples per channel since the last change of configuration.
  int64_t total_in_ = 0;
  AudioFrame left_in_;
  AudioFrame right_in_;
  AudioFrame left_out_;
  AudioFrame right_out_;
  AudioFrame multi_;
  AudioFrame mono_;
  AudioFrame mono_out_;
  std::vector<int16_t> work_in_;
  std::vector<int16_t> work_;
  zy_SKP_Silk_resampler_state_struct state_;
  std::unique_ptr<SilkResamplerWrapper> left_;
  std::unique_ptr<SilkResamplerWrapper> right_;
  util::ChannelsRelation relation_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_WRAPPER_H_
