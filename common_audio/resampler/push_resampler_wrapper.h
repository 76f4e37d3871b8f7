// PushResamplerWrapper: the push (windowed-sinc) kind of
// AudioResampleInterface, on mav_webrtc::PushResampler<short>. Every
// block's output length keeps the running total at total_in x out / in
// (rounded down); stereo to mono folds first (minding channels in
// anti-phase), mono to stereo duplicates last, more than two channels are
// averaged into the output's channel count first. A block the resampler
// refuses (a rate outside 8000..192000 Hz, a block too short for its
// kernel) gives zeroes of that length.
//
// Owned by one caller and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_WRAPPER_H_
#define COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_WRAPPER_H_

#include <stdint.h>

#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "common_audio/resampler/push_resampler.h"

namespace mavel {
namespace audio {

class PushResamplerWrapper : public AudioResampleInterface {
 public:
  PushResamplerWrapper();
  PushResamplerWrapper(const PushResamplerWrapper&) = delete;
  PushResamplerWrapper& operator=(const PushResamplerWrapper&) = delete;
  ~PushResamplerWrapper() override;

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

  int in_rate_ = 0;
  int in_channels_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
  int64_t total_in_ = 0;
  int64_t total_out_ = 0;
  util::ChannelsRelation relation_;
  AudioFrame work_;
  AudioFrame result_;
  mav_webrtc::PushResampler<int16_t> resampler_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_PUSH_RESAMPLER_WRAPPER_H_
