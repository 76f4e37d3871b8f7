// LocalAudioManager: the room's local audio. It owns the local audio
// stream the engine makes; starts and stops microphone or custom capture
// on it; keeps the publish bits of voice (1), system audio loopback (2)
// and background music (4), asking the room engine for the audio upstream
// channel when the first is set and dropping it when the last goes; wraps
// every frame the stream sends as a packet for that channel (holding the
// newest 500 ms while no channel is attached); applies mute and the mute
// mode; carries the quality manager's encode parameters to the stream and
// the channel; and reports the first captured frame and howling to the
// pipeline's clients through the dispatcher.
//
// Owned by the pipeline and made on its queue (the owner runner), which
// runs every control call. Frames arrive on the delivering audio thread;
// `lock_` guards the channel, the mute state, the packet queue and the
// first-frame flag, and is never held while the channel is called.
#ifndef SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_
#define SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <span>

#include "audio/audio_engine.h"
#include "audio/audio_quality_params.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/local_audio_stream_interface.h"
#include "base/containers/circular_deque.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "common_audio/base/audio_value_texts.h"
#include "mavel_base/core/audio_packet.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/pipeline_client.h"
#include "vexa/channel/local_channel.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class LocalAudioManager
    : public audio::AudioQualityManager::Client,
      public audio::LocalAudioStreamInterface::Observer,
      public manager::AudioEffectManager::BgmStateObserver {
 public:
  // What feeds the upstream channel.
  enum PublishBit : uint32_t {
    kPublishVoice = 1,
    kPublishLoopback = 2,
    kPublishBgm = 4,
  };
  // Muted frames in this mode stop here and empty the queue.
  static constexpr int kMuteModeDropAtManager = 2;
  // Queued packets older than this (ms) before the newest give way.
  static constexpr uint32_t kQueueWindowMs = 500;
  static constexpr int32_t kHowlingWarning = 7002;

  // Every pointer is not owned and outlives the manager; `engine` is the
  // process's engine unless given. Without a room engine nothing asks for
  // the channel (the caller attaches one), without a quality manager the
  // manager keeps its own, without an effect manager the stream mixes from
  // a music manager of its own (nothing plays there), without a dispatcher
  // or client nothing is reported. `owner` is the current sequence unless
  // given.
  explicit LocalAudioManager(
      audio::AudioEngine* engine = nullptr,
      ::vexa::Engine* room_engine = nullptr,
      audio::AudioQualityManager* quality_manager = nullptr,
      std::shared_ptr<manager::AudioEffectManager> effect_manager = nullptr,
      scoped_refptr<PlatformDispatcher> dispatcher = nullptr,
      std::shared_ptr<PipelineClient> client = nullptr,
      scoped_refptr<mav_base::SequencedTaskRunner> owner = nullptr);
  LocalAudioManager(const LocalAudioManager&) = delete;
  LocalAudioManager& operator=(const LocalAudioManager&) = delete;
  ~LocalAudioManager() override;

  // Makes the local stream once.
  void InitIfNeeded();
  // Drops the stream and every publish bit (and so the channel); clears
  // muted. The started and custom flags stay for the stops that follow.
  void Uninit();
  // The stream, made when missing.
  audio::LocalAudioStreamInterface* GetStream();

  // Starts microphone capture and publishes voice unless a capture runs.
  void StartLocalAudio();
  // False while custom capture runs; true when local audio was not
  // started; otherwise whether the microphone capture stopped.
  bool StopLocalAudio();
  // False when refused (already in that state, or the other capture runs).
  bool SetCustomAudioCaptureEnabled(bool enable);
  // Any thread: straight to the engine.
  void SendCustomAudioData(const audio::AudioFrame& frame);
  void Mute(bool mute);
  void SetMuteMode(int mode);
  // The upstream channel (null detaches it).
  void SetNetworkChannel(scoped_refptr<::vexa::LocalChannel> channel);
  void SetCaptureVolume(int volume);
  void SetSystemAudioLoopbackVolume(unsigned volume);
  void StartSystemAudioLoopback();
  void StopSystemAudioLoopback();
  void SetBgmPublishDelay(int delay_ms);
  // A track mixed into every sent frame.
  void AddTrack(const scoped_refptr<audio::AudioTrack>& track);
  void RemoveTrack(const scoped_refptr<audio::AudioTrack>& track);
  void AddLocalAudioObserver(audio::LocalAudioStreamInterface::Observer* o);
  void RemoveLocalAudioObserver(audio::LocalAudioStreamInterface::Observer* o);
  int GetVolumeLevel();
  // 0 without a stream (none is made).
  int GetVadValue();
  void EnableAudioSpectrumCalculate(bool enable);
  std::span<const float> GetAudioSpectrumData();
  void SetLocalAudioStreamDataCallback(
      audio::LocalAudioStreamDataCallback* callback);
  bool SetLocalProcessedAudioFrameCallbackFormat(
      const audio::DataCallbackFormat& format);
  void SetAudioQualityByScene(audio::AppScene scene);
  void SetAudioQualityByQuality(audio::AudioQuality quality);
  void SetAudioQualityByCustom(const audio::AudioQualityParams& params);
  void SetSystemVolumeType(audio::AudioDeviceSystemVolumeType type);
  audio::AudioQualityParams GetQualityParams() const;

  // manager::AudioEffectManager::BgmStateObserver: background music started
  // (the first music) and stopped (the last); any thread, the work hops to
  // the owner runner.
  void OnFirstBgmStarted() override;
  void OnAllBgmStopped() override;

  // audio::AudioQualityManager::Client (the caller's thread):
  void OnSystemVolumeTypeChanged(
      audio::AudioDeviceSystemVolumeType type) override;
  void OnEncodeBitrateChanged(int bitrate) override;
  void OnAudioMetadataChanged(int sample_rate, int channels) override;

  // audio::LocalAudioStreamInterface::Observer (the delivering thread):
  void OnLocalAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override;

  // For tools and tests.
  bool started() const { return started_.load(); }
  bool custom_capture_enabled() const { return custom_capture_enabled_.load(); }
  uint32_t publish_bits() const { return publish_bits_; }
  bool has_stream() const { return stream_ != nullptr; }
  size_t queued_packets();
  // Packets handed to a channel, dropped by the window or mute mode 2, and
  // frames that arrived muted.
  uint64_t sent_frames() const { return sent_frames_.load(); }
  uint64_t dropped_frames() const { return dropped_frames_.load(); }
  uint64_t muted_frames() const { return muted_frames_.load(); }

 private:
  void CreateStreamIfNeeded();
  void DestroyStreamIfNeeded();
  void Publish(uint32_t bit);
  void Unpublish(uint32_t bits);
  void MuteNetworkChannel(bool mute, int mode);
  void SetAudioEncodeParamsToNetwork(const audio::AudioQualityParams& params);
  // Runs `task` on the owner runner: inline when already there.
  void RunOnOwner(mav_base::OnceClosure task);
  void DoBgmStart();
  void DoBgmStop();
  void DoAudioEncodeBitrate(int bitrate);
  void DoAudioMetadataChanged();
  void DoCaptureFirstAudioFrame();
  void DoHowlingEventNotify();
  scoped_refptr<::vexa::LocalChannel> channel();

  audio::AudioEngine* const engine_;
  ::vexa::Engine* const room_engine_;
  std::unique_ptr<audio::AudioQualityManager> own_quality_manager_;
  audio::AudioQualityManager* const quality_manager_;
  // Its music manager is the one the room's music plays on, so the stream
  // mixes the published share of that music.
  const std::shared_ptr<manager::AudioEffectManager> effect_manager_;
  const scoped_refptr<PlatformDispatcher> dispatcher_;
  const std::shared_ptr<PipelineClient> client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> owner_;

  // Only without an effect manager.
  std::unique_ptr<audio::AudioBgmManagerInterface> own_bgm_manager_;
  std::unique_ptr<audio::LocalAudioStreamInterface> stream_;

  mav_base::Lock lock_;
  scoped_refptr<::vexa::LocalChannel> channel_;  // guarded by lock_
  int mute_mode_ = 0;                            // guarded by lock_
  bool muted_ = false;                           // guarded by lock_
  mav_base::circular_deque<std::unique_ptr<audio::AudioPacket>>
      queue_;                          // guarded by lock_
  bool first_frame_reported_ = false;  // guarded by lock_

  // Written on the owner runner only; atomic because the first-frame check
  // runs on the delivering thread when the manager has no owner runner.
  std::atomic<bool> started_{false};
  std::atomic<bool> custom_capture_enabled_{false};
  uint32_t publish_bits_ = 0;  // owner runner only

  std::atomic<uint64_t> sent_frames_{0};
  std::atomic<uint64_t> dropped_frames_{0};
  std::atomic<uint64_t> muted_frames_{0};

  // Made on the owner runner; copies travel with posted tasks.
  mav_base::WeakPtr<LocalAudioManager> weak_this_;
  mav_base::WeakPtrFactory<LocalAudioManager> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_LOCAL_AUDIO_MANAGER_H_
