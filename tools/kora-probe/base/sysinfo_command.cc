#include "tools/kora-probe/base/base_commands.h"

#include <stdio.h>

#include <string>

#include "base/cpu.h"
#include "base/system/sys_info.h"
#include "mavel_base/system/system_info.h"
#include "net/base/ip_address.h"

namespace kora_probe {

// kora-probe sysinfo: what system information reports about this machine,
// one "name: value" line each. The device id lives in the sandbox (the
// KORA_SANDBOX_ROOT setting), so it stays the same from run to run.
int RunSysinfo(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("sysinfo");
  using mavel::SystemInfo;
  mav_net::IPAddress gateway;
  const bool have_gateway = SystemInfo::GetGatewayAddress(&gateway) == 0;
  const mav_base::CPU cpu;
  printf("platform_identifier: %s\n",
         SystemInfo::GetPlatformIdentifier().c_str());
  printf("device_model: %s\n", SystemInfo::GetPlatformInfo().c_str());
  printf("platform: %s\n", SystemInfo::GetPlatformName().c_str());
  printf("os_version: %s\n", SystemInfo::GetSystemOSVersion().c_str());
  printf("memory_mib: %u\n", SystemInfo::GetAppMemoryUsage());
  printf("cpu: %s\n", cpu.cpu_brand().c_str());
  printf("cpu_count: %d\n", mav_base::SysInfo::NumberOfProcessors());
  printf("network_type: %u\n", SystemInfo::GetNetworkType());
  printf("gateway: %s\n", have_gateway ? gateway.ToString().c_str() : "none");
  printf("device_id: %s\n", SystemInfo::GetDeviceUuid().c_str());
  printf("mic_permission: %d\n", SystemInfo::GetMicPermission());
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kora_probe
