// SystemInfo: what the engine asks about the device and the app: model,
// system version, app name, bundle identifier and version, a device
// identifier that survives restarts, processor and memory use, the network
// type, the default gateway, microphone permission and whether the app is in
// the background.
//
// All operations are static and may be called on any thread. Values that
// cannot change while the process runs are computed once; the network type
// is measured again at most every 1.5 s (the cache is guarded by a lock,
// the measurement runs outside it, so two callers may both measure).
// RequestMicPermission needs a sequenced task runner on the calling thread.
#ifndef MAVEL_BASE_SYSTEM_SYSTEM_INFO_H_
#define MAVEL_BASE_SYSTEM_SYSTEM_INFO_H_

#include <stdint.h>

#include <map>
#include <string>

#include "base/functional/callback.h"
#include "net/base/ip_address.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace video {
enum VideoRotation : int32_t;
}  // namespace video

class SystemInfo {
 public:
  // Network types.
  static constexpr uint32_t kNetworkTypeNone = 0;
  static constexpr uint32_t kNetworkTypeWifi = 1;  // or wired
  static constexpr uint32_t kNetworkTypeLTE = 2;
  static constexpr uint32_t kNetworkType3G = 3;  // and unknown cellular
  static constexpr uint32_t kNetworkType2G = 4;  // EDGE or GPRS
  static constexpr uint32_t kNetworkType5G = 6;

  // Microphone permission.
  static constexpr int kMicPermissionNotDetermined = 0;
  static constexpr int kMicPermissionDenied = 1;
  static constexpr int kMicPermissionGranted = 2;

  // The model's hardware identifier (uname's machine field).
  static std::string GetPlatformIdentifier();
  // The model's display name, "Simulator" for an x86 identifier, or the
  // identifier itself when it is not known.
  static std::string GetPlatformInfo();
  static std::string GetPlatformName();
  static std::string GetSystemOSVersion();
  // Upper-case UUID kept in the suite "zy.tableName.DeviceInfo"; made and
  // stored on first use.
  static std::string GetDeviceUuid();
  // Display name, else name, else identifier of the bundle.
  static std::string GetAppName();
  static std::string GetAppPackageName();
  static std::string GetAppVersion();
  // The whole system's and this process's processor use, as fractions of 1.
  static float GetSysCpuUsage();
  static float GetAppCpuUsage();
  // Physical footprint in whole MiB; 0 when it cannot be read.
  static uint32_t GetAppMemoryUsage();
  // 1 when the app-state monitor says the app is not in the foreground,
  // else 0.
  static int GetAppBackgroundState();
  static uint32_t GetNetworkType();
  // 0 with the default IPv4 gateway in *address, -1 when there is none.
  static int GetGatewayAddress(mav_net::IPAddress* address);
  // Empty on this platform.
  static std::string GetManufacturer();
  static int GetMicPermission();
  // Asks for audio capture access; `callback` runs on the calling sequence
  // with whether access was granted.
  static void RequestMicPermission(mav_base::OnceCallback<void(bool)> callback);
  // No effect on this platform.
  static void EnablePrivateSystemInfoGetting();
  // No effect on this platform: capture and rendering take their rotation
  // from the app state, not from a stored display rotation.
  static void SetAppDisplayRotation(video::VideoRotation rotation);

  // The clock of the network-type cache (null: the real one). Not owned.
  static void SetTickClockForTesting(const mav_base::TickClock* clock);
  static void ResetNetworkTypeCacheForTesting();
};

namespace internal {

// The lookup behind GetPlatformInfo.
std::string PlatformInfoForIdentifier(const std::string& identifier);
// The model tables, identifier to display name.
const std::map<std::string, std::string>& IPhoneModels();
const std::map<std::string, std::string>& IPadModels();
const std::map<std::string, std::string>& IPodModels();

// The rule behind GetAppName.
std::string AppNameFromBundle(const std::string& display_name,
                              const std::string& name,
                              const std::string& identifier);
// GetAppName, uncached: reads the bundle now.
std::string ComputeAppName();
// GetDeviceUuid, uncached: reads (and when needed fills) the suite now.
std::string LoadOrCreateDeviceUuid();

// The type before the radio is looked at, from reachability flags.
uint32_t NetworkTypeFromReachabilityFlags(uint32_t flags);
// The type on a cellular route with this radio technology ("" for none).
uint32_t NetworkTypeForRadioTechnology(uint32_t base_type,
                                       const std::string& technology);
// The permission for a platform authorisation status.
int MicPermissionForStatus(long status);

}  // namespace internal

}  // namespace mavel

#endif  // MAVEL_BASE_SYSTEM_SYSTEM_INFO_H_
