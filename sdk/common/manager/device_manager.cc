/*
 * Turns camera, audio route and volume type requests into steps on the manager's runner, and
 * carries device events back to its clients. Setters log on the calling thread and post their
 * work, which runs only if the manager and the proxy are still alive by then. Getters ask the
 * camera manager directly on the calling thread, so they may answer before an earlier setter has
 * taken effect. CreateAudioDeviceValidator registers the manager with the devices; first-frame,
 * error and warning events then go through the runner to a weakly held client, while camera
 * arrivals and removals go through the platform dispatcher.
 */
#include "sdk/common/manager/device_manager.h"

#include <sstream>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/log_message.h"
#include "mavel_base/log/online_logger.h"

namespace mavel {
namespace manager {

namespace {

const char* BoolText(bool value) {
  return value ? "True" : "False";
}

// API lines are one per call, all from one place: no rate control, or
// the sixth call within five seconds would go unlogged.
mav_logging::LogConfig ApiLogConfig() {
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.enabled = false;
  return config;
}

}  // namespace

// Uses the shared camera manager and leaves the setup to the constructor below, which takes the
// camera manager as an argument.
DeviceManager::DeviceManager(
    audio::AudioDevice* device,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    std::weak_ptr<ManagerProxyInterface> proxy,
    std::weak_ptr<Client> client,
    scoped_refptr<PlatformDispatcher> dispatcher,
    audio::AudioQualityManager* quality_manager)
    : DeviceManager(device,
                    video::CameraDeviceManager::GetInstance(),
                    std::move(logger),
                    std::move(runner),
                    std::move(proxy),
                    std::move(client),
                    std::move(dispatcher),
                    quality_manager) {}

// Only stores what it is given. Registering as an observer waits for CreateAudioDeviceValidator,
// so a manager that is built and dropped leaves no trace in the devices. The proxy and the client
// are held weakly, so this manager does not keep them alive.
DeviceManager::DeviceManager(
    audio::AudioDevice* device,
    video::CameraDeviceManager* camera,
    scoped_refptr<OnlineLogger> logger,
    scoped_refptr<mav_base::SequencedTaskRunner> runner,
    std::weak_ptr<ManagerProxyInterface> proxy,
    std::weak_ptr<Client> client,
    scoped_refptr<PlatformDispatcher> dispatcher,
    audio::AudioQualityManager* quality_manager)
    : audio_device_(device),
      camera_device_manager_(camera),
      online_logger_(std::move(logger)),
      task_runner_(std::move(runner)),
      manager_proxy_(std::move(proxy)),
      client_(std::move(client)),
      dispatcher_(std::move(dispatcher)) {}

DeviceManager::~DeviceManager() {
  // Only a manager that filed itself touches the device: one that never
  // did may outlive the engine's device.
  if (!observing_)
    return;
  // The devices were given a plain pointer to this object, so it has to be withdrawn before the
  // memory goes.
  if (audio_device_)
    audio_device_->RemoveObserver(this);
  if (camera_device_manager_)
    camera_device_manager_->RemoveObserver(this);
}

// Written directly, with no lock and no post, while PostStep reads the proxy on its caller's
// thread; call this before other threads use the manager. Steps posted earlier carry the proxy of
// that time, so with an empty one they are dropped even if a live proxy is set before they run.
void DeviceManager::SetManagerProxy(std::weak_ptr<ManagerProxyInterface> proxy,
                                    std::weak_ptr<Client> client) {
  manager_proxy_ = std::move(proxy);
  client_ = std::move(client);
}

void DeviceManager::SetVolumeTypeTarget(VolumeTypeTarget target) {
  volume_type_target_ = std::move(target);
}

std::string DeviceManager::ToString() const {
  return (online_logger_ ? online_logger_->ToString() : std::string()) +
         "[API]";
}

// The posting rule for the setters and client events: the task holds only weak references to the
// manager and the proxy, so queued work does not prolong either life. weak_from_this() is empty
// until a shared_ptr owns the manager, so a step posted before that is dropped when its turn
// comes.
void DeviceManager::PostStep(
    mav_base::OnceCallback<void(DeviceManager*)> step) {
  // Without a runner the step is dropped silently; the setters still return 0.
  if (!task_runner_)
    return;
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(
                     [](std::weak_ptr<DeviceManager> weak_self,
                        std::weak_ptr<ManagerProxyInterface> proxy,
                        mav_base::OnceCallback<void(DeviceManager*)> step) {
                       // The strong reference keeps the manager alive until the step returns,
                       // which is why steps can use the plain pointer they receive.
                       std::shared_ptr<DeviceManager> self = weak_self.lock();
                       // The proxy is only tested here, not held. It can still go away while the
                       // step runs, so steps that use it lock it again.
                       if (!self || proxy.expired())
                         return;
                       std::move(step).Run(self.get());
                     },
                     weak_from_this(), manager_proxy_, std::move(step)));
}

// Writes the line on the calling thread before posting, so a call is logged even if its step is
// later dropped.
void DeviceManager::PostApi(const std::string& name,
                            const std::string& fields,
                            bool module_api,
                            mav_base::OnceCallback<void(DeviceManager*)> step) {
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, online_logger_, __func__,
             module_api, this, ApiLogConfig())
          .stream()
      << "dm_api: " << name << " [" << fields << "]";
  // A null step means log only; EnableCameraTorch uses this to record the call before it decides
  // whether to post.
  if (step)
    PostStep(std::move(step));
}

