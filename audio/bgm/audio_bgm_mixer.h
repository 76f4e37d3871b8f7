// AudioBgmMixer: joins the playing music players into the two outputs of
// the music manager. The engine pulls it as one track for the speaker (the
// playout mix); the same pull hands the publish mix, which travels with
// the local voice, to the client. Music is therefore published only while
// the engine pulls the mixer.
//
// One per manager, shared with the engine's track list. Pulls run on the
// playout thread, one at a time, and alone touch the work frames, the
// volume controllers, the frame list and the resampler. The track list is
// changed from the manager's caller threads under `lock_`, which is never
// held while players are asked for frames.
#ifndef AUDIO_BGM_AUDIO_BGM_MIXER_H_
#define AUDIO_BGM_AUDIO_BGM_MIXER_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_track.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioBgmMixer : public AudioTrack {
 public:
  // One player's share of a pull. `frame` is the player's own work frame:
  // valid until the player's next pull, and the mixer may change it in
  // place (volume), so no frame is copied or allocated per pull.
  struct BgmFrameInfo {
    AudioFrame* frame = nullptr;
    int playout_volume = VolumeController::kUnityVolume;
    int publish_volume = VolumeController::kUnityVolume;
    bool publish = false;
    bool has_data = false;
  };

  // A source of music: a player.
  class BgmTrack : public mav_base::RefCountedThreadSafe<BgmTrack> {
   public:
    // `frame_ms` of music at `sample_rate`, stereo 16-bit; `has_data` false
    // when the player has nothing to give.
    virtual BgmFrameInfo GetPlayoutFrame(int sample_rate, int frame_ms) = 0;

   protected:
    friend class mav_base::RefCountedThreadSafe<BgmTrack>;
    virtual ~BgmTrack() = default;
  };

  // Receives the publish mix, on the playout thread.
  class Client {
   public:
    virtual void OnBgmPublishFrame(const AudioFrame* frame) = 0;

   protected:
    virtual ~Client() = default;
  };

  // `client` (may be null) is not owned and outlives the mixer's pulls.
  explicit AudioBgmMixer(Client* client);
  AudioBgmMixer(const AudioBgmMixer&) = delete;
  AudioBgmMixer& operator=(const AudioBgmMixer&) = delete;

  // AudioTrack: kNormal with the playout mix in `out` (stereo at
  // `sample_rate`) when a player gave music; kError and nothing written
  // otherwise.
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int frame_ms,
                                       AudioFrame* out) override;
  std::string Id() const override;
  void Mute(bool mute) override;
  int GetAudioTrackType() const override;

  // Lists `track` unless it is listed; the number of tracks listed.
  size_t AddBgmTrack(const scoped_refptr<BgmTrack>& track);
  // The number of tracks left (0: the engine may stop pulling).
  size_t RemoveBgmTrack(const scoped_refptr<BgmTrack>& track);
  void ClearTracks();

 private:
  ~AudioBgmMixer() override;

  void DoMix(bool same_mix);
  // dst += src when both are distinct frames of the same format and size.
  static void MixFrame(const AudioFrame* src, AudioFrame* dst);
  static void PrepareSilence(AudioFrame* frame, size_t bytes);
  void ResampleFrame(int sample_rate, const AudioFrame& mix, AudioFrame* out);

  Client* const client_;
  VolumeController playout_volume_;
  VolumeController publish_volume_;
  AudioFrame publish_copy_;
  AudioFrame publish_mix_;
  AudioFrame playout_mix_;
  std::unique_ptr<AudioResampleInterface> resampler_;

  mav_base::Lock lock_;
  std::vector<scoped_refptr<BgmTrack>> tracks_;  // Guarded by `lock_`.

  // Pull-only scratch, kept between pulls so that a pull allocates nothing.
  std::vector<scoped_refptr<BgmTrack>> pull_tracks_;
  std::vector<BgmFrameInfo> frames_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_MIXER_H_
