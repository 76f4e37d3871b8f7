// CameraDeviceManager: the process-wide watcher of the cameras and the
// entry to the camera that does not go through a producer (switch, zoom,
// focus, torch, exposure). Camera operations go to the shared camera
// capturer, asked for afresh on each call; without one they do nothing and
// the queries answer false or 0. When the capturer starts, switches or
// stops the camera, every observer hears the new state (0 stopped, 1 front,
// 2 back) on the sequence it was added from, by a posted task.
//
// The instance is never destroyed. Any thread may call every operation; an
// observer added on a thread without a task sequence is not added. The
// manager does not own its observers.
#ifndef VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_
#define VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_

#include <mutex>
#include <set>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"
#include "shims/foundation/ns_notification_center.h"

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

  void Initialize() {}
  void Terminate() {}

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
  virtual void EnableCameraZoom(bool enabled);
  virtual void EnableMockCamera(bool enabled) {}
  virtual bool IsCameraFocusPositionInPreviewSupported() { return false; }
  virtual bool IsCameraAutoFocusFaceModeSupported() { return false; }
  virtual void SetCameraAPIType(int type) {}

 protected:
  // Tests make their own cameras.
  CameraDeviceManager();
  virtual ~CameraDeviceManager();

 private:
  void OnCameraSwitched(const zy_shim::NSNotification& notification);

  const scoped_refptr<
      mav_base::ObserverListThreadSafe<CameraSystemEventObserver>>
      observers_;
  zy_shim::NSNotificationObserver switchObserver_ = 0;
  mutable std::mutex mutex_;
  std::set<CameraSystemEventObserver*> registered_;  // `mutex_`.
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_CAPTURER_CAPTURER1_CAMERA_DEVICE_MANAGER_H_
