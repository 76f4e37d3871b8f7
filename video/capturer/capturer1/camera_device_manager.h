// CameraDeviceManager: the process-wide watcher of the cameras, which tells
// its observers when a camera is added, removed or changes state, and the
// entry to the camera that does not go through a producer (switch, zoom,
// focus, torch, exposure). The instance is never destroyed; any thread may
// add and remove observers, which the manager does not own, and may call
// the camera operations. Without a camera the operations do nothing and
// the queries answer false or 0.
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

  virtual void SetCaptureResolution(int width, int height);
  virtual void SwitchCamera(bool front);
  virtual bool IsFrontCamera();
  virtual bool IsCameraZoomSupported();
  virtual void SetCameraZoomRatio(float ratio);
  virtual float GetCameraZoomMaxRatio();
  virtual bool IsAutoFocusEnabled();
  virtual void EnableCameraAutoFocus(bool enabled);
  virtual void SetCameraFocusPosition(float x, float y);
  virtual bool IsTorchSupported();
  virtual void EnableCameraTorch(bool enabled);
  virtual void SetExposureTargetBias(float bias);

 protected:
  // Tests make their own cameras.
  CameraDeviceManager();
  virtual ~CameraDeviceManager();

 private:
  mutable std::mutex mutex_;
  std::vector<CameraSystemEventObserver*> observers_;  // `mutex_`.
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_
