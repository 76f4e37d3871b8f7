#include "mavel_base/system/system_info.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "mavel_base/core/cpu_usage.h"
#include "mavel_base/gateway_getter.h"
#include "mavel_base/system/zyc_app_state_monitor.h"
#include "net/base/ip_address.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/coretelephony/ct_telephony_network_info.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_bundle.h"
#include "shims/foundation/ns_path_utilities.h"
#include "shims/foundation/ns_user_defaults.h"
#include "shims/systemconfiguration/sc_network_reachability.h"
#include "shims/uikit/ui_application_state.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace {

std::string RunShell(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe)
    return std::string();
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
    out.append(buf, n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::string RouteTable(const char* name) {
  return mav_base::FilePath(MAVEL_TEST_DATA_DIR).Append(name).value();
}

TEST(SystemInfoTest, PlatformInfoFromTheModelTables) {
  struct Case {
    const char* identifier;
    const char* info;
  } const kCases[] = {
      {"iPhone12,8", "iPhone SE (2nd generation)"},
      {"iPhone1,1", "iPhone 1G"},
      {"iPhone5,4", "iPhone 5C"},
      {"iPhone11,6", "iPhone XS MAX (A1921/A2101/A2102/A2104)"},
      {"iPhone14,3", "iPhone 13 Pro MAX"},
      {"iPad13,10", "iPad Pro 5G (12.9 inch)"},
      {"iPad4,6", "iPad min 2 (Rev)"},
      {"iPad6,12", "iPad 5G (9.7-Inch) (WiFi/Cellular)"},
      {"iPad13,4", "iPad Pro 3G (11 inch)"},
      {"iPod9,1", "iPod Touch 7G"},
      {"iPod7,1", "iPod Touch 6G"},
      {"x86_64", "Simulator"},
      {"i386", "Simulator"},
      {"Mac-x86_64-VM", "Simulator"},
      {"iPhone99,1", "iPhone99,1"},
      {"aarch64", "aarch64"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.info, internal::PlatformInfoForIdentifier(c.identifier))
        << c.identifier;
  }
  EXPECT_EQ(42u, internal::IPhoneModels().size());
  EXPECT_EQ(62u, internal::IPadModels().size());
  EXPECT_EQ(7u, internal::IPodModels().size());
}

TEST(SystemInfoTest, DeviceAndSystemAgreeWithTheHost) {
  struct utsname name;
  ASSERT_EQ(0, uname(&name));
  EXPECT_EQ(name.machine, SystemInfo::GetPlatformIdentifier());
  EXPECT_EQ(internal::PlatformInfoForIdentifier(name.machine),
            SystemInfo::GetPlatformInfo());
  EXPECT_EQ("ios", SystemInfo::GetPlatformName());
  EXPECT_EQ("", SystemInfo::GetManufacturer());

  const std::string version_id =
      RunShell("sh -c '. /etc/os-release && printf %s \"$VERSION_ID\"'");
  if (!version_id.empty()) {
    EXPECT_EQ(version_id, SystemInfo::GetSystemOSVersion());
  } else {
    EXPECT_EQ(name.release, SystemInfo::GetSystemOSVersion());
  }
}

TEST(SystemInfoTest, MemoryUsageFollowsVmRss) {
  auto rss_mib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0)
        return atoll(line.c_str() + 6) / 1024;
    }
    return -1LL;
  };
  const long long before = rss_mib();
  ASSERT_GE(before, 0);
  const long long reported = SystemInfo::GetAppMemoryUsage();
  const long long after = rss_mib();
  EXPECT_GT(reported, 0);
  // The resident set moves a little between the readings.
  EXPECT_GE(reported, std::min(before, after) - 8);
  EXPECT_LE(reported, std::max(before, after) + 8);
}

