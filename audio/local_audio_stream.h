// LocalAudioStream: the send path of local audio. It takes the voice (the
// capture chain's blocks, or custom frames that skip the chain), the
// published share of background music and the system loopback audio,
// brings them to the send format, mixes them into one 20 ms frame, applies
// the capture volume, the mute and silence rules and the app's
// local-processed callback, and hands the frame to its observers (the
// room's local audio manager first).
//
// Made by the engine, owned by the local audio manager. Voice frames come
// on the capture thread (or the custom-capture caller), music blocks on the
// playout thread, loopback blocks on the loopback recorder's thread,
// control calls on the room's queue. The send step runs under its own lock,
// one frame at a time whichever thread drives it; inside it takes the locks
// of the rings, the quality, the track list and the observer list one at a
// time. Observers are called under the observer lock and
// must not add or remove observers from there.
#ifndef AUDIO_LOCAL_AUDIO_STREAM_H_
#define AUDIO_LOCAL_AUDIO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "audio/audio_preprocessor.h"
#include "audio/bgm/audio_bgm_manager_interface.h"
#include "audio/local_audio_stream_interface.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/audio_frame_ring_buffer.h"
#include "common_audio/base/audio_spectrum_calculator.h"
#include "common_audio/base/energy_calculator.h"
#include "common_audio/base/resampled_ring_buffer.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/data_callback/local_audio_stream_callback_holder.h"
#include "common_audio/resampler/audio_resample_interface.h"

