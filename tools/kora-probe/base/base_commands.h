// The subcommands of the engine base: logging, time, hashing and text codecs,
// JSON, zip, the field codec, storage, threads and task queues, logs and
// reports, the dump writer, the debug dashboard and the remote configuration.
#ifndef TOOLS_KORA_PROBE_BASE_BASE_COMMANDS_H_
#define TOOLS_KORA_PROBE_BASE_BASE_COMMANDS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterBaseCommands(CommandTable* table);

int RunLog(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunTimeUtc(const std::vector<std::string>& args);
int RunMd5(const std::vector<std::string>& args);
int RunBase64(const std::vector<std::string>& args);
int RunUtf8Check(const std::vector<std::string>& args);
int RunCmdline(const std::vector<std::string>& args);
int RunPostBench(const std::vector<std::string>& args);
int RunJsonRead(const std::vector<std::string>& args);
int RunJsonWrite(const std::vector<std::string>& args);
int RunZip(const std::vector<std::string>& args);
int RunPbEncode(const std::vector<std::string>& args);
int RunPbDecode(const std::vector<std::string>& args);
int RunStore(const std::vector<std::string>& args);
int RunPts(const std::vector<std::string>& args);
int RunEnv(const std::vector<std::string>& args);
int RunRsaDecrypt(const std::vector<std::string>& args);
int RunSysinfo(const std::vector<std::string>& args);
int RunTimerLateness(const std::vector<std::string>& args);
int RunThreadEcho(const std::vector<std::string>& args);
int RunPoolBench(const std::vector<std::string>& args);
int RunQueues(const std::vector<std::string>& args);
int RunWatchdog(const std::vector<std::string>& args);
int RunStartup(const std::vector<std::string>& args);
int RunLogdemo(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);
int RunOnlineLog(const std::vector<std::string>& args);
int RunStreamId(const std::vector<std::string>& args);
int RunUuid4(const std::vector<std::string>& args);
int RunPaths(const std::vector<std::string>& args);
int RunLogUpload(const std::vector<std::string>& args);
int RunConfig(const std::vector<std::string>& args);
int RunDumpConfig(const std::vector<std::string>& args);
int RunDump(const std::vector<std::string>& args);
int RunDashboard(const std::vector<std::string>& args);
int RunUnwrap(const std::vector<std::string>& args);

// Reads "PRODUCERS TASKS" (tasks per producer) of the posting benchmarks:
// 1..256 producers, at most 100M tasks in all. False on anything else.
bool ParseProducersAndTasks(const std::vector<std::string>& args,
                            int* producers,
                            int64_t* tasks_per_producer);
// Sleeps until the event-report channel holds nothing or `wait_ms` passed.
void WaitForEventChannel(int64_t wait_ms);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_BASE_BASE_COMMANDS_H_
