// AudioResampleFfmpeg: the kind-0 AudioResampleInterface, on FFmpeg's
// libswresample (the one place this library calls it). Stereo to mono
// folds first (minding channels in anti-phase); libswresample does the
// rest of the rate and channel conversion. A block whose converted
// duration differs from the input's (libswresample still filling its
// delay) comes out as silence of the input's duration.
//
// Owned by one caller and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_FFMPEG_H_
#define COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_FFMPEG_H_

#include <stdint.h>

#include <memory>

#include "common_audio/base/audio_util.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "ffmpeg_log/ffmpeg_log.h"

struct SwrContext;

namespace mavel {
namespace audio {

class AudioResampleFfmpeg : public AudioResampleInterface {
 public:
  AudioResampleFfmpeg();
  AudioResampleFfmpeg(const AudioResampleFfmpeg&) = delete;
  AudioResampleFfmpeg& operator=(const AudioResampleFfmpeg&) = delete;
  ~AudioResampleFfmpeg() override;

  // Rebuilds the context on a change; true when it is ready.
  bool Config(int in_sample_rate,
              int in_channels,
              int out_sample_rate,
              int out_channels) override;
  void Resample(const AudioFrame* in, AudioFrame* out) override;

  // The channel mask of `channels` channels, 0 for none.
  static uint64_t ChannelMask(int channels);

 private:
  bool Setup();

  // First: FFmpeg's messages reach the engine's log until the context is
  // gone.
  mavel::ScopedFfmpegLog ffmpeg_log_;
  AudioFrame scratch_;
  util::ChannelsRelation relation_;
  std::shared_ptr<SwrContext> context_;
  int in_rate_ = 0;
  int in_channels_ = 0;
  int out_rate_ = 0;
  int out_channels_ = 0;
  bool ready_ = false;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_AUDIO_RESAMPLE_FFMPEG_H_
