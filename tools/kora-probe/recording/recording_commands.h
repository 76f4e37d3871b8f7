// The subcommands of the local recorder: a recording fed from files, the
// ADTS header of the AAC writer, the MP4 writer's Annex B conversion.
#ifndef TOOLS_KORA_PROBE_RECORDING_RECORDING_COMMANDS_H_
#define TOOLS_KORA_PROBE_RECORDING_RECORDING_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterRecordingCommands(CommandTable* table);

int RunRecord(const std::vector<std::string>& args);
int RunAdtsHeader(const std::vector<std::string>& args);
int RunAnnexbToAvcc(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_RECORDING_RECORDING_COMMANDS_H_