TEST(SystemInfoTest, GatewayAndNetworkTypeAgreeWithIpRoute) {
  if (system("command -v ip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no ip tool here";
  const std::string route = RunShell("ip -4 route show default");
  const size_t via = route.find("default via ");

  mav_net::IPAddress from_system;
  mav_net::IPAddress from_getter;
  const int result = SystemInfo::GetGatewayAddress(&from_system);
  EXPECT_EQ(GatewayGetter::GetGateway(&from_getter), result);
  EXPECT_EQ(from_getter, from_system);

  SystemInfo::ResetNetworkTypeCacheForTesting();
  const uint32_t type = SystemInfo::GetNetworkType();
  SystemInfo::ResetNetworkTypeCacheForTesting();
  if (route.empty()) {
    EXPECT_EQ(-1, result);
    EXPECT_EQ(SystemInfo::kNetworkTypeNone, type);
    GTEST_SKIP() << "no default IPv4 route in this sandbox";
  }
  // Any default route makes the network reachable; cellular never shows.
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, type);
  if (via != std::string::npos) {
    const size_t begin = via + strlen("default via ");
    EXPECT_EQ(0, result);
    EXPECT_EQ(route.substr(begin, route.find(' ', begin) - begin),
              from_system.ToString());
  }
}

class SystemInfoNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemInfo::SetTickClockForTesting(&clock_);
    SystemInfo::ResetNetworkTypeCacheForTesting();
  }
  void TearDown() override {
    zy_shim::SetSCNetworkReachabilityRouteTable("");
    SystemInfo::ResetNetworkTypeCacheForTesting();
    SystemInfo::SetTickClockForTesting(nullptr);
  }

  mav_base::SimpleTestTickClock clock_;
};

TEST_F(SystemInfoNetworkTest, CachesTheTypeForOneAndAHalfSeconds) {
  zy_shim::SetSCNetworkReachabilityRouteTable(RouteTable("route_default.txt"));
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, SystemInfo::GetNetworkType());

  // The network goes away, but the cached answer stands for 1.5 s.
  zy_shim::SetSCNetworkReachabilityRouteTable(
      RouteTable("route_no_default.txt"));
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(1499));
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, SystemInfo::GetNetworkType());
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(SystemInfo::kNetworkTypeNone, SystemInfo::GetNetworkType());

  zy_shim::SetSCNetworkReachabilityRouteTable(RouteTable("route_mixed.txt"));
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(1000));
  EXPECT_EQ(SystemInfo::kNetworkTypeNone, SystemInfo::GetNetworkType());
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(500));
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, SystemInfo::GetNetworkType());
}

TEST_F(SystemInfoNetworkTest, UnreadableFlagsLeaveTheCacheAlone) {
  zy_shim::SetSCNetworkReachabilityRouteTable(RouteTable("route_default.txt"));
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, SystemInfo::GetNetworkType());
  clock_.Advance(mav_base::TimeDelta::FromSeconds(2));

  zy_shim::SetSCNetworkReachabilityRouteTable(RouteTable("no_such_table"));
  EXPECT_EQ(SystemInfo::kNetworkTypeNone, SystemInfo::GetNetworkType());
  // Had the failure been cached, this would still say none.
  zy_shim::SetSCNetworkReachabilityRouteTable(RouteTable("route_default.txt"));
  EXPECT_EQ(SystemInfo::kNetworkTypeWifi, SystemInfo::GetNetworkType());
}

TEST(SystemInfoTest, NetworkTypeFromFlagsAndRadio) {
  using zy_shim::kSCNetworkReachabilityFlagsConnectionOnDemand;
  using zy_shim::kSCNetworkReachabilityFlagsConnectionOnTraffic;
  using zy_shim::kSCNetworkReachabilityFlagsConnectionRequired;
  using zy_shim::kSCNetworkReachabilityFlagsInterventionRequired;
  using zy_shim::kSCNetworkReachabilityFlagsReachable;
  struct FlagCase {
    uint32_t flags;
    uint32_t type;
  } const kFlagCases[] = {
      {0, 0},
      {kSCNetworkReachabilityFlagsReachable, 1},
      {kSCNetworkReachabilityFlagsReachable |
           kSCNetworkReachabilityFlagsConnectionRequired,
       0},
      {kSCNetworkReachabilityFlagsConnectionOnTraffic, 1},
      {kSCNetworkReachabilityFlagsConnectionOnDemand, 1},
      {kSCNetworkReachabilityFlagsConnectionOnDemand |
           kSCNetworkReachabilityFlagsInterventionRequired,
       0},
      // Intervention blocks the on-demand rule only.
      {kSCNetworkReachabilityFlagsConnectionOnTraffic |
           kSCNetworkReachabilityFlagsInterventionRequired |
           kSCNetworkReachabilityFlagsReachable,
       1},
  };
  for (const auto& c : kFlagCases) {
    EXPECT_EQ(c.type, internal::NetworkTypeFromReachabilityFlags(c.flags))
        << c.flags;
  }

  struct RadioCase {
    uint32_t base;
    std::string technology;
    uint32_t type;
  } const kRadioCases[] = {
      {1, "", 1},
      {0, "", 0},
      {1, zy_shim::CTRadioAccessTechnologyNR, 6},
      {1, zy_shim::CTRadioAccessTechnologyNRNSA, 6},
      {1, zy_shim::CTRadioAccessTechnologyLTE, 2},
      {1, zy_shim::CTRadioAccessTechnologyEdge, 4},
      {1, zy_shim::CTRadioAccessTechnologyGPRS, 4},
      {1, "CTRadioAccessTechnologyWCDMA", 3},
      {1, "something new", 3},
  };
  for (const auto& c : kRadioCases) {
    EXPECT_EQ(c.type,
              internal::NetworkTypeForRadioTechnology(c.base, c.technology))
        << c.technology;
  }
}

