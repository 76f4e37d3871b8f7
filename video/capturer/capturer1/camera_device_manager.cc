/*
 * Relays camera operations to the shared capturer and camera state changes to observers. Each
 * operation fetches the capturer through Camera() and does nothing, or answers false or 0, when
 * there is none. State changes take the other direction: the constructor subscribes to the switch
 * notification, and OnCameraSwitched passes the state to a thread-safe observer list.
 * `registered_` mirrors that list under `mutex_`, to reject duplicates and to count.
 */
#include "video/capturer/capturer1/camera_device_manager.h"

#include <memory>

#include "base/location.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "video/mac/Capture/zyc_camera_capturer.h"
#include "video/mac/Capture/zyc_capturer_factory.h"

namespace mavel {
namespace video {

namespace {

// The shared camera capturer, or none when no camera can be had.
std::shared_ptr<ZyICameraCapturerInterface> Camera() {
  // The cast gives null both for a missing capturer and for one without the camera interface, so
  // callers test a single pointer. The returned reference keeps the capturer alive during the
  // call.
  return std::dynamic_pointer_cast<ZyICameraCapturerInterface>(
      ZyCCameraDeviceManager::cameraCapturerWithId(std::string()));
}

}  // namespace

// static
CameraDeviceManager* CameraDeviceManager::GetInstance() {
  // The static is initialized once even when threads race here. Initialize, however, runs on every
  // call and must stay harmless when repeated.
  static auto* instance = new CameraDeviceManager;
  instance->Initialize();
  return instance;
}

CameraDeviceManager::CameraDeviceManager()
    : observers_(
          mav_base::MakeRefCounted<
              mav_base::ObserverListThreadSafe<CameraSystemEventObserver>>()) {
  // The callback captures `this` and uses `observers_`, which the initializer list has already
  // built.
  switchObserver_ =
      zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
          ZyCCameraDeviceWasSwitchedNotification, nullptr,
          [this](const zy_shim::NSNotification& n) { OnCameraSwitched(n); });
}

CameraDeviceManager::~CameraDeviceManager() {
  // Without this the notification center would keep a callback into a destroyed manager.
  zy_shim::NSNotificationCenter::DefaultCenter()->RemoveObserver(
      switchObserver_);
}

void CameraDeviceManager::OnCameraSwitched(
    const zy_shim::NSNotification& notification) {
  // The capturer's object is a number; anything else is not ours.
  if (!notification.object)
    return;
  // The state is copied out before Notify, so the posted tasks do not refer to the notification's
  // object.
  const int state = *static_cast<const int*>(notification.object);
  observers_->Notify(FROM_HERE,
                     &CameraSystemEventObserver::OnCameraStateChanged,
                     std::string(), state);
}

void CameraDeviceManager::AddObserver(CameraSystemEventObserver* observer) {
  // The list posts to the sequence an observer was added from, so the sequence must exist before
  // the observer is recorded.
  if (!observer || !mav_base::SequencedTaskRunnerHandle::IsSet())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The set and the list change under one lock to stay in step. A second add is ignored, and the
  // observer stays bound to the sequence of its first one.
  if (registered_.insert(observer).second)
    observers_->AddObserver(observer);
}

void CameraDeviceManager::RemoveObserver(CameraSystemEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An observer that was never added, null included, erases nothing and leaves the list untouched.
  if (registered_.erase(observer))
    observers_->RemoveObserver(observer);
}

size_t CameraDeviceManager::ObserverCountForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registered_.size();
}

void CameraDeviceManager::SetCaptureResolution(int width, int height) {
  if (auto camera = Camera())
    camera->setCaptureResolution(zy_shim::CGSizeMake(width, height));
}

void CameraDeviceManager::SwitchCamera(bool front) {
  if (auto camera = Camera())
    camera->setFront(front);
}

bool CameraDeviceManager::IsFrontCamera() {
  auto camera = Camera();
  // The local reference serves both the null test and the call, so the capturer cannot vanish
  // between them.
  return camera && camera->isFrontCamera();
}

bool CameraDeviceManager::IsCameraZoomSupported() {
  auto camera = Camera();
  return camera && camera->isZoomSupported();
}

void CameraDeviceManager::SetCameraZoomRatio(float ratio) {
  if (auto camera = Camera())
    camera->setZoomScale(ratio, false);
}

float CameraDeviceManager::GetCameraZoomMaxRatio() {
  auto camera = Camera();
  return camera ? static_cast<float>(camera->zoomMaxRatio()) : 0;
}

void CameraDeviceManager::EnableCameraZoom(bool enabled) {
  if (auto camera = Camera())
    camera->enableZoom(enabled);
}

bool CameraDeviceManager::IsAutoFocusEnabled() {
  auto camera = Camera();
  // Answers whether the capturer supports auto focus; EnableCameraAutoFocus passes its flag to
  // enablesFaceDetect.
  return camera && camera->isAutoFocusSupported();
}

void CameraDeviceManager::EnableCameraAutoFocus(bool enabled) {
  if (auto camera = Camera())
    camera->enablesFaceDetect(enabled);
}

void CameraDeviceManager::SetCameraFocusPosition(float x, float y) {
  if (auto camera = Camera())
    camera->setFocusPosition(zy_shim::CGPointMake(x, y));
}

bool CameraDeviceManager::IsTorchSupported() {
  auto camera = Camera();
  return camera && camera->isTorchSupported();
}

void CameraDeviceManager::EnableCameraTorch(bool enabled) {
  if (auto camera = Camera())
    camera->setTorchOn(enabled);
}

void CameraDeviceManager::SetExposureTargetBias(float bias) {
  if (auto camera = Camera())
    camera->setExposureTargetBias(bias);
}

}  // namespace video
}  // namespace mavel
