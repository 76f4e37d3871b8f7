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

}  // namespace video
}  // namespace mavel