TEST(SystemInfoTest, AppNameFallsBackThroughTheBundleKeys) {
  struct Case {
    std::map<std::string, std::string> info;
    const char* name;
  } const kCases[] = {
      {{{"CFBundleDisplayName", "Kora"},
        {"CFBundleName", "kora-app"},
        {"CFBundleIdentifier", "com.example.kora"}},
       "Kora"},
      {{{"CFBundleDisplayName", ""},
        {"CFBundleName", "kora-app"},
        {"CFBundleIdentifier", "com.example.kora"}},
       "kora-app"},
      {{{"CFBundleIdentifier", "com.example.kora"}}, "com.example.kora"},
      {{}, ""},
  };
  for (const auto& c : kCases) {
    zy_shim::SetMainBundleInfoDictionary(c.info);
    EXPECT_EQ(c.name, internal::ComputeAppName());
  }
  zy_shim::SetMainBundleInfoDictionary({});
}

class SystemInfoDeviceUuidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "sysinfo_root_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    root_ = templ;
    zy_shim::SetSandboxRoot(root_);
  }
  void TearDown() override {
    zy_shim::SetSandboxRoot("");
    mav_base::DeleteFileRecursively(mav_base::FilePath(root_));
  }

  std::string root_;
};

bool LooksLikeV4Uuid(const std::string& id) {
  if (id.size() != 36)
    return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-')
        return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return id[14] == '4' && strchr("89AB", id[19]) != nullptr;
}

