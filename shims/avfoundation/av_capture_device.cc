#include "shims/avfoundation/av_capture_device.h"

#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zy_shim {

const char AVMediaTypeAudio[] = "soun";

namespace {

struct MediaPermission {
  AVAuthorizationStatus status = AVAuthorizationStatusAuthorized;
  bool answer = true;
};

struct Permissions {
  std::mutex mutex;
  std::map<std::string, MediaPermission> by_type;
};

Permissions& GetPermissions() {
  static Permissions* permissions = new Permissions;
  return *permissions;
}

}  // namespace

AVAuthorizationStatus AVCaptureDeviceAuthorizationStatusForMediaType(
    const std::string& media_type) {
  Permissions& p = GetPermissions();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.by_type[media_type].status;
}

void AVCaptureDeviceRequestAccessForMediaType(
    const std::string& media_type,
    std::function<void(bool granted)> handler) {
  bool granted;
  {
    Permissions& p = GetPermissions();
    std::lock_guard<std::mutex> lock(p.mutex);
    MediaPermission& permission = p.by_type[media_type];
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

}  // namespace zy_shim
