// The subcommands of the room signalling: the signal messages and commands,
// signal tasks, storage and server resolution, the signal client and the
// engine, mixed transcoding, completion reports and statistics, the speed test
// and the room-server simulator.
#ifndef TOOLS_KORA_PROBE_ROOM_SIGNAL_ROOM_SIGNAL_COMMANDS_H_
#define TOOLS_KORA_PROBE_ROOM_SIGNAL_ROOM_SIGNAL_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterRoomSignalCommands(CommandTable* table);

int RunSigMsg(const std::vector<std::string>& args);
int RunBizInfo(const std::vector<std::string>& args);
int RunMixHttps(const std::vector<std::string>& args);
int RunMixRun(const std::vector<std::string>& args);
int RunMixTrim(const std::vector<std::string>& args);
int RunSpeedTest(const std::vector<std::string>& args);
int RunSigCmd(const std::vector<std::string>& args);
int RunSigTask(const std::vector<std::string>& args);
int RunVexaRecords(const std::vector<std::string>& args);
int RunSsoPack(const std::vector<std::string>& args);
int RunFuncStats(const std::vector<std::string>& args);
int RunFuncUsage(const std::vector<std::string>& args);
int RunCompletionRecord(const std::vector<std::string>& args);
int RunStatsCollect(const std::vector<std::string>& args);
int RunCompletionSim(const std::vector<std::string>& args);
int RunRoomSim(const std::vector<std::string>& args);
int RunSigStorage(const std::vector<std::string>& args);
int RunSigResolver(const std::vector<std::string>& args);
int RunSigClient(const std::vector<std::string>& args);
int RunEngine(const std::vector<std::string>& args);
int RunAppTerminate(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_SIGNAL_ROOM_SIGNAL_COMMANDS_H_