TEST_F(SystemInfoDeviceUuidTest, IdentifierIsKeptInItsSuite) {
  const std::string first = internal::LoadOrCreateDeviceUuid();
  EXPECT_TRUE(LooksLikeV4Uuid(first)) << first;
  // A later launch reads the stored one.
  EXPECT_EQ(first, internal::LoadOrCreateDeviceUuid());
  auto suite =
      zy_shim::NSUserDefaults::InitWithSuiteName("zy.tableName.DeviceInfo");
  ASSERT_TRUE(suite);
  EXPECT_EQ(first, suite->StringForKey("DEVICE_INFO_UUID_KEY").value_or(""));

  // Once the key is gone, a new identifier is made and stored.
  suite->RemoveObjectForKey("DEVICE_INFO_UUID_KEY");
  const std::string second = internal::LoadOrCreateDeviceUuid();
  EXPECT_TRUE(LooksLikeV4Uuid(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(second, suite->StringForKey("DEVICE_INFO_UUID_KEY").value_or(""));

  // An empty stored value counts as missing.
  suite->SetObjectForKey(
      zy_shim::NSUserDefaultsObject::StringWithUTF8String(""),
      "DEVICE_INFO_UUID_KEY");
  const std::string third = internal::LoadOrCreateDeviceUuid();
  EXPECT_TRUE(LooksLikeV4Uuid(third));
  EXPECT_NE(second, third);
}

class SystemInfoMicTest : public ::testing::Test {
 protected:
  void TearDown() override {
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(
        zy_shim::AVMediaTypeAudio, zy_shim::AVAuthorizationStatusAuthorized);
    zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio, true);
  }
};

TEST_F(SystemInfoMicTest, PermissionFollowsTheStatus) {
  struct Case {
    zy_shim::AVAuthorizationStatus status;
    int permission;
  } const kCases[] = {
      {zy_shim::AVAuthorizationStatusNotDetermined, 0},
      {zy_shim::AVAuthorizationStatusRestricted, 1},
      {zy_shim::AVAuthorizationStatusDenied, 1},
      {zy_shim::AVAuthorizationStatusAuthorized, 2},
      {static_cast<zy_shim::AVAuthorizationStatus>(4), 2},
  };
  for (const auto& c : kCases) {
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(zy_shim::AVMediaTypeAudio,
                                                   c.status);
    EXPECT_EQ(c.permission, SystemInfo::GetMicPermission()) << c.status;
  }
}

TEST_F(SystemInfoMicTest, RequestAnswersOnTheCallingSequence) {
  struct Case {
    zy_shim::AVAuthorizationStatus status;
    bool answer;
    bool granted;
    int permission_after;
  } const kCases[] = {
      {zy_shim::AVAuthorizationStatusNotDetermined, true, true, 2},
      {zy_shim::AVAuthorizationStatusNotDetermined, false, false, 1},
      {zy_shim::AVAuthorizationStatusDenied, true, false, 1},
      {zy_shim::AVAuthorizationStatusRestricted, true, false, 1},
      {zy_shim::AVAuthorizationStatusAuthorized, false, true, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    zy_shim::SetAVCaptureDeviceAuthorizationStatus(zy_shim::AVMediaTypeAudio,
                                                   c.status);
    zy_shim::SetAVCaptureDeviceRequestAnswer(zy_shim::AVMediaTypeAudio,
                                             c.answer);
    mav_base::ScopedTestSimpleTaskRunner scoped_runner;
    int calls = 0;
    bool granted = !c.granted;
    mav_base::PlatformThreadId ran_on = 0;
    SystemInfo::RequestMicPermission(mav_base::BindOnce(
        [](int* calls, bool* granted, mav_base::PlatformThreadId* ran_on,
           bool g) {
          ++*calls;
          *granted = g;
          *ran_on = mav_base::PlatformThread::CurrentId();
        },
        &calls, &granted, &ran_on));
    // The platform answered elsewhere; the callback waits for this sequence.
    EXPECT_EQ(0, calls);
    EXPECT_EQ(1u, scoped_runner.task_runner()->NumPendingTasks());
    scoped_runner.task_runner()->RunUntilIdle();
    EXPECT_EQ(1, calls);
    EXPECT_EQ(c.granted, granted);
    EXPECT_EQ(mav_base::PlatformThread::CurrentId(), ran_on);
    EXPECT_EQ(c.permission_after, SystemInfo::GetMicPermission());
  }
}

// The forwards read the shared measurer, whose pair serves 1.5 s.
TEST(SystemInfoTest, CpuUsageForwardsToTheSharedMeasurer) {
  struct Case {
    const char* what;
    float (*forward)();
    float (*measurer)();
  } const kCases[] = {
      {"system", &SystemInfo::GetSysCpuUsage, &CpuUsage::GetSysUsage},
      {"app", &SystemInfo::GetAppCpuUsage, &CpuUsage::GetAppUsage},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const float forwarded = c.forward();
    EXPECT_GE(forwarded, 0.0f);
    EXPECT_EQ(c.measurer(), forwarded);
  }
  EXPECT_LE(SystemInfo::GetSysCpuUsage(), 1.0f);
}

// The shared monitor follows the platform's notifications on the default
// centre; the test thread stands in for the main thread.
TEST(SystemInfoTest, BackgroundStateFollowsTheSharedMonitor) {
  zy_shim::UIApplicationResetStateForTesting();
  ZyCAppStateMonitor::start();
  zy_shim::DispatchMainQueueDrain();
  struct Step {
    void (*inject)(zy_shim::NSNotificationCenter*);
    int background;
  } const kSteps[] = {
      {&zy_shim::UIApplicationInjectWillResignActive, 0},
      {&zy_shim::UIApplicationInjectDidEnterBackground, 1},
      {&zy_shim::UIApplicationInjectWillEnterForeground, 0},
      {&zy_shim::UIApplicationInjectDidBecomeActive, 0},
  };
  for (const auto& step : kSteps) {
    step.inject(zy_shim::NSNotificationCenter::DefaultCenter());
    EXPECT_EQ(step.background, SystemInfo::GetAppBackgroundState());
  }
  zy_shim::DispatchMainQueueDrain();
  EXPECT_TRUE(ZyCAppStateMonitor::isAppActive());
}

TEST(SystemInfoDeathTest, RequestWithoutASequenceStops) {
  EXPECT_DEATH(
      SystemInfo::RequestMicPermission(mav_base::BindOnce([](bool) {})),
      "Check failed: ");
}

}  // namespace
}  // namespace mavel