// Returns 0 once the request is handed over, which says nothing about the camera's own result. The
// other setters that return 0 work the same way.
int DeviceManager::SwitchCamera(bool front) {
  PostApi("SwitchCamera", std::string("front_camera:") + BoolText(front), true,
          mav_base::BindOnce(
              [](bool front, DeviceManager* self) {
                if (self->camera_device_manager_)
                  self->camera_device_manager_->SwitchCamera(front);
                // Independent of the camera call above: the proxy hears of the new direction even
                // when there is no camera manager.
                if (std::shared_ptr<ManagerProxyInterface> proxy =
                        self->manager_proxy_.lock()) {
                  // Only the direction changes; the stored parameters keep their other fields and
                  // are passed on as a whole. They are touched inside the posted step, which keeps
                  // this update on the runner.
                  self->capture_params_.is_front = front;
                  proxy->SetCaptureParams(self->capture_params_);
                }
              },
              front));
  return 0;
}

int DeviceManager::SetCameraZoomRatio(float ratio) {
  std::ostringstream fields;
  fields << "zoom_ratio:" << ratio;
  PostApi("SetCameraZoomRatio", fields.str(), false,
          mav_base::BindOnce(
              [](float ratio, DeviceManager* self) {
                if (self->camera_device_manager_)
                  self->camera_device_manager_->SetCameraZoomRatio(ratio);
              },
              ratio));
  return 0;
}

int DeviceManager::EnableCameraAutoFocus(bool enabled) {
  PostApi("EnableCameraAutoFocus", std::string("enabled:") + BoolText(enabled),
          false,
          mav_base::BindOnce(
              [](bool enabled, DeviceManager* self) {
                if (self->camera_device_manager_)
                  self->camera_device_manager_->EnableCameraAutoFocus(enabled);
              },
              enabled));
  return 0;
}

// Goes to the proxy, not to the camera manager as the zoom and auto focus calls do.
int DeviceManager::SetCameraFocusPosition(float x, float y) {
  std::ostringstream fields;
  fields << "x:" << x << "|y:" << y;
  PostApi("SetCameraFocusPosition", fields.str(), false,
          mav_base::BindOnce(
              [](int x, int y, DeviceManager* self) {
                if (std::shared_ptr<ManagerProxyInterface> proxy =
                        self->manager_proxy_.lock())
                  proxy->SetCameraFocusPosition(x, y);
              },
              static_cast<int>(x), static_cast<int>(y)));
  return 0;
}

