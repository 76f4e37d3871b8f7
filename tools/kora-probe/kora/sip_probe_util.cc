/*
 * Puts a run's configuration in force in a fixed order: file, environment variable, reload, then a
 * fresh settings singleton that takes the proxy.
 */
#include "tools/kora-probe/kora/sip_probe_util.h"

#include <stdlib.h>

#include <fstream>

#include "kora/config/workstation_config.h"
#include "kora/core/kora_setting_impl.h"

namespace kora_probe {

std::string UseWorkstationConfig(const std::string& dir,
                          const nlohmann::json& config,
                          const std::string& outbound_proxy) {
  const std::string path = dir + "/workstation.json";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before Reload runs.
  std::ofstream(path) << config.dump();
  setenv(kora::WorkstationConfig::kFileVariable, path.c_str(), 1);
  kora::WorkstationConfig::Reload();
  kora::KoraSettingImpl::destroyShareInstance();
  kora::KoraSettingImpl::getShareInstance()->setOutboundProxy(
      outbound_proxy.c_str());
  return path;
}

}  // namespace kora_probe
