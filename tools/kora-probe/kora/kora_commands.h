// The subcommands of the workstation: its settings and telemetry, the SIP layer
// and user agent, the workstation itself and its C API and Flutter face.
#ifndef TOOLS_KORA_PROBE_KORA_KORA_COMMANDS_H_
#define TOOLS_KORA_PROBE_KORA_KORA_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterKoraCommands(CommandTable* table);

int RunFreqLimit(const std::vector<std::string>& args);
int RunWsSettings(const std::vector<std::string>& args);
int RunKoraApi(const std::vector<std::string>& args);
int RunOtlpReport(const std::vector<std::string>& args);
int RunWorkstation(const std::vector<std::string>& args);
int RunSipMessage(const std::vector<std::string>& args);
int RunSipHelper(const std::vector<std::string>& args);
int RunSipLayerRegister(const std::vector<std::string>& args);
int RunSipUa(const std::vector<std::string>& args);
int RunCapi(const std::vector<std::string>& args);
int RunFfi(const std::vector<std::string>& args);
int RunSipLogin(const std::vector<std::string>& args);
int RunSipCall(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_KORA_KORA_COMMANDS_H_