namespace mavel {
namespace audio {

class LocalAudioStream : public LocalAudioStreamInterface,
                         public AudioBgmManagerInterface::PublishObserver {
 public:
  // What the stream asks of the audio engine (the engine implements it).
  class Engine {
   public:
    // Each stream keeps the engine from resetting while it exists.
    virtual void ForbidReset() = 0;
    virtual void Reset() = 0;
    // Starts `capture_type` feeding `observer`; false when another capture
    // runs.
    virtual bool AddPreprocessorObserver(
        const scoped_refptr<AudioPreprocessor::Observer>& observer,
        AudioCaptureType capture_type,
        const AudioQualityParams& params) = 0;
    // The capture type stopped, 0 when observers remain or none ran.
    virtual AudioCaptureType RemovePreprocessorObserver(
        const scoped_refptr<AudioPreprocessor::Observer>& observer) = 0;
    virtual void SetAudioQualityParams(const AudioQualityParams& params) = 0;
    // One custom-captured frame into the capture chain.
    virtual void SendCustomAudioData(AudioFrame* frame) = 0;

   protected:
    virtual ~Engine() = default;
  };

  static constexpr int kMaxBgmPublishDelayMs = 400;

  // `engine` (not owned) outlives the stream; `bgm_manager` (not owned, may
  // be null) too.
  LocalAudioStream(Engine* engine, AudioBgmManagerInterface* bgm_manager);
  LocalAudioStream(const LocalAudioStream&) = delete;
  LocalAudioStream& operator=(const LocalAudioStream&) = delete;
  ~LocalAudioStream() override;

  // LocalAudioStreamInterface:
  void OnLoopbackDataAvailable(AudioFrame* frame) override;
  void PublishBgm(const AudioQualityParams& params) override;
  void UnpublishBgm() override;
  void PublishSystemLoopback(const AudioQualityParams& params) override;
  void UnPublishSystemLoopback() override;
  void PublishVoice(AudioCaptureType capture_type,
                    const AudioQualityParams& params) override;
  AudioCaptureType UnpublishVoice() override;
  void Mute(bool mute) override;
  void AddExternalTrack(const scoped_refptr<AudioTrack>& track) override;
  void RemoveExternalTrack(const scoped_refptr<AudioTrack>& track) override;
  void AddObserver(Observer* observer) override;
  void RemoveObserver(Observer* observer) override;
  void SetCaptureVolume(int volume) override;
  void SetSystemLoopbackVolume(int volume) override;
  int GetVolumeLevel() override;
  int32_t GetVadValue() override;
  void EnableAudioSpectrumCalculate(bool enable) override;
  std::span<const float> GetAudioSpectrumData() override;
  void SetLocalProcessedDataCallback(
      LocalAudioStreamDataCallback* callback) override;
  bool SetLocalProcessedDataCallbackFormat(
      const DataCallbackFormat& format) override;
  void SetAudioQualityParams(const AudioQualityParams& params) override;
  void SendCustomAudioData(std::unique_ptr<AudioFrame> frame) override;
  void DisableCustomDataPreprocessing(bool disable) override;
  void SetBgmPublishDelay(int delay_ms) override;

  // AudioBgmManagerInterface::PublishObserver:
  void OnBgmPublishFrame(const AudioFrame* frame) override;

  int bgm_publish_delay_ms() const { return bgm_publish_delay_ms_.load(); }
  AudioQualityParams quality_params() const;

 private:
  class CaptureSource;

  // A voice frame: marks voice flowing and runs the send step.
  void SendFrame(std::unique_ptr<AudioFrame> frame);
  // `count` silent frames carrying music or loopback, unless voice started
  // meanwhile (it mixes the rings itself then).
  void SendWithoutVoice(int count);
  // Called with send_lock_ held.
  void ProcessSendFrame(std::unique_ptr<AudioFrame> frame);
  std::unique_ptr<AudioFrame> MakeSilentFrame() const;
  void Stop();

  Engine* const engine_;
  AudioBgmManagerInterface* const bgm_manager_;

  mutable mav_base::Lock quality_lock_;
  AudioQualityParams quality_;  // guarded by quality_lock_

  // One send step at a time: voice, and music or loopback while they drive
  // the stream alone, come on different threads, and the microphone can
  // start while music is sending. Taken before any lock below.
  mav_base::Lock send_lock_;
  // The send step's own state, guarded by send_lock_.
  std::unique_ptr<AudioResampleInterface> resampler_;
  AudioFrame resampled_;
  AudioFrame mix_scratch_;
  VolumeController capture_volume_;
  EnergyCalculator energy_;
  AudioSpectrumCalculator spectrum_;
  LocalAudioStreamCallbackHolder callback_holder_;
  int previous_volume_ = VolumeController::kUnityVolume;
  bool previous_mixed_ = false;

  mav_base::Lock loopback_lock_;
  ResampledRingBuffer loopback_ring_;  // guarded by loopback_lock_
  VolumeController loopback_volume_;

  mav_base::Lock bgm_lock_;
  ResampledRingBuffer bgm_ring_;  // guarded by bgm_lock_

  mav_base::Lock source_lock_;
  scoped_refptr<CaptureSource> capture_source_;  // guarded by source_lock_

  mav_base::Lock track_lock_;
  std::vector<scoped_refptr<AudioTrack>> tracks_;  // guarded by track_lock_
  // Send step (send_lock_): the copy of the list and the frame a track
  // fills.
  std::vector<scoped_refptr<AudioTrack>> tracks_copy_;
  AudioFrame track_scratch_;

  mav_base::Lock observer_lock_;
  std::vector<Observer*> observers_;  // guarded by observer_lock_

  mav_base::Lock custom_lock_;
  AudioFrameRingBuffer custom_ring_;  // guarded by custom_lock_

  std::atomic<bool> muted_{false};
  std::atomic<bool> voice_flowing_{false};
  std::atomic<bool> non_silent_seen_{false};
  std::atomic<bool> bgm_published_{false};
  std::atomic<bool> loopback_published_{false};
  std::atomic<bool> custom_preprocessing_disabled_{false};
  std::atomic<int32_t> vad_{0};
  std::atomic<int> bgm_publish_delay_ms_{0};
  // The result of the last stop (control thread).
  AudioCaptureType last_stopped_ = kAudioCaptureTypeNone;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_LOCAL_AUDIO_STREAM_H_
