// AudioEngine: the process-wide audio engine. It captures through the
// device, runs each captured block through the capture chain to the local
// audio streams, mixes every played track into the playout and offers apps
// custom capture and rendering. One instance (GetInstance), never
// destroyed; its parts exist between the first Initialize and the matching
// last Terminate, and the operations that need them do nothing (with a
// warning) outside that window. Every operation may come from any thread.
#ifndef AUDIO_AUDIO_ENGINE_H_
#define AUDIO_AUDIO_ENGINE_H_

#include <stdint.h>

#include <memory>

#include "audio/audio_track.h"
#include "base/memory/scoped_refptr.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

class Audio3aProcessorManager;
class AudioBgmManagerInterface;
class AudioCallbackInterface;
class AudioDevice;
class AudioDspConfigManager;
class AudioEffectsInterface;
class AudioSpatialEffectorInterface;
class LocalAudioStreamInterface;

class AudioEngine {
 public:
  // Built on the first call.
  static AudioEngine* GetInstance();

  virtual ~AudioEngine() = default;

  // Counted: only the first Initialize starts the parts and only the
  // matching last Terminate stops them.
  virtual void Initialize() = 0;
  virtual void Terminate() = 0;
  // The parts below are null outside Initialize..Terminate.
  virtual AudioDevice* GetDevice() = 0;
  // The device as GetDevice gives it, but null at once while the parts are
  // being started or stopped: for code that runs inside the engine's own
  // playout pull (the mixer's lock held), which must not wait for them.
  virtual AudioDevice* TryGetDevice() { return GetDevice(); }
  virtual AudioCallbackInterface* GetAudioCallbackInterface() = 0;
  virtual AudioEffectsInterface* GetAudioEffectsInterface() = 0;
  virtual AudioSpatialEffectorInterface* GetAudioSpatialEffectorInterface() = 0;
  virtual AudioDspConfigManager* Get3aControlInterface() = 0;
  virtual Audio3aProcessorManager* Get3aProcessorManager() = 0;
  // Starts / stops playing a track.
  virtual void AddTrack(const scoped_refptr<AudioTrack>& track) = 0;
  virtual void RemoveTrack(const scoped_refptr<AudioTrack>& track) = 0;
  // A new music manager reporting to the engine; the caller owns it.
  virtual std::unique_ptr<AudioBgmManagerInterface> CreateBgmManager() = 0;
  // A new local audio stream on this engine and `bgm_manager` (may be
  // null; it outlives the stream); the caller owns it.
  virtual std::unique_ptr<LocalAudioStreamInterface> CreateLocalStream(
      AudioBgmManagerInterface* bgm_manager) = 0;
  virtual AudioStats GetStats() = 0;
  // One custom-captured frame, taken while custom capture runs.
  virtual void SendCustomAudioData(AudioFrame* frame) = 0;
  virtual void SetCustomAudioRenderingEnabled(uint64_t render_id,
                                              bool enabled) = 0;
  virtual void GetCustomAudioRenderingFrame(uint64_t render_id,
                                            AudioFrame* frame) = 0;
  virtual void SetChorusEnable(bool enabled) = 0;
  // 0..150, 100 leaves the playout untouched.
  virtual void SetPlayoutVolume(uint32_t volume) = 0;
  virtual uint32_t GetPlayoutVolume() = 0;
  virtual void SetServerConfig(const ServerAudioConfig& config) = 0;
  virtual void EnableHowlingDetect(bool enabled) = 0;
  virtual void EnableHowlingSuppression(bool enabled) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_ENGINE_H_
