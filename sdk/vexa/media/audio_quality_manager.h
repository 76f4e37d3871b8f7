// AudioQualityManager: decides the local audio's capture and encode
// parameters (sample rate, channels, bitrate, encoder modes, the system
// volume type and the quality preset). Several sources set them: the app's
// scene, its quality level, 3D spatial audio, the device manager's volume
// type, the bitrate table, custom parameters and the server configuration.
// Each field remembers the priority of the source that last set it, so a
// weaker source never overrides a stronger one; equal priority may.
//
// Owned by the room pipeline and used on its queue only (no lock). The one
// client (the local audio manager) is told synchronously, on the caller's
// thread, in the order bitrate, volume type, metadata.
#ifndef SDK_VEXA_MEDIA_AUDIO_QUALITY_MANAGER_H_
#define SDK_VEXA_MEDIA_AUDIO_QUALITY_MANAGER_H_

#include <stdint.h>

#include <string>

#include "audio/audio_quality_params.h"
#include "common_audio/base/audio_value_texts.h"

namespace mavel {
namespace audio {

class AudioQualityManager {
 public:
  class Client {
   public:
    virtual void OnSystemVolumeTypeChanged(
        AudioDeviceSystemVolumeType type) = 0;
    virtual void OnEncodeBitrateChanged(int bitrate) = 0;
    virtual void OnAudioMetadataChanged(int sample_rate, int channels) = 0;

   protected:
    virtual ~Client() = default;
  };

  // A higher number wins.
  enum AudioQualityPriority : int32_t {
    kPriorityInitial = 0,
    kPriorityScene = 1,
    kPriorityQuality = 2,
    kPrioritySpatial = 3,
    kPriorityDevice = 4,
    kPriorityBitrateTable = 5,
    kPriorityCustom = 6,
    kPriorityCloud = 7,
  };

  struct PriorityValue {
    int32_t value = 0;
    int32_t priority = kPriorityInitial;
  };

  struct AudioQualityPriorityParams {
    PriorityValue quality{kAudioQualityDefault};
    PriorityValue sample_rate{48000};
    PriorityValue channels{1};
    PriorityValue bitrate{51200};
    PriorityValue encode_mode{0};
    PriorityValue bitrate_mode{0};
    PriorityValue system_volume_type{kSystemVolumeTypeAuto};
  };

  // A parameter set in which no field is given (0, and -1 for the volume
  // type): the start for custom and server settings.
  static AudioQualityParams NotGiven();
  // "sample_rate=… channels=… bitrate=… encode_mode=… bitrate_mode=…
  // volume_type=… quality=…" for logs and tools.
  static std::string ToDebugString(const AudioQualityParams& params);

  AudioQualityManager();
  AudioQualityManager(const AudioQualityManager&) = delete;
  AudioQualityManager& operator=(const AudioQualityManager&) = delete;
  ~AudioQualityManager();

  // Not owned; null stops the notifications.
  void SetClient(Client* client);
  void SetParamsByScene(AppScene scene);
  // kAudioQualityUnknown is ignored.
  void SetParamsByQuality(AudioQuality quality);
  void Notify3DSpatialEnabled(bool enabled);
  void SetSystemVolumeType(AudioDeviceSystemVolumeType type);
  void SetParamsByCustom(const AudioQualityParams& params);
  void SetParamsByCloud(const AudioQualityParams& params);
  AudioQualityParams GetQualityParams() const;
  // The server configuration's volume index as a volume type (-1 for an
  // unknown index).
  static AudioDeviceSystemVolumeType GetSystemVolumeType(int index);
  // Back to the initial values and priorities.
  void Reset();

  // The bitrate for a send format.
  static int32_t GenEncodeBitRateInternal(int32_t sample_rate,
                                          int32_t channels);

  const AudioQualityPriorityParams& priority_params() const { return params_; }

 private:
  void SetAudioQualityInternal(AudioQuality quality, int32_t priority);
  void SetAudioQualityInternal(const AudioQualityParams& params,
                               int32_t priority);
  void SetSystemVolumeTypeInternal(int32_t type, int32_t priority);

  Client* client_ = nullptr;
  AudioQualityPriorityParams params_;
};

}  // namespace audio
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_AUDIO_QUALITY_MANAGER_H_
