// LocalAudioStreamInterface: the send path of local audio as the room sees
// it (voice, music and loopback publishing, mute, volumes, the sent
// frames' level and callbacks), and Observer, a receiver of the sent
// frames. Made by the engine, owned by the room's local audio manager.
// Control calls come from the room's queue; the frames arrive on the audio
// threads.
#ifndef AUDIO_LOCAL_AUDIO_STREAM_INTERFACE_H_
#define AUDIO_LOCAL_AUDIO_STREAM_INTERFACE_H_

#include <memory>
#include <span>

#include "audio/audio_quality_params.h"
#include "audio/audio_track.h"
#include "audio/device/ios/system_loopback_observer.h"
#include "base/memory/scoped_refptr.h"
#include "common_audio/data_callback/audio_data_callbacks.h"
#include "common_audio/data_callback/pcm_format.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

// Its loopback face takes the system loopback audio (the loopback
// recorder's thread).
class LocalAudioStreamInterface : public SystemLoopbackObserver {
 public:
  class Observer {
   public:
    // Takes ownership of one sent 20 ms frame (audio thread).
    virtual void OnLocalAudioFrame(std::unique_ptr<AudioFrame> frame) = 0;

   protected:
    virtual ~Observer() = default;
  };

  ~LocalAudioStreamInterface() override = default;

  virtual void PublishBgm(const AudioQualityParams& params) = 0;
  virtual void UnpublishBgm() = 0;
  virtual void PublishSystemLoopback(const AudioQualityParams& params) = 0;
  virtual void UnPublishSystemLoopback() = 0;
  virtual void PublishVoice(AudioCaptureType capture_type,
                            const AudioQualityParams& params) = 0;
  // The capture type that was stopped (0 when none).
  virtual AudioCaptureType UnpublishVoice() = 0;
  virtual void Mute(bool mute) = 0;
  // A track mixed into every sent frame (kept once, in the order added).
  virtual void AddExternalTrack(const scoped_refptr<AudioTrack>& track) = 0;
  virtual void RemoveExternalTrack(const scoped_refptr<AudioTrack>& track) = 0;
  virtual void AddObserver(Observer* observer) = 0;
  virtual void RemoveObserver(Observer* observer) = 0;
  virtual void SetCaptureVolume(int volume) = 0;
  virtual void SetSystemLoopbackVolume(int volume) = 0;
  // 0..100, the peak of the frames sent since the previous call.
  virtual int GetVolumeLevel() = 0;
  virtual int32_t GetVadValue() = 0;
  virtual void EnableAudioSpectrumCalculate(bool enable) = 0;
  virtual std::span<const float> GetAudioSpectrumData() = 0;
  virtual void SetLocalProcessedDataCallback(
      LocalAudioStreamDataCallback* callback) = 0;
  virtual bool SetLocalProcessedDataCallbackFormat(
      const DataCallbackFormat& format) = 0;
  virtual void SetAudioQualityParams(const AudioQualityParams& params) = 0;
  virtual void SendCustomAudioData(std::unique_ptr<AudioFrame> frame) = 0;
  virtual void DisableCustomDataPreprocessing(bool disable) = 0;
  // Clamped to 0..400 ms.
  virtual void SetBgmPublishDelay(int delay_ms) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_LOCAL_AUDIO_STREAM_INTERFACE_H_
