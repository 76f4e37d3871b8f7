#include "video/capturer/capturer1/camera_device_manager.h"

#include <algorithm>

namespace mavel {
namespace video {

// static
CameraDeviceManager* CameraDeviceManager::GetInstance() {
  static auto* instance = new CameraDeviceManager;
  return instance;
}

CameraDeviceManager::CameraDeviceManager() = default;
CameraDeviceManager::~CameraDeviceManager() = default;

void CameraDeviceManager::AddObserver(CameraSystemEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(observers_.begin(), observers_.end(), observer) ==
      observers_.end()) {
    observers_.push_back(observer);
  }
}

void CameraDeviceManager::RemoveObserver(CameraSystemEventObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

size_t CameraDeviceManager::ObserverCountForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return observers_.size();
}

// No camera capturer exists in this build: the camera operations find no
// camera to drive.
void CameraDeviceManager::SetCaptureResolution(int width, int height) {}

void CameraDeviceManager::SwitchCamera(bool front) {}

bool CameraDeviceManager::IsFrontCamera() {
  return false;
}

bool CameraDeviceManager::IsCameraZoomSupported() {
  return false;
}

void CameraDeviceManager::SetCameraZoomRatio(float ratio) {}

float CameraDeviceManager::GetCameraZoomMaxRatio() {
  return 0;
}

bool CameraDeviceManager::IsAutoFocusEnabled() {
  return false;
}

void CameraDeviceManager::EnableCameraAutoFocus(bool enabled) {}

void CameraDeviceManager::SetCameraFocusPosition(float x, float y) {}

bool CameraDeviceManager::IsTorchSupported() {
  return false;
}

void CameraDeviceManager::EnableCameraTorch(bool enabled) {}

void CameraDeviceManager::SetExposureTargetBias(float bias) {}

}  // namespace video
}  // namespace mavel
