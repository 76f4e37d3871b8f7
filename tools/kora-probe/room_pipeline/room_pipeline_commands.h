// The subcommands of the room pipeline: the room API's values and the
// pipeline's conversions, the client fan-out, the server configuration's
// storage, and a pipeline driven against the room simulator.
#ifndef TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_PIPELINE_COMMANDS_H_
#define TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_PIPELINE_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterRoomPipelineCommands(CommandTable* table);

int RunPipelineValues(const std::vector<std::string>& args);
int RunPipelineFanout(const std::vector<std::string>& args);
int RunServerConfig(const std::vector<std::string>& args);
int RunPipeline(const std::vector<std::string>& args);
int RunAudioQuality(const std::vector<std::string>& args);
int RunVodTrack(const std::vector<std::string>& args);
int RunManagerApi(const std::vector<std::string>& args);
int RunRoomApi(const std::vector<std::string>& args);
int RunCallQuality(const std::vector<std::string>& args);
int RunRoomApiConvert(const std::vector<std::string>& args);
int RunRoomMusic(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_PIPELINE_ROOM_PIPELINE_COMMANDS_H_
