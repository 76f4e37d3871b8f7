// DeviceManager: the room's camera and audio device settings, reached by
// the room API faces through the pipeline's GetDeviceManager(). Owned by
// the pipeline (shared) and made on the pipeline's creating thread.
//
// Operations may come from any thread: each writes its "dm_api" line there
// and posts its work to the pipeline's runner, where it runs only while the
// manager and the pipeline (the proxy) live; the camera queries are
// answered at once. Camera and device events are handled on the runner;
// client calls go through the platform dispatcher.
#ifndef SDK_COMMON_MANAGER_DEVICE_MANAGER_H_
#define SDK_COMMON_MANAGER_DEVICE_MANAGER_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "audio/device/audio_device.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "common_audio/abnormal_detect/audio_device_validator_interface.h"
#include "common_audio/base/audio_value_texts.h"
#include "sdk/common/manager/device_manager_types.h"
#include "sdk/common/manager/manager_proxy_interface.h"
#include "video/capturer/capturer1/camera_device_manager.h"
#include "video/common/video_defines.h"

namespace mavel {
class OnlineLogger;
class PlatformDispatcher;
namespace audio {
class AudioQualityManager;
}  // namespace audio

namespace manager {

class DeviceManager : public std::enable_shared_from_this<DeviceManager>,
                      public audio::AudioDeviceValidatorInterface::Client,
                      public video::CameraSystemEventObserver,
                      public audio::AudioDevice::StateObserver {
 public:
  class Client {
   public:
    virtual void OnFirstVideoFrame(const std::string& user_id,
                                   uint32_t width,
                                   uint32_t height) = 0;
    virtual void OnError(int code, const std::string& message) = 0;
    virtual void OnWarning(int code, const std::string& message) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Where the system volume type goes (the pipeline's audio quality
  // manager).
  using VolumeTypeTarget =
      std::function<void(audio::AudioDeviceSystemVolumeType)>;

  // `quality_manager` may be null; the volume type reaches it through the
  // target the pipeline sets (SetVolumeTypeTarget).
  DeviceManager(audio::AudioDevice* device,
                scoped_refptr<OnlineLogger> logger,
                scoped_refptr<mav_base::SequencedTaskRunner> runner,
                std::weak_ptr<ManagerProxyInterface> proxy,
                std::weak_ptr<Client> client,
                scoped_refptr<PlatformDispatcher> dispatcher,
                audio::AudioQualityManager* quality_manager);
  // With its own camera (the process-wide one in the form above).
  DeviceManager(audio::AudioDevice* device,
                video::CameraDeviceManager* camera,
                scoped_refptr<OnlineLogger> logger,
                scoped_refptr<mav_base::SequencedTaskRunner> runner,
                std::weak_ptr<ManagerProxyInterface> proxy,
                std::weak_ptr<Client> client,
                scoped_refptr<PlatformDispatcher> dispatcher,
                audio::AudioQualityManager* quality_manager);
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;
  ~DeviceManager() override;

  // The pipeline hands itself over once it is shared; before that, posted
  // work is dropped. Call before any other thread has the manager.
  void SetManagerProxy(std::weak_ptr<ManagerProxyInterface> proxy,
                       std::weak_ptr<Client> client);
  // Same rule; without a target the volume type goes nowhere.
  void SetVolumeTypeTarget(VolumeTypeTarget target);

  // Each returns 0, except EnableCameraTorch without a torch (-1).
  int SwitchCamera(bool front);
  int SetCameraZoomRatio(float ratio);
  int EnableCameraAutoFocus(bool enabled);
  int SetCameraFocusPosition(float x, float y);
  int EnableCameraTorch(bool enabled);
  int SetSystemVolumeType(internal::SystemVolumeType type);
  int SetAudioRoute(internal::AudioRoute route);
  int SetExposureTargetBias(float bias);
  int SetCaptureResolution(int width, int height);
  // At once, on the caller's thread.
  bool IsFrontCamera();
  bool IsCameraZoomSupported();
  float GetCameraZoomMaxRatio();
  bool IsAutoFocusEnabled();
  bool IsCameraTorchSupported();

  // On the runner: makes the validator and starts watching the audio device
  // and the cameras.
  void CreateAudioDeviceValidator();

  // As the running camera's producer client would hear them: passed to the
  // client on the runner.
  void OnRenderFirstFrame(uint32_t width, uint32_t height);
  void OnProducerError(int code, const std::string& message);
  void OnProducerWarning(int code, const std::string& message);

  std::string ToString() const;

  // video::CameraSystemEventObserver:
  void OnCameraDeviceAdd(const std::string& device_id) override;
  void OnCameraDeviceRemove(const std::string& device_id) override;
  void OnCameraStateChanged(const std::string& device_id, int state) override;

  // audio::AudioDevice::StateObserver (all ignored):
  void OnAudioError(audio::ZyMavelError error,
                    const audio::AudioEventMsg& msg) override {}
  void OnAudioWarning(audio::ZyMavelWarning warning,
                      const audio::AudioEventMsg& msg) override {}
  void OnAudioCaptureStarted(const audio::AudioEventMsg& msg) override {}
  void OnAudioCaptureStopped(const audio::AudioEventMsg& msg) override {}
  void OnAudioPlayoutStarted(const audio::AudioEventMsg& msg) override {}
  void OnAudioPlayoutStopped(const audio::AudioEventMsg& msg) override {}
  void OnAudioCaptureParamsChanged(
      const audio::AudioMetadata& params) override {}
  void OnAudioPlayoutParamsChanged(
      const audio::AudioMetadata& params) override {}
  void OnAudioDeviceChanged(const audio::AudioEventMsg& msg,
                            audio::AudioRouteType from,
                            audio::AudioRouteType to) override {}
  void OnAudioDeviceVolumeChanged(const audio::AudioEventMsg& msg,
                                  int volume) override {}
  void OnAudioSystemVolumeTypeChanged(const audio::AudioEventMsg& msg,
                                      bool voip) override {}
  void OnAudioInterrupted(const audio::AudioEventMsg& msg) override {}
  void OnAudioResumedFromInterruption(
      const audio::AudioEventMsg& msg) override {}
  void OnAudioRestarted(const audio::AudioEventMsg& msg,
                        bool success) override {}
  void OnOtherAudioAppPlayStateChanged(
      const audio::AudioEventMsg& msg) override {}

 private:
  // Writes the "dm_api" line and posts `step` under the posting rule.
  void PostApi(const std::string& name,
               const std::string& fields,
               bool module_api,
               mav_base::OnceCallback<void(DeviceManager*)> step);
  void PostStep(mav_base::OnceCallback<void(DeviceManager*)> step);
  void NotifyDeviceChangedEvent(const std::string& device,
                                internal::MediaDeviceType type,
                                internal::MediaDeviceState state);

  audio::AudioDevice* const audio_device_;
  video::CameraDeviceManager* const camera_device_manager_;
  const scoped_refptr<OnlineLogger> online_logger_;
  const scoped_refptr<mav_base::SequencedTaskRunner> task_runner_;
  // Nothing attaches one: device changes reach no one.
  std::weak_ptr<internal::DeviceManagerClient> device_client_;
  std::weak_ptr<ManagerProxyInterface> manager_proxy_;
  std::weak_ptr<Client> client_;
  const scoped_refptr<PlatformDispatcher> dispatcher_;
  VolumeTypeTarget volume_type_target_;
  std::unique_ptr<audio::AudioDeviceValidatorInterface> device_validator_;
  video::VideoCaptureParams capture_params_;
  // Filed with the device and the cameras (CreateAudioDeviceValidator).
  bool observing_ = false;
};

}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_DEVICE_MANAGER_H_