// Unlike the other setters, this one can refuse: torch support is checked on the calling thread so
// that -1 can be returned at once. The call is logged first, so refused calls show up too.
int DeviceManager::EnableCameraTorch(bool enabled) {
  PostApi("EnableCameraTorch", std::string("enabled:") + BoolText(enabled),
          false, mav_base::OnceCallback<void(DeviceManager*)>());
  if (!camera_device_manager_ || !camera_device_manager_->IsTorchSupported())
    return -1;
  PostStep(mav_base::BindOnce(
      [](bool enabled, DeviceManager* self) {
        // No null test is needed in the step, because it is posted only after the check above
        // found a camera manager.
        self->camera_device_manager_->EnableCameraTorch(enabled);
      },
      enabled));
  return 0;
}

int DeviceManager::SetSystemVolumeType(internal::SystemVolumeType type) {
  PostApi("SetSystemVolumeType",
          std::string("type:") + internal::SystemVolumeTypeToString(type), true,
          mav_base::BindOnce(
              [](int32_t type, DeviceManager* self) {
                // Auto is the starting value, so any type other than Voip or Media ends up as
                // Auto.
                audio::AudioDeviceSystemVolumeType to =
                    audio::kSystemVolumeTypeAuto;
                if (type == internal::kSystemVolumeTypeVoip)
                  to = audio::kSystemVolumeTypeVoip;
                else if (type == internal::kSystemVolumeTypeMedia)
                  to = audio::kSystemVolumeTypeMedia;
                // The target is a callable set through SetVolumeTypeTarget; until one is set, the
                // request is logged and has no further effect.
                if (self->volume_type_target_)
                  self->volume_type_target_(to);
              },
              static_cast<int32_t>(type)));
  return 0;
}

int DeviceManager::SetAudioRoute(internal::AudioRoute route) {
  PostApi(
      "SetAudioRoute",
      std::string("route:") + internal::AudioRouteToString(route), true,
      mav_base::BindOnce(
          [](int32_t route, DeviceManager* self) {
            if (!self->audio_device_)
              return;
            // The two enums are mapped by name, so their numeric values need not match. Any other
            // route leaves the current one as it is.
            if (route == internal::kAudioRouteEarpiece)
              self->audio_device_->SetPlayRoute(audio::kAudioRouteEarPhone);
            else if (route == internal::kAudioRouteSpeakerphone)
              self->audio_device_->SetPlayRoute(audio::kAudioRouteSpeakerPhone);
          },
          static_cast<int32_t>(route)));
  return 0;
}

int DeviceManager::SetExposureTargetBias(float bias) {
  std::ostringstream fields;
  fields << "bias:" << bias;
  PostApi("SetExposureTargetBias", fields.str(), false,
          mav_base::BindOnce(
              [](float bias, DeviceManager* self) {
                if (self->camera_device_manager_)
                  self->camera_device_manager_->SetExposureTargetBias(bias);
              },
              bias));
  return 0;
}

int DeviceManager::SetCaptureResolution(int width, int height) {
  std::ostringstream fields;
  // "heigth" is the key the log readers know.
  fields << "width:" << width << "|heigth:" << height;
  PostApi("SetCaptureResolution", fields.str(), false,
          mav_base::BindOnce(
              [](int width, int height, DeviceManager* self) {
                if (self->camera_device_manager_)
                  self->camera_device_manager_->SetCaptureResolution(width,
                                                                     height);
              },
              width, height));
  return 0;
}

// Answers from the camera manager at once, without waiting for the runner. Right after
// SwitchCamera(true) it may still return false, because the switch can be waiting in the queue.
// Without a camera manager the answer is false.
bool DeviceManager::IsFrontCamera() {
  return camera_device_manager_ && camera_device_manager_->IsFrontCamera();
}

bool DeviceManager::IsCameraZoomSupported() {
  return camera_device_manager_ &&
         camera_device_manager_->IsCameraZoomSupported();
}

