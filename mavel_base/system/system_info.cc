#include "mavel_base/system/system_info.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/cpu_usage.h"
#include "mavel_base/gateway_getter.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/coretelephony/ct_telephony_network_info.h"
#include "shims/foundation/ns_bundle.h"
#include "shims/foundation/ns_user_defaults.h"
#include "shims/foundation/ns_uuid.h"
#include "shims/mach_task/task_info.h"
#include "shims/systemconfiguration/sc_network_reachability.h"
#include "shims/uikit/ui_device.h"

namespace mavel {

namespace {

constexpr char kPlatformName[] = "ios";
constexpr char kDeviceInfoSuite[] = "zy.tableName.DeviceInfo";
constexpr char kDeviceUuidKey[] = "DEVICE_INFO_UUID_KEY";
constexpr mav_base::TimeDelta kNetworkTypeCacheTime =
    mav_base::TimeDelta::FromMilliseconds(1500);

std::string BundleValue(const char* key) {
  std::string value;
  if (!zy_shim::NSBundleMainBundleObjectForInfoDictionaryKey(key, &value))
    return std::string();
  return value;
}

std::atomic<const mav_base::TickClock*> g_tick_clock{nullptr};

const mav_base::TickClock* Clock() {
  const mav_base::TickClock* clock = g_tick_clock.load();
  return clock ? clock : mav_base::DefaultTickClock::GetInstance();
}

// The last measured network type and when it was measured.
struct NetworkTypeCache {
  mav_base::Lock lock;
  uint32_t type = SystemInfo::kNetworkTypeNone;
  mav_base::TimeTicks time;
};

NetworkTypeCache& GetNetworkTypeCache() {
  static NetworkTypeCache* cache = new NetworkTypeCache;
  return *cache;
}

const zy_shim::CTTelephonyNetworkInfo& TelephonyInfo() {
  static const zy_shim::CTTelephonyNetworkInfo* info =
      new zy_shim::CTTelephonyNetworkInfo;
  return *info;
}

}  // namespace

namespace internal {

const std::map<std::string, std::string>& IPhoneModels() {
  static const std::map<std::string, std::string>* models =
      new std::map<std::string, std::string>{
          {"iPhone1,1", "iPhone 1G"},
          {"iPhone1,2", "iPhone 3G"},
          {"iPhone2,1", "iPhone 3GS"},
          {"iPhone3,1", "iPhone 4"},
          {"iPhone3,2", "Verizon iPhone 4"},
          {"iPhone4,1", "iPhone 4S"},
          {"iPhone5,1", "iPhone 5"},
          {"iPhone5,2", "iPhone 5"},
          {"iPhone5,3", "iPhone 5C"},
          {"iPhone5,4", "iPhone 5C"},
          {"iPhone6,1", "iPhone 5S"},
          {"iPhone6,2", "iPhone 5S"},
          {"iPhone7,1", "iPhone 6 Plus"},
          {"iPhone7,2", "iPhone 6"},
          {"iPhone8,1", "iPhone 6S"},
          {"iPhone8,2", "iPhone 6S Plus"},
          {"iPhone9,1", "iPhone 7 (CDMA)"},
          {"iPhone9,3", "iPhone 7 (GSM)"},
          {"iPhone9,2", "iPhone 7 Plus (CDMA)"},
          {"iPhone9,4", "iPhone 7 Plus (GSM)"},
          {"iPhone10,1", "iPhone 8 (A1863/A1906)"},
          {"iPhone10,2", "iPhone 8 Plus (A1864/A1898)"},
          {"iPhone10,3", "iPhone X (A1865/A1902)"},
          {"iPhone10,4", "iPhone 8 (A1905)"},
          {"iPhone10,5", "iPhone 8 Plus (A1897)"},
          {"iPhone10,6", "iPhone X (A1901)"},
          {"iPhone11,8", "iPhone XR"},
          {"iPhone11,2", "iPhone XS"},
          {"iPhone11,6", "iPhone XS MAX (A1921/A2101/A2102/A2104)"},
          {"iPhone11,4", "iPhone XS MAX"},
          {"iPhone12,1", "iPhone 11"},
          {"iPhone12,3", "iPhone 11 Pro"},
          {"iPhone12,5", "iPhone 11 Pro MAX"},
          {"iPhone12,8", "iPhone SE (2nd generation)"},
          {"iPhone13,1", "iPhone 12 mini"},
          {"iPhone13,2", "iPhone 12"},
          {"iPhone13,3", "iPhone 12 Pro"},
          {"iPhone13,4", "iPhone 12 Pro MAX"},
          {"iPhone14,4", "iPhone 13 mini"},
          {"iPhone14,5", "iPhone 13"},
          {"iPhone14,2", "iPhone 13 Pro"},
          {"iPhone14,3", "iPhone 13 Pro MAX"},
      };
  return *models;
}

const std::map<std::string, std::string>& IPadModels() {
  static const std::map<std::string, std::string>* models =
      new std::map<std::string, std::string>{
          {"iPad1,1", "iPad"},
          {"iPad2,1", "iPad 2 (WiFi)"},
          {"iPad2,2", "iPad 2 (GSM)"},
          {"iPad2,3", "iPad 2 (CDMA)"},
          {"iPad2,4", "iPad 2 (32nm)"},
          {"iPad2,5", "iPad mini (WiFi)"},
          {"iPad2,6", "iPad mini (GSM)"},
          {"iPad2,7", "iPad mini (CDMA)"},
          {"iPad3,1", "iPad 3(WiFi)"},
          {"iPad3,2", "iPad 3(CDMA)"},
          {"iPad3,3", "iPad 3(4G)"},
          {"iPad3,4", "iPad 4 (WiFi)"},
          {"iPad3,5", "iPad 4 (4G)"},
          {"iPad3,6", "iPad 4 (CDMA)"},
          {"iPad4,1", "iPad Air (WiFi)"},
          {"iPad4,2", "iPad Air (WiFi+LTE)"},
          {"iPad4,3", "iPad Air (Rev)"},
          {"iPad4,4", "iPad mini 2 (WiFi)"},
          {"iPad4,5", "iPad mini 2 (WiFi+LTE)"},
          {"iPad4,6", "iPad min 2 (Rev)"},
          {"iPad4,7", "iPad mini 3 (WiFi)"},
          {"iPad4,8", "iPad mini 3 (A1600)"},
          {"iPad4,9", "iPad mini 3 (A1601)"},
          {"iPad5,1", "iPad mini 4 (WiFi)"},
          {"iPad5,2", "iPad mini 4 (WiFi+LTE)"},
          {"iPad11,1", "iPad mini 5G (A2133)"},
          {"iPad11,2", "iPad mini 5G (A2124/A2125/A2126)"},
          {"iPad5,3", "iPad Air 2 (WiFi)"},
          {"iPad5,4", "iPad Air 2 (WiFi+LTE)"},
          {"iPad11,3", "iPad Air 3G (A2152)"},
          {"iPad11,4", "iPad Air 3G (A2123/A2153/A2154)"},
          {"iPad6,3", "iPad Pro (9.7 inch) (WiFi)"},
          {"iPad6,4", "iPad Pro (9.7 inch) (WiFi+LTE)"},
          {"iPad6,7", "iPad Pro (12.9 inch) (WiFi)"},
          {"iPad6,8", "iPad Pro (12.9 inch) (WiFi+LTE)"},
          {"iPad6,11", "iPad 5G (9.7 inch) (WiFi)"},
          {"iPad6,12", "iPad 5G (9.7-Inch) (WiFi/Cellular)"},
          {"iPad7,1", "iPad Pro (12.9 inch, A1670)"},
          {"iPad7,2", "iPad Pro (12.9 inch, A18219)"},
          {"iPad7,3", "iPad Pro (10.5 inch, A1701)"},
          {"iPad7,4", "iPad Pro (10.5 inch, A1709)"},
          {"iPad7,6", "iPad 6G (A1954)"},
          {"iPad8,1", "iPad Pro (11 inch, A1980)"},
          {"iPad8,2", "iPad Pro (11 inch, A1980)"},
          {"iPad8,3", "iPad Pro (11 inch)"},
          {"iPad8,4", "iPad Pro (11 inch)"},
          {"iPad8,5", "iPad Pro 3G (12.9 inch, A1876)"},
          {"iPad8,6", "iPad Pro 3G (12.9 inch, A1876)"},
          {"iPad8,7", "iPad Pro 3G (12.9 inch)"},
          {"iPad8,8", "iPad Pro 3G (12.9 inch)"},
          {"iPad8,9", "iPad Pro 2G (11 inch, A2228)"},
          {"iPad8,10", "iPad Pro 2G (11 inch, A2068/A2230/A2231)"},
          {"iPad8,11", "iPad Pro 4G (12.9 inch, A2229)"},
          {"iPad8,12", "iPad Pro 4G (12.9 inch, A2069/A2232/A2233)"},
          {"iPad13,4", "iPad Pro 3G (11 inch)"},
          {"iPad13,5", "iPad Pro 3G (11 inch)"},
          {"iPad13,6", "iPad Pro 3G (11 inch)"},
          {"iPad13,7", "iPad Pro 3G (11 inch)"},
          {"iPad13,8", "iPad Pro 5G (12.9 inch)"},
          {"iPad13,9", "iPad Pro 5G (12.9 inch)"},
          {"iPad13,10", "iPad Pro 5G (12.9 inch)"},
          {"iPad13,11", "iPad Pro 5G (12.9 inch)"},
      };
  return *models;
}

const std::map<std::string, std::string>& IPodModels() {
  static const std::map<std::string, std::string>* models =
      new std::map<std::string, std::string>{
          {"iPod1,1", "iPod Touch 1G"}, {"iPod2,1", "iPod Touch 2G"},
          {"iPod3,1", "iPod Touch 3G"}, {"iPod4,1", "iPod Touch 4G"},
          {"iPod5,1", "iPod Touch 5G"}, {"iPod7,1", "iPod Touch 6G"},
          {"iPod9,1", "iPod Touch 7G"},
      };
  return *models;
}

std::string PlatformInfoForIdentifier(const std::string& identifier) {
  if (identifier.find("i386") != std::string::npos ||
      identifier.find("x86_64") != std::string::npos) {
    return "Simulator";
  }
  for (const auto* table : {&IPhoneModels(), &IPadModels(), &IPodModels()}) {
    auto it = table->find(identifier);
    if (it != table->end())
      return it->second;
  }
  return identifier;
}

std::string AppNameFromBundle(const std::string& display_name,
                              const std::string& name,
                              const std::string& identifier) {
  if (!display_name.empty())
    return display_name;
  if (!name.empty())
    return name;
  return identifier;
}

std::string ComputeAppName() {
  return AppNameFromBundle(BundleValue("CFBundleDisplayName"),
                           BundleValue("CFBundleName"),
                           BundleValue("CFBundleIdentifier"));
}

std::string LoadOrCreateDeviceUuid() {
  std::unique_ptr<zy_shim::NSUserDefaults> defaults =
      zy_shim::NSUserDefaults::InitWithSuiteName(kDeviceInfoSuite);
  if (defaults) {
    const std::optional<std::string> stored =
        defaults->StringForKey(kDeviceUuidKey);
    if (stored && !stored->empty())
      return *stored;
  }
  const std::string uuid = zy_shim::NSUUIDUUIDString();
  if (defaults && !uuid.empty()) {
    defaults->SetObjectForKey(
        zy_shim::NSUserDefaultsObject::StringWithUTF8String(uuid),
        kDeviceUuidKey);
  }
  return uuid;
}

uint32_t NetworkTypeFromReachabilityFlags(uint32_t flags) {
  const bool on_demand =
      (flags & (zy_shim::kSCNetworkReachabilityFlagsConnectionOnTraffic |
                zy_shim::kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0;
  const bool intervention =
      (flags & zy_shim::kSCNetworkReachabilityFlagsInterventionRequired) != 0;
  if (on_demand && !intervention)
    return SystemInfo::kNetworkTypeWifi;
  if ((flags & zy_shim::kSCNetworkReachabilityFlagsReachable) &&
      !(flags & zy_shim::kSCNetworkReachabilityFlagsConnectionRequired)) {
    return SystemInfo::kNetworkTypeWifi;
  }
  return SystemInfo::kNetworkTypeNone;
}

uint32_t NetworkTypeForRadioTechnology(uint32_t base_type,
                                       const std::string& technology) {
  if (technology.empty())
    return base_type;
  if (technology == zy_shim::CTRadioAccessTechnologyNR ||
      technology == zy_shim::CTRadioAccessTechnologyNRNSA) {
    return SystemInfo::kNetworkType5G;
  }
  if (technology == zy_shim::CTRadioAccessTechnologyLTE)
    return SystemInfo::kNetworkTypeLTE;
  if (technology == zy_shim::CTRadioAccessTechnologyEdge ||
      technology == zy_shim::CTRadioAccessTechnologyGPRS) {
    return SystemInfo::kNetworkType2G;
  }
  return SystemInfo::kNetworkType3G;
}

int MicPermissionForStatus(long status) {
  switch (status) {
    case zy_shim::AVAuthorizationStatusNotDetermined:
      return SystemInfo::kMicPermissionNotDetermined;
    case zy_shim::AVAuthorizationStatusRestricted:
    case zy_shim::AVAuthorizationStatusDenied:
      return SystemInfo::kMicPermissionDenied;
    default:
      return SystemInfo::kMicPermissionGranted;
  }
}

}  // namespace internal

// static
std::string SystemInfo::GetPlatformIdentifier() {
  static const std::string* identifier = [] {
    struct utsname name;
    if (uname(&name) != 0)
      return new std::string;
    return new std::string(name.machine);
  }();
  return *identifier;
}

// static
std::string SystemInfo::GetPlatformInfo() {
  static const std::string* info = new std::string(
      internal::PlatformInfoForIdentifier(GetPlatformIdentifier()));
  return *info;
}

// static
std::string SystemInfo::GetPlatformName() {
  return kPlatformName;
}

// static
std::string SystemInfo::GetSystemOSVersion() {
  static const std::string* version =
      new std::string(zy_shim::UIDeviceCurrentDeviceSystemVersion());
  return *version;
}

// static
std::string SystemInfo::GetDeviceUuid() {
  static const std::string* uuid =
      new std::string(internal::LoadOrCreateDeviceUuid());
  return *uuid;
}

// static
std::string SystemInfo::GetAppName() {
  static const std::string* name = new std::string(internal::ComputeAppName());
  return *name;
}

// static
std::string SystemInfo::GetAppPackageName() {
  static const std::string* identifier =
      new std::string(BundleValue("CFBundleIdentifier"));
  return *identifier;
}

// static
std::string SystemInfo::GetAppVersion() {
  static const std::string* version =
      new std::string(BundleValue("CFBundleShortVersionString"));
  return *version;
}

// static
float SystemInfo::GetSysCpuUsage() {
  return CpuUsage::GetSysUsage();
}

// static
float SystemInfo::GetAppCpuUsage() {
  return CpuUsage::GetAppUsage();
}

// static
uint32_t SystemInfo::GetAppMemoryUsage() {
  zy_shim::task_vm_info_data_t info;
  zy_shim::mach_msg_type_number_t count = zy_shim::TASK_VM_INFO_COUNT;
  if (zy_shim::task_info(zy_shim::mach_task_self(), zy_shim::TASK_VM_INFO,
                         reinterpret_cast<zy_shim::task_info_t>(&info),
                         &count) != zy_shim::KERN_SUCCESS) {
    return 0;
  }
  return static_cast<uint32_t>(info.phys_footprint >> 20);
}

// static
int SystemInfo::GetAppBackgroundState() {
  return ZyCAppStateMonitor::isAppInForeground() ? 0 : 1;
}

// static
uint32_t SystemInfo::GetNetworkType() {
  const mav_base::TimeTicks now = Clock()->NowTicks();
  NetworkTypeCache& cache = GetNetworkTypeCache();
  {
    mav_base::AutoLock lock(cache.lock);
    if (!cache.time.is_null() && now - cache.time < kNetworkTypeCacheTime)
      return cache.type;
  }

  // The all-zero address asks whether any network is reachable.
  struct sockaddr_in zero_address;
  memset(&zero_address, 0, sizeof(zero_address));
  zero_address.sin_family = AF_INET;
  zy_shim::SCNetworkReachabilityRef reachability =
      zy_shim::SCNetworkReachabilityCreateWithAddress(
          nullptr, reinterpret_cast<const struct sockaddr*>(&zero_address));
  zy_shim::SCNetworkReachabilityFlags flags = 0;
  const bool have_flags =
      reachability &&
      zy_shim::SCNetworkReachabilityGetFlags(reachability, &flags);
  if (reachability)
    zy_shim::CFRelease(reachability);
  if (!have_flags)
    return kNetworkTypeNone;

  uint32_t type = internal::NetworkTypeFromReachabilityFlags(flags);
  if (flags & zy_shim::kSCNetworkReachabilityFlagsIsWWAN) {
    type = internal::NetworkTypeForRadioTechnology(
        type, TelephonyInfo().currentRadioAccessTechnology());
  }

  mav_base::AutoLock lock(cache.lock);
  cache.type = type;
  cache.time = now;
  return type;
}

// static
int SystemInfo::GetGatewayAddress(mav_net::IPAddress* address) {
  return GatewayGetter::GetGateway(address);
}

// static
std::string SystemInfo::GetManufacturer() {
  return std::string();
}

// static
int SystemInfo::GetMicPermission() {
  return internal::MicPermissionForStatus(
      zy_shim::AVCaptureDeviceAuthorizationStatusForMediaType(
          zy_shim::AVMediaTypeAudio));
}

// static
void SystemInfo::RequestMicPermission(
    mav_base::OnceCallback<void(bool)> callback) {
  scoped_refptr<mav_base::SequencedTaskRunner> task_runner =
      mav_base::SequencedTaskRunnerHandle::Get();
  // The platform's handler is copyable and answers on a thread of its own;
  // the answer goes back to the requesting sequence.
  auto pending =
      std::make_shared<mav_base::OnceCallback<void(bool)>>(std::move(callback));
  zy_shim::AVCaptureDeviceRequestAccessForMediaType(
      zy_shim::AVMediaTypeAudio, [task_runner, pending](bool granted) {
        if (!*pending)
          return;
        task_runner->PostTask(FROM_HERE,
                              mav_base::BindOnce(std::move(*pending), granted));
      });
}

// static
void SystemInfo::EnablePrivateSystemInfoGetting() {}

// static
void SystemInfo::SetAppDisplayRotation(video::VideoRotation) {}

// static
void SystemInfo::SetTickClockForTesting(const mav_base::TickClock* clock) {
  g_tick_clock.store(clock);
}

// static
void SystemInfo::ResetNetworkTypeCacheForTesting() {
  NetworkTypeCache& cache = GetNetworkTypeCache();
  mav_base::AutoLock lock(cache.lock);
  cache.type = kNetworkTypeNone;
  cache.time = mav_base::TimeTicks();
}

}  // namespace mavel
