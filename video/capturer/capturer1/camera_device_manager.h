// CameraDeviceManager: the process-wide watcher of the cameras, which tells
// its observers when a camera is added, removed or changes state. The
// instance is never destroyed; any thread may add and remove observers,
// which the manager does not own.
#ifndef VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_
#define VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_

#include <mutex>
#include <string>
#include <vector>

namespace mavel {
namespace video {

class CameraSystemEventObserver {
 public:
  virtual void OnCameraDeviceAdd(const std::string& device_id) = 0;
  virtual void OnCameraDeviceRemove(const std::string& device_id) = 0;
  virtual void OnCameraStateChanged(const std::string& device_id,
                                    int state) = 0;

 protected:
  virtual ~CameraSystemEventObserver() = default;
};

class CameraDeviceManager {
 public:
  static CameraDeviceManager* GetInstance();

  CameraDeviceManager(const CameraDeviceManager&) = delete;
  CameraDeviceManager& operator=(const CameraDeviceManager&) = delete;

  // An observer is kept once.
  void AddObserver(CameraSystemEventObserver* observer);
  void RemoveObserver(CameraSystemEventObserver* observer);
  size_t ObserverCountForTesting() const;

 private:
  CameraDeviceManager();
  ~CameraDeviceManager();

  mutable std::mutex mutex_;
  std::vector<CameraSystemEventObserver*> observers_;  // `mutex_`.
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_
