// LocalAudioManager: the room's local audio. It owns the local audio
// stream the engine makes, starts and stops microphone capture and
// publishing on it, and hands every sent 20 ms frame to the room's local
// audio channel as a PCM packet, which the channel's default Opus encoder
// encodes.
//
// Made and used on the room's queue; frames arrive on the capture thread.
// The channel is guarded by a lock that is never held while the channel
// sends.
#ifndef SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_
#define SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "audio/audio_engine.h"
#include "audio/audio_quality_params.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/local_audio_stream_interface.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "vexa/channel/local_channel.h"

namespace mavel {
namespace vexa {

class LocalAudioManager : public audio::LocalAudioStreamInterface::Observer {
 public:
  // `engine` (not owned; the process's engine unless given) outlives the
  // manager.
  explicit LocalAudioManager(audio::AudioEngine* engine = nullptr);
  LocalAudioManager(const LocalAudioManager&) = delete;
  LocalAudioManager& operator=(const LocalAudioManager&) = delete;
  ~LocalAudioManager() override;

  // Makes the local stream (and its music manager) once.
  void InitIfNeeded();
  // Stops local audio and drops the stream.
  void Uninit();
  // Starts microphone capture and publishing unless it runs already.
  void StartLocalAudio();
  // True when local audio was not started; otherwise stops it and answers
  // whether the stopped capture was the microphone.
  bool StopLocalAudio();
  // Mutes the local stream and the local channel.
  void Mute(bool mute);
  // The channel the frames go to (null drops them).
  void SetNetworkChannel(scoped_refptr<::vexa::LocalChannel> channel);
  void SetCaptureVolume(int volume);
  int GetVolumeLevel();

  audio::LocalAudioStreamInterface* stream() { return stream_.get(); }
  bool started() const { return started_; }
  // Frames handed to a channel so far.
  uint64_t sent_frames() const { return sent_frames_.load(); }
  // Frames sent muted so far.
  uint64_t muted_frames() const { return muted_frames_.load(); }

 private:
  // audio::LocalAudioStreamInterface::Observer (capture thread):
  void OnLocalAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override;

  audio::AudioEngine* const engine_;
  std::unique_ptr<audio::AudioBgmManagerInterface> bgm_manager_;
  std::unique_ptr<audio::LocalAudioStreamInterface> stream_;
  audio::AudioQualityParams quality_;
  bool started_ = false;

  mav_base::Lock channel_lock_;
  scoped_refptr<::vexa::LocalChannel> channel_;  // guarded by channel_lock_

  std::atomic<uint64_t> sent_frames_{0};
  std::atomic<uint64_t> muted_frames_{0};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_
