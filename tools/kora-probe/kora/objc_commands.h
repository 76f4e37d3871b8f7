// The subcommands of the workstation's Objective-C face, in a library of
// their own so that only they are Objective-C++.
#ifndef TOOLS_KORA_PROBE_KORA_OBJC_COMMANDS_H_
#define TOOLS_KORA_PROBE_KORA_OBJC_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds objc-text and objc to `table`.
void RegisterObjcCommands(CommandTable* table);

int RunObjcText(const std::vector<std::string>& args);
int RunObjc(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_KORA_OBJC_COMMANDS_H_
