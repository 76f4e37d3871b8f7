// AudioMixerImpl: the mixer of the audio engine, which creates one at
// initialisation and owns it. AddSource and RemoveSource come from the
// engine's callers, Mix from the device's audio thread (or the app's thread
// for custom rendering); all three hold `lock_` for their whole work, so the
// sources are pulled under it. Mix allocates nothing once the sources'
// frames and the output have grown to the block size.
#ifndef COMMON_AUDIO_MIXER_AUDIO_MIXER_IMPL_H_
#define COMMON_AUDIO_MIXER_AUDIO_MIXER_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "base/synchronization/lock.h"
#include "common_audio/mixer/audio_mixer.h"
#include "common_audio/mixer/frame_combiner.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioMixerImpl : public AudioMixer {
 public:
  // One added source with the frame it always writes into.
  struct SourceStatus {
    explicit SourceStatus(Source* source) : source(source) {}

    Source* const source;
    AudioFrame audio_frame;
  };

  // One pulled source of the block being mixed.
  struct SourceFrame {
    SourceStatus* status = nullptr;
    AudioFrame* frame = nullptr;
    bool muted = true;
    // The frame's largest absolute sample, 0..32767.
    uint32_t energy = 0;
  };

  // Scratch reused by every Mix: sized to the number of sources when one is
  // added, never shrunk on removal.
  struct HelperContainers {
    void Resize(size_t size);

    std::vector<SourceFrame> source_frames;
    std::vector<AudioFrame*> frames_to_combine;
  };

  AudioMixerImpl();
  AudioMixerImpl(const AudioMixerImpl&) = delete;
  AudioMixerImpl& operator=(const AudioMixerImpl&) = delete;
  ~AudioMixerImpl() override;

  // AudioMixer:
  bool AddSource(Source* source) override;
  bool RemoveSource(Source* source) override;
  bool Mix(uint32_t number_of_channels,
           int sample_rate_hz,
           int duration_ms,
           AudioFrame* out) override;

 private:
  // Pulls every source into `helper_containers_`; returns how many answered
  // with a frame (muted or not), loudest and unmuted first.
  size_t GetAudioFromSources(uint32_t channels,
                             int sample_rate_hz,
                             int duration_ms);

  mav_base::Lock lock_;
  // In the order the sources were added.
  std::vector<std::unique_ptr<SourceStatus>> sources_;
  const std::unique_ptr<HelperContainers> helper_containers_;
  FrameCombiner combiner_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_MIXER_AUDIO_MIXER_IMPL_H_
