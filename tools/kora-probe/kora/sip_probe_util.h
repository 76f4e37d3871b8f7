// What the SIP subcommands share: the workstation configuration of a run,
// written into the run's folder and put in force.
#ifndef TOOLS_KORA_PROBE_KORA_SIP_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_KORA_SIP_PROBE_UTIL_H_

#include <string>

#include "nlohmann/json.hpp"

namespace kora_probe {

// Writes `config` as DIR/workstation.json, points the workstation at it
// (reloaded at once) and makes the settings again with `outbound_proxy`.
// Returns the file's path.
std::string UseWorkstationConfig(const std::string& dir,
                          const nlohmann::json& config,
                          const std::string& outbound_proxy);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_KORA_SIP_PROBE_UTIL_H_
