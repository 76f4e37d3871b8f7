// PipelineDeviceNotifications: what the room pipeline makes of the audio
// device's notifications (errors, warnings, capture and playout starting
// and stopping, format, route, volume and interruption changes), of the
// device manager's (first camera frame, warnings) and of the camera
// observer's: log lines, dashboard lines, device events to the engine,
// client callbacks, and the microphone's part in the exit completion.
//
// Owned by the pipeline, which passes the notifications on and serves as
// its Host. The notifications arrive on the device's and the managers'
// threads; the exit bookkeeping runs on the runner, bound to this object's
// weak pointer.
#ifndef SDK_VEXA_PIPELINE_DEVICE_NOTIFICATIONS_H_
#define SDK_VEXA_PIPELINE_DEVICE_NOTIFICATIONS_H_

#include <stdint.h>

#include <string>

#include "audio/device/audio_device.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/task/sequenced_task_runner.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class PipelineClientWrapper;

class PipelineDeviceNotifications {
 public:
  // What the notifications need of the pipeline.
  class Host {
   public:
    virtual ~Host() = default;

    // The room engine once it exists, else null (any thread).
    virtual ::vexa::Engine* GetCreatedEngine() = 0;
    virtual scoped_refptr<OnlineLogger> GetLogger() = 0;
    // The API line, local and online; the one that stays local.
    virtual void LogApi(const std::string& line) = 0;
    virtual void LogApiLocal(const std::string& line) = 0;
    // Hands a key-path point to the engine (any thread).
    virtual void AddApiKeyPathPoint(const ::vexa::KeyPathPoint& point) = 0;
    // A line of the local user's dashboard panel (any thread).
    virtual void LocalDashboardLog(::vexa::StreamType kind,
                                   const std::string& text) = 0;
    // Posts `task` to the clients' queue with the client wrapper.
    virtual void PostToClients(
        mav_base::OnceCallback<void(PipelineClientWrapper*)> task) = 0;
    // The microphone flag a leave waits for, and the exit completion,
    // which tells the clients once every module has stopped (runner).
    virtual void SetMicRunning(bool running) = 0;
    virtual void DoExitRoomByRunningModule() = 0;
  };

  PipelineDeviceNotifications(
      Host* host,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  PipelineDeviceNotifications(const PipelineDeviceNotifications&) = delete;
  PipelineDeviceNotifications& operator=(const PipelineDeviceNotifications&) =
      delete;
  ~PipelineDeviceNotifications();

  // The audio device's notifications.
  void OnAudioError(audio::ZyMavelError error, const audio::AudioEventMsg& msg);
  void OnAudioWarning(audio::ZyMavelWarning warning,
                      const audio::AudioEventMsg& msg);
  void OnAudioCaptureStarted(const audio::AudioEventMsg& msg);
  void OnAudioCaptureStopped(const audio::AudioEventMsg& msg);
  void OnAudioPlayoutStarted(const audio::AudioEventMsg& msg);
  void OnAudioPlayoutStopped(const audio::AudioEventMsg& msg);
  void OnAudioCaptureParamsChanged(const audio::AudioMetadata& params);
  void OnAudioPlayoutParamsChanged(const audio::AudioMetadata& params);
  void OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                            audio::AudioRouteType from,
                            audio::AudioRouteType to);
  void OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg, int volume);
  void OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                      bool voip);
  void OnAudioInterrupted(const audio::AudioEventMsg& msg);
  void OnAudioResumedFromInterruption(const audio::AudioEventMsg& msg);
  void OnAudioRestarted(const audio::AudioEventMsg& msg, bool success);
  void OnOtherAudioAppPlayStateChanged(const audio::AudioEventMsg& msg);

  // The device manager's.
  void OnFirstVideoFrame(const std::string& user_id,
                         uint32_t width,
                         uint32_t height);
  void OnWarning(int code, const std::string& message);

  // The camera observer's.
  void OnCameraDeviceAdd(const std::string& device_id);
  void OnCameraDeviceRemove(const std::string& device_id);
  void OnCameraStateChanged(const std::string& device_id, int state);

 private:
  // A monitor event of the audio device (stream type 0), any thread.
  void DoAddDeviceEvent(uint32_t id,
                        uint32_t first,
                        mav_base::Optional<uint32_t> second);
  // On the runner: at once when there, else posted.
  void ClearMicRunningFlag();
  // The INFO line (local and online) and the dashboard line of a device
  // notification.
  void LogDeviceEvent(const char* name, const std::string& text);

  Host* const host_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  mav_base::WeakPtrFactory<PipelineDeviceNotifications> weak_factory_{this};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_PIPELINE_DEVICE_NOTIFICATIONS_H_
