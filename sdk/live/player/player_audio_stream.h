// PlayerAudioStream: the audio half of a live player, one track of the
// audio engine's mixer. While a network is attached the mixer pulls it on
// the playout thread; each pull takes decoded PCM from the network's audio
// buffer, applies the player's volume, measures its energy (volume reports,
// the first-frame event, statistics) and hands it to the custom-processing
// callback and the mix-frame listeners (the recorder). A muted stream still
// pulls, so the buffer keeps draining, but is not mixed.
//
// Owned by the live player core (and by the engine while attached). Attach,
// detach and the settings come on the player's sequence, where the volume
// timer runs too. The stream lock covers the network and the making of a
// pull's frame; the app's custom-processing hook, the listeners and the
// first-frame report are called after it is released. The listener lock
// covers only the listener set; the flags and counters are atomics. The
// pull allocates nothing in the steady state.
#ifndef SDK_LIVE_PLAYER_PLAYER_AUDIO_STREAM_H_
#define SDK_LIVE_PLAYER_PLAYER_AUDIO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_track.h"
#include "audio/data_callback/remote_audio_stream_callback_holder.h"
#include "audio/data_callback/remote_audio_stream_data_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"
#include "common_audio/base/energy_calculator.h"
#include "common_audio/base/volume_controller.h"
#include "mavel_base/core/audio_packet.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_frame_callbacks.h"
#include "sdk/live/common/net/player_network.h"
#include "sdk/live/player/player_stats.h"

namespace mavel {
namespace audio {
class AudioEngine;
}
namespace live {

class LivePlayerClientWrapper;

class PlayerAudioStream : public audio::AudioTrack,
                          public audio::RemoteAudioStreamDataCallback,
                          public Loggable {
 public:
  // `engine` null: the process's audio engine; `clock` null: the monotonic
  // clock of the volume timer. Neither is owned.
  PlayerAudioStream(std::weak_ptr<LivePlayerClientWrapper> client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner,
                    audio::AudioEngine* engine = nullptr,
                    const mav_base::TickClock* clock = nullptr);

  // Loggable:
  void SetStreamId(const std::string& id) override;

  void AttachNetwork(scoped_refptr<PlayerNetwork> network);
  void DetachNetwork();
  void SetVolume(unsigned volume);
  void EnableVolumeEvaluation(int interval_ms);
  void EnableCustomProcess(bool enable);
  void AddMixAudioFrameCallback(std::shared_ptr<MixAudioFrameCallback> cb);
  void RemoveMixAudioFrameFrameCallback(
      std::shared_ptr<MixAudioFrameCallback> cb);
  PlayerAudioStreamStats GetStats();
  bool attached() const { return attached_; }

  // audio::AudioTrack (playout thread for the pull):
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int frame_length_ms,
                                       audio::AudioFrame* frame) override;
  std::string Id() const override;
  void Mute(bool mute) override;
  int GetAudioTrackType() const override;

  // audio::RemoteAudioStreamDataCallback (playout thread):
  void OnRemoteAudioStreamData(audio::AudioFrame* frame,
                               const std::string& id) override;

 protected:
  ~PlayerAudioStream() override;

 private:
  using Listeners =
      std::set<std::weak_ptr<MixAudioFrameCallback>,
               std::owner_less<std::weak_ptr<MixAudioFrameCallback>>>;

  audio::AudioEngine* Engine() const;
  void RestartVolumeTimer();
  void OnVolumeTimer();
  // Under `lock_`: a pull that found nothing. True when its warning is
  // due (at most one each two seconds).
  bool NoteInvalidFrameLocked();

  const std::weak_ptr<LivePlayerClientWrapper> client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  audio::AudioEngine* const engine_;
  std::string track_id_;

  mav_base::Lock lock_;
  scoped_refptr<PlayerNetwork> network_;  // Under lock_.
  audio::AudioPacket packet_;             // Under lock_; reused by pulls.
  // The playout thread's: the listeners of one pull, called outside both
  // locks; its capacity only grows after a listener was added.
  std::vector<std::weak_ptr<MixAudioFrameCallback>> pull_listeners_;
  int32_t invalid_frame_count_ = 0;  // Under lock_.
  int64_t last_invalid_log_ms_ = 0;  // Under lock_.

  mav_base::Lock listeners_lock_;
  Listeners listeners_;  // Under listeners_lock_.

  std::atomic<bool> attached_{false};
  audio::VolumeController volume_;
  audio::EnergyCalculator energy_;
  mav_base::RepeatingTimer volume_timer_;
  std::atomic<int32_t> volume_interval_ms_{0};
  // Exists while attached; made and dropped on the player's sequence under
  // lock_. Shared so that a pull can call it after releasing lock_.
  std::shared_ptr<audio::RemoteAudioStreamCallbackHolder> holder_;
  std::atomic<bool> custom_process_{false};
  std::atomic<bool> muted_{false};
  std::atomic<int64_t> first_frame_ms_{0};
  std::atomic<int64_t> energy_sum_{0};
  std::atomic<int32_t> frame_count_{0};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_PLAYER_PLAYER_AUDIO_STREAM_H_
