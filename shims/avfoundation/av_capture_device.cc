/*
 * Keeps an in-process model of media permissions and of two cameras, front and back. Permissions
 * sit in one mutex-guarded table keyed by media type, which requests and the host's setters both
 * change. The cameras sit in a second guarded registry that hands out shared pointers, so callers
 * asking for the same camera work on the same object. Each camera guards its own state with its
 * own mutex, and its zoom, frame rate, bias, torch and focus setters take effect only between
 * lockForConfiguration and unlockForConfiguration; outside that they silently do nothing.
 */
#include "shims/avfoundation/av_capture_device.h"

#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zy_shim {

const char AVMediaTypeAudio[] = "soun";

namespace {

// A media type nobody has configured starts out authorized, so `answer` matters only once the
// status is set to not determined.
struct MediaPermission {
  AVAuthorizationStatus status = AVAuthorizationStatusAuthorized;
  bool answer = true;
};

struct Permissions {
  std::mutex mutex;
  std::map<std::string, MediaPermission> by_type;
};

// Allocated once and never destroyed, so threads still running at process exit can use it.
Permissions& GetPermissions() {
  static Permissions* permissions = new Permissions;
  return *permissions;
}

}  // namespace

AVAuthorizationStatus AVCaptureDeviceAuthorizationStatusForMediaType(
    const std::string& media_type) {
  Permissions& p = GetPermissions();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Looking up an unknown type inserts its default entry, so even this read changes the map and
  // needs the lock.
  return p.by_type[media_type].status;
}

// Settles the status under the lock, then reports it with the lock released, so the handler may
// itself call the permission functions here.
void AVCaptureDeviceRequestAccessForMediaType(
    const std::string& media_type,
    std::function<void(bool granted)> handler) {
  bool granted;
  {
    Permissions& p = GetPermissions();
    std::lock_guard<std::mutex> lock(p.mutex);
    MediaPermission& permission = p.by_type[media_type];
    // Only an undecided status consults `answer`, and the outcome sticks. With `answer` false the
    // first request turns the status to denied; setting `answer` to true later does not change
    // what the next request reports.
    if (permission.status == AVAuthorizationStatusNotDetermined) {
      permission.status = permission.answer ? AVAuthorizationStatusAuthorized
                                            : AVAuthorizationStatusDenied;
    }
    granted = permission.status == AVAuthorizationStatusAuthorized;
  }
  if (!handler)
    return;
  // The platform answers on a queue of its own.
  std::thread completion([h = std::move(handler), granted] { h(granted); });
  // The handler has finished by the time the request returns. A caller must therefore not hold a
  // lock the handler needs, or both wait forever.
  completion.join();
}

void SetAVCaptureDeviceAuthorizationStatus(const std::string& media_type,
                                           AVAuthorizationStatus status) {
  Permissions& p = GetPermissions();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.by_type[media_type].status = status;
}

void SetAVCaptureDeviceRequestAnswer(const std::string& media_type,
                                     bool grant) {
  Permissions& p = GetPermissions();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.by_type[media_type].answer = grant;
}

namespace {

// A null pointer means that camera has been removed.
struct Cameras {
  std::mutex mutex;
  std::shared_ptr<AVCaptureDevice> front;
  std::shared_ptr<AVCaptureDevice> back;
};

std::shared_ptr<AVCaptureDevice> NewCamera(AVCaptureDevicePosition position) {
  const bool front = position == AVCaptureDevicePositionFront;
  return std::make_shared<AVCaptureDevice>(
      front ? "com.zyshim.camera.front" : "com.zyshim.camera.back",
      front ? "Front Camera" : "Back Camera", position);
}

Cameras& GetCameras() {
  static Cameras* cameras = [] {
    auto* c = new Cameras;
    c->front = NewCamera(AVCaptureDevicePositionFront);
    c->back = NewCamera(AVCaptureDevicePositionBack);
    return c;
  }();
  return *cameras;
}

}  // namespace

