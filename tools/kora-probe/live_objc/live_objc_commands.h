// The live-objc subcommand of kora-probe (built only with the live
// player's Objective-C faces): the value classes, the premier's settings
// and both generations of players.
#ifndef TOOLS_KORA_PROBE_LIVE_OBJC_LIVE_OBJC_COMMANDS_H_
#define TOOLS_KORA_PROBE_LIVE_OBJC_LIVE_OBJC_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds live-objc to `table`.
void RegisterLiveObjcCommands(CommandTable* table);

// Each takes the arguments after its own name.
int RunLiveObjcDescribe(const std::vector<std::string>& args);
int RunLiveObjcPremier(const std::vector<std::string>& args);
int RunLiveObjcV2(const std::vector<std::string>& args);
int RunLiveObjcV1(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_LIVE_OBJC_LIVE_OBJC_COMMANDS_H_
