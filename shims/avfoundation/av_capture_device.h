// Stand-in for AVFoundation's capture authorisation and the capture
// devices (a synthetic front and back camera) on Linux.
//
// Linux asks no one before an app opens the microphone, so the status of
// every media type starts as authorised. The host (or a test) can set
// another status and the answer that a request for access gets while the
// status is not determined; a request then moves the status to authorised
// or denied, as the platform's prompt would. The completion handler runs on
// a thread of this stand-in, never on the requesting thread, as on the
// platform; that thread has finished before the request call returns.
//
// Every call is thread-safe.
#ifndef SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_
#define SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zy_shim {

// The platform's status numbers.
enum AVAuthorizationStatus : long {
  AVAuthorizationStatusNotDetermined = 0,
  AVAuthorizationStatusRestricted = 1,
  AVAuthorizationStatusDenied = 2,
  AVAuthorizationStatusAuthorized = 3,
};

// The media types of audio and video capture.
extern const char AVMediaTypeAudio[];
extern const char AVMediaTypeVideo[];

// +[AVCaptureDevice authorizationStatusForMediaType:].
AVAuthorizationStatus AVCaptureDeviceAuthorizationStatusForMediaType(
    const std::string& media_type);

// +[AVCaptureDevice requestAccessForMediaType:completionHandler:]: the
// handler learns whether access is granted (only an authorised status
// grants it).
void AVCaptureDeviceRequestAccessForMediaType(
    const std::string& media_type,
    std::function<void(bool granted)> handler);

// Linux only: the status of a media type, and the answer a request gets
// while it is not determined (granted unless set).
void SetAVCaptureDeviceAuthorizationStatus(const std::string& media_type,
                                           AVAuthorizationStatus status);
void SetAVCaptureDeviceRequestAnswer(const std::string& media_type, bool grant);

// ---- The synthetic camera ----
//
// Two built-in wide-angle cameras, front and back, each with a unique id, a
// localized name and one active format. Configuration calls need the lock,
// as on the platform; a test can make the lock refuse.

enum AVCaptureDevicePosition : long {
  AVCaptureDevicePositionUnspecified = 0,
  AVCaptureDevicePositionBack = 1,
  AVCaptureDevicePositionFront = 2,
};

enum AVCaptureTorchMode : long {
  AVCaptureTorchModeOff = 0,
  AVCaptureTorchModeOn = 1,
};

struct AVFrameRateRange {
  double minFrameRate = 1;
  double maxFrameRate = 30;
};

struct AVCaptureDeviceFormat {
  std::string mediaType = AVMediaTypeVideo;
  std::vector<AVFrameRateRange> videoSupportedFrameRateRanges = {{1, 30}};
  double videoMaxZoomFactor = 16;
};

class AVCaptureDevice {
 public:
  // +devicesWithMediaType: (video: the cameras present, front first).
  static std::vector<std::shared_ptr<AVCaptureDevice>> devicesWithMediaType(
      const std::string& media_type);
  // +defaultDeviceWithMediaType: (video: the first camera present).
  static std::shared_ptr<AVCaptureDevice> defaultDeviceWithMediaType(
      const std::string& media_type);
  // The built-in wide-angle camera at a position, or none.
  static std::shared_ptr<AVCaptureDevice> builtInWideAngleCamera(
      AVCaptureDevicePosition position);

  AVCaptureDevice(std::string unique_id,
                  std::string name,
                  AVCaptureDevicePosition position);

  const std::string& uniqueID() const { return unique_id_; }
  const std::string& localizedName() const { return name_; }
  AVCaptureDevicePosition position() const { return position_; }
  AVCaptureDeviceFormat activeFormat() const;

  bool lockForConfiguration();
  void unlockForConfiguration();

  // Each setter does nothing without the lock.
  double videoZoomFactor() const;
  void setVideoZoomFactor(double factor);
  // 1/fps seconds as a fraction: frames per second of the durations.
  double activeVideoMinFrameDurationFps() const;
  double activeVideoMaxFrameDurationFps() const;
  void setActiveVideoFrameDurationsFps(double min_fps, double max_fps);
  float minExposureTargetBias() const { return -8; }
  float maxExposureTargetBias() const { return 8; }
  float exposureTargetBias() const;
  void setExposureTargetBias(float bias);
  bool hasTorch() const;
  bool isTorchModeSupported(AVCaptureTorchMode mode) const;
  AVCaptureTorchMode torchMode() const;
  void setTorchMode(AVCaptureTorchMode mode);
  bool isFocusPointOfInterestSupported() const { return true; }
  double focusPointX() const;
  double focusPointY() const;
  void setFocusPointOfInterest(double x, double y);

  // Linux only.
  void SetLockRefusedForTesting(bool refused);
  void SetMaxZoomFactorForTesting(double factor);
  bool IsLockedForTesting() const;

 private:
  const std::string unique_id_;
  const std::string name_;
  const AVCaptureDevicePosition position_;
  mutable std::mutex mutex_;
  AVCaptureDeviceFormat format_;  // All below under mutex_.
  bool locked_ = false;
  bool lock_refused_ = false;
  double zoom_ = 1;
  double min_duration_fps_ = 30;
  double max_duration_fps_ = 30;
  float bias_ = 0;
  AVCaptureTorchMode torch_ = AVCaptureTorchModeOff;
  double focus_x_ = 0.5;
  double focus_y_ = 0.5;
};

// Linux only: take a camera away (as unplugging would, without a
// notification) and put both back as new.
void RemoveAVCaptureCameraForTesting(AVCaptureDevicePosition position);
void ResetAVCaptureCamerasForTesting();

}  // namespace zy_shim

#endif  // SHIMS_AVFOUNDATION_AV_CAPTURE_DEVICE_H_