std::vector<std::shared_ptr<AVCaptureDevice>>
AVCaptureDevice::devicesWithMediaType(const std::string& media_type) {
  std::vector<std::shared_ptr<AVCaptureDevice>> devices;
  // Types other than video get an empty list, audio included.
  if (media_type != AVMediaTypeVideo)
    return devices;
  Cameras& c = GetCameras();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Front goes before back, which makes the front camera the default device while it is present.
  if (c.front)
    devices.push_back(c.front);
  if (c.back)
    devices.push_back(c.back);
  return devices;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDeviceWithMediaType(
    const std::string& media_type) {
  // Takes no lock here: devicesWithMediaType locks the registry mutex itself, and that mutex is
  // not recursive.
  auto devices = devicesWithMediaType(media_type);
  return devices.empty() ? nullptr : devices.front();
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::builtInWideAngleCamera(
    AVCaptureDevicePosition position) {
  Cameras& c = GetCameras();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (position == AVCaptureDevicePositionFront)
    return c.front;
  if (position == AVCaptureDevicePositionBack)
    return c.back;
  return nullptr;
}

// Drops only the registry's reference; a caller already holding the camera keeps a working object.
void RemoveAVCaptureCameraForTesting(AVCaptureDevicePosition position) {
  Cameras& c = GetCameras();
  std::lock_guard<std::mutex> lock(c.mutex);
  (position == AVCaptureDevicePositionFront ? c.front : c.back).reset();
}

// Puts new objects in place rather than resetting the old ones, so pointers obtained earlier keep
// their old settings and no longer match what lookups return.
void ResetAVCaptureCamerasForTesting() {
  Cameras& c = GetCameras();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.front = NewCamera(AVCaptureDevicePositionFront);
  c.back = NewCamera(AVCaptureDevicePositionBack);
}

AVCaptureDevice::AVCaptureDevice(std::string unique_id,
                                 std::string name,
                                 AVCaptureDevicePosition position)
    : unique_id_(std::move(unique_id)),
      name_(std::move(name)),
      position_(position) {}

AVCaptureDeviceFormat AVCaptureDevice::activeFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

// The lock is a flag, not a count or an exclusive hold: a second call also succeeds, and one
// unlock ends the configuration for everyone.
bool AVCaptureDevice::lockForConfiguration() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lock_refused_)
    return false;
  locked_ = true;
  return true;
}

void AVCaptureDevice::unlockForConfiguration() {
  std::lock_guard<std::mutex> lock(mutex_);
  locked_ = false;
}

double AVCaptureDevice::videoZoomFactor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return zoom_;
}

void AVCaptureDevice::setVideoZoomFactor(double factor) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both bounds are inclusive. With a maximum of 4, a factor of 4 is stored, while 0.5, 4.5 or NaN
  // leaves the zoom as it was.
  if (locked_ && factor >= 1 && factor <= format_.videoMaxZoomFactor)
    zoom_ = factor;
}

double AVCaptureDevice::activeVideoMinFrameDurationFps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return min_duration_fps_;
}

double AVCaptureDevice::activeVideoMaxFrameDurationFps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_duration_fps_;
}

void AVCaptureDevice::setActiveVideoFrameDurationsFps(double min_fps,
                                                      double max_fps) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Written as !(x > 0) so that NaN is turned away along with zero and negatives. One bad value
  // rejects the pair, so neither rate changes alone.
  if (!locked_ || !(min_fps > 0) || !(max_fps > 0))
    return;
  min_duration_fps_ = min_fps;
  max_duration_fps_ = max_fps;
}

float AVCaptureDevice::exposureTargetBias() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bias_;
}

// The two limit getters run while mutex_ is held, so they must not lock it.
void AVCaptureDevice::setExposureTargetBias(float bias) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The platform raises on a bias out of range; the stand-in ignores it.
  if (locked_ && bias >= minExposureTargetBias() &&
      bias <= maxExposureTargetBias())
    bias_ = bias;
}

// Reads position_ without locking because setTorchMode calls this with mutex_ already held.
bool AVCaptureDevice::hasTorch() const {
  return position_ == AVCaptureDevicePositionBack;
}

bool AVCaptureDevice::isTorchModeSupported(AVCaptureTorchMode) const {
  return hasTorch();
}

AVCaptureTorchMode AVCaptureDevice::torchMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return torch_;
}

void AVCaptureDevice::setTorchMode(AVCaptureTorchMode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (locked_ && hasTorch())
    torch_ = mode;
}

double AVCaptureDevice::focusPointX() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return focus_x_;
}

double AVCaptureDevice::focusPointY() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return focus_y_;
}

void AVCaptureDevice::setFocusPointOfInterest(double x, double y) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!locked_)
    return;
  focus_x_ = x;
  focus_y_ = y;
}

// Affects later lock attempts only; a configuration lock already held stays in force until it is
// unlocked.
void AVCaptureDevice::SetLockRefusedForTesting(bool refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  lock_refused_ = refused;
}

// Needs no configuration lock. The new limit applies from the next setVideoZoomFactor call; the
// current zoom is left alone.
void AVCaptureDevice::SetMaxZoomFactorForTesting(double factor) {
  std::lock_guard<std::mutex> lock(mutex_);
  format_.videoMaxZoomFactor = factor;
}

bool AVCaptureDevice::IsLockedForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return locked_;
}

}  // namespace zy_shim
