// AudioCustomTrack: the room's mixing of external audio that the app
// supplies. It keeps up to two common tracks: one added to the local
// stream (sent to the room), one added to the engine's playout (heard
// locally), each with its own volume; the sent one may be delayed by up
// to 300 ms through a frame ring.
//
// Owned by the pipeline: enabling, volumes and clean-up come from its
// queue, frames from the app's thread. One lock guards everything and is
// held while the tracks, the local audio manager and the engine are
// called (none of them calls back).
#ifndef SDK_VEXA_MEDIA_AUDIO_CUSTOM_TRACK_H_
#define SDK_VEXA_MEDIA_AUDIO_CUSTOM_TRACK_H_

#include <memory>

#include "audio/audio_engine.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/audio_frame_ring_buffer.h"
#include "mavel_base/core/audio_frame.h"
#include "sdk/vexa/media/audio_common_track.h"

namespace mavel {
namespace vexa {

class LocalAudioManager;

class AudioCustomTrack {
 public:
  static constexpr size_t kTrackBytes = 102400;
  static constexpr int kMaxDelayMs = 300;
  static constexpr int kBlockMs = 20;

  // Neither is owned; both outlive the track.
  AudioCustomTrack(LocalAudioManager* local_audio_manager,
                   audio::AudioEngine* engine);
  AudioCustomTrack(const AudioCustomTrack&) = delete;
  AudioCustomTrack& operator=(const AudioCustomTrack&) = delete;
  ~AudioCustomTrack();

  void EnableMixExternalAudioFrame(bool publish, bool playout);
  // The buffered ms of the emptier enabled track; -1 with neither.
  int MixExternalAudioFrame(const audio::AudioFrame& frame);
  void SetMixExternalAudioVolume(int publish_volume, int playout_volume);
  // 0..300 ms, only while publishing is off; used from the next enabling.
  void SetMixExternalAudioPublishDelay(int delay_ms);
  // Drops both tracks and the delay; the volumes stay.
  void Clean();

  // For tests.
  scoped_refptr<AudioCommonTrack> publish_track();
  scoped_refptr<AudioCommonTrack> playout_track();

 private:
  LocalAudioManager* const local_audio_manager_;
  audio::AudioEngine* const engine_;

  mav_base::Lock lock_;
  int publish_volume_ = 100;
  int playout_volume_ = 100;
  scoped_refptr<AudioCommonTrack> publish_track_;
  scoped_refptr<AudioCommonTrack> playout_track_;
  int publish_delay_ms_ = 0;
  std::unique_ptr<audio::AudioFrameRingBuffer> delay_buffer_;
  audio::AudioFrame block_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_AUDIO_CUSTOM_TRACK_H_