float DeviceManager::GetCameraZoomMaxRatio() {
  // 0 stands for no camera manager.
  return camera_device_manager_
             ? camera_device_manager_->GetCameraZoomMaxRatio()
             : 0;
}

bool DeviceManager::IsAutoFocusEnabled() {
  return camera_device_manager_ && camera_device_manager_->IsAutoFocusEnabled();
}

bool DeviceManager::IsCameraTorchSupported() {
  return camera_device_manager_ && camera_device_manager_->IsTorchSupported();
}

// From here on device events can arrive, and the destructor knows it has to unregister. Call it
// before relying on any device event.
void DeviceManager::CreateAudioDeviceValidator() {
  device_validator_ = audio::AudioDeviceValidatorInterface::Create(this);
  // Set before registering, so the destructor withdraws the observer from both devices.
  observing_ = true;
  if (audio_device_)
    audio_device_->AddObserver(this);
  if (camera_device_manager_)
    camera_device_manager_->AddObserver(this);
}

// Moves the event from the reporting thread to the runner, so the client is called there and only
// while the manager and proxy live.
void DeviceManager::OnRenderFirstFrame(uint32_t width, uint32_t height) {
  PostStep(mav_base::BindOnce(
      [](uint32_t width, uint32_t height, DeviceManager* self) {
        if (std::shared_ptr<Client> client = self->client_.lock())
          client->OnFirstVideoFrame(std::string(), width, height);
      },
      width, height));
}

void DeviceManager::OnProducerError(int code, const std::string& message) {
  PostStep(mav_base::BindOnce(
      [](int code, const std::string& message, DeviceManager* self) {
        // The client has its own lifetime, apart from the proxy that PostStep tests, so it is
        // locked here; if it is gone, the error is dropped.
        if (std::shared_ptr<Client> client = self->client_.lock())
          client->OnError(code, message);
      },
      code, message));
}

void DeviceManager::OnProducerWarning(int code, const std::string& message) {
  PostStep(mav_base::BindOnce(
      [](int code, const std::string& message, DeviceManager* self) {
        if (std::shared_ptr<Client> client = self->client_.lock())
          client->OnWarning(code, message);
      },
      code, message));
}

void DeviceManager::OnCameraDeviceAdd(const std::string& device_id) {
  NotifyDeviceChangedEvent(device_id, internal::kMediaDeviceTypeCamera,
                           internal::kMediaDeviceStateAdded);
}

void DeviceManager::OnCameraDeviceRemove(const std::string& device_id) {
  NotifyDeviceChangedEvent(device_id, internal::kMediaDeviceTypeCamera,
                           internal::kMediaDeviceStateRemoved);
}

void DeviceManager::OnCameraStateChanged(const std::string& device_id,
                                         int state) {
  // Stereo capture faces the other way only while the back camera runs.
  constexpr int kBackCameraRunning = 2;
  // Called directly on the reporting thread, not posted. State 2 passes false; any other state,
  // such as 0 or 1, passes true.
  if (audio_device_)
    audio_device_->SetStereoCaptureDirection(state != kBackCameraRunning);
}

// Does not go through PostStep: the event runs through the dispatcher and depends only on the
// device client being alive, not on the manager or the proxy.
void DeviceManager::NotifyDeviceChangedEvent(const std::string& device,
                                             internal::MediaDeviceType type,
                                             internal::MediaDeviceState state) {
  if (!dispatcher_)
    return;
  dispatcher_->DispatchAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](std::weak_ptr<internal::DeviceManagerClient> weak_client,
             const std::string& device, internal::MediaDeviceType type,
             internal::MediaDeviceState state) {
            // The task carries copies of the device id, type and state and a weak client, and
            // nothing of the manager, so it can run after the manager is gone.
            if (std::shared_ptr<internal::DeviceManagerClient> client =
                    weak_client.lock())
              client->OnDeviceChanged(device, type, state);
          },
          device_client_, device, type, state));
}

}  // namespace manager
}  // namespace mavel
