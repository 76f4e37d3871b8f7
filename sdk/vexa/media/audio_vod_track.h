// AudioVodTrack: the audio of an on-demand media player as an engine
// track. The player writes decoded frames in bursts; the mixer pulls 20 ms
// at a time (other lengths are refused). After a seek or a resume the
// track stays silent until the refill threshold is buffered; while more
// than the threshold is buffered it plays faster (speed 1.1 on every other
// frame written) to catch up, through a time-stretcher that keeps the
// pitch. Every frame goes through the stretcher, at speed 1.0 too, so the
// samples it holds come out in order when the speed alternates.
//
// Shared by its facade and the engine. Every method takes the track's
// lock (a pull checks its length first), so the player's thread and the
// playout thread may run at once. Buffers and the stretcher are made once
// and reused; a frame of another rate or channel count starts them afresh.
#ifndef SDK_VEXA_MEDIA_AUDIO_VOD_TRACK_H_
#define SDK_VEXA_MEDIA_AUDIO_VOD_TRACK_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_track.h"
#include "audio/bgm/audio_pitch_shifter_effector_interface.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/ring_buffer.h"

namespace mavel {
namespace vexa {

class AudioVodTrack : public audio::AudioTrack {
 public:
  using SpeedChangerFactory = std::function<
      std::unique_ptr<audio::AudioPitchShifterEffectorInterface>()>;

  // The speed above a full buffer, and the one pull length played.
  static constexpr float kCatchUpSpeed = 1.1f;
  static constexpr int kFrameMs = 20;

  // `make_speed_changer` (the time-stretcher unless given) is called at
  // construction and on every format change.
  AudioVodTrack(int refill_threshold_ms,
                size_t capacity_bytes,
                SpeedChangerFactory make_speed_changer = nullptr);
  AudioVodTrack(const AudioVodTrack&) = delete;
  AudioVodTrack& operator=(const AudioVodTrack&) = delete;

  // Bytes put in the play buffer (what the stretcher handed back).
  int WriteData(const audio::AudioFrame& frame);
  // AudioTrack:
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int ms,
                                       audio::AudioFrame* frame) override;
  std::string Id() const override;
  void Mute(bool mute) override;
  int GetAudioTrackType() const override;

  void SetVolume(int volume);
  void Pause();
  // Plays again once the refill threshold is buffered.
  void Resume();
  // Drops what is buffered and starts the stretcher afresh.
  void Clean();
  // Clean, then waits for the refill as Resume does.
  void Seek();

  // For tools and tests.
  float speed();
  int buffered_ms();
  uint64_t speed_changes();

 protected:
  ~AudioVodTrack() override;

 private:
  void ResetSpeedChanger();    // lock_ held
  int BufferedMs() const;      // lock_ held
  void SetSpeed(float speed);  // lock_ held

  const int refill_threshold_ms_;
  std::atomic<uint32_t> refused_pulls_{0};
  const SpeedChangerFactory make_speed_changer_;

  mav_base::Lock lock_;
  bool muted_ = false;
  bool paused_ = false;
  bool waiting_for_refill_ = false;
  int sample_rate_ = 0;
  int channels_ = 0;
  float speed_ = 1.0f;
  uint64_t speed_changes_ = 0;
  RingBuffer buffer_;
  RingBuffer changer_output_;
  audio::AudioFrame scratch_;
  audio::AudioFrame processed_;
  std::unique_ptr<audio::AudioResampleInterface> resampler_;
  audio::VolumeController volume_;
  std::unique_ptr<audio::AudioPitchShifterEffectorInterface> speed_changer_;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_AUDIO_VOD_TRACK_H_
