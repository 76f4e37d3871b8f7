// The subcommands of kora-probe. Each lives in its own file and is listed
// once in the table of probe_commands.cc.
#ifndef TOOLS_KORA_PROBE_PROBE_COMMAND_H_
#define TOOLS_KORA_PROBE_PROBE_COMMAND_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kora_probe {

// Arguments after the subcommand name. Returns the process exit code.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct ProbeCommand {
  const char* name;
  const char* usage;
  CommandFunction run;
};

// The table, ended by an entry with a null name.
const ProbeCommand* GetProbeCommands();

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
int RunIp(const std::vector<std::string>& args);
int RunUrl(const std::vector<std::string>& args);
int RunUrlQuery(const std::vector<std::string>& args);
int RunNetError(const std::vector<std::string>& args);
int RunErrno(const std::vector<std::string>& args);
int RunTcpConnect(const std::vector<std::string>& args);
int RunUdpRecv(const std::vector<std::string>& args);
int RunUdpSend(const std::vector<std::string>& args);
int RunUdpBind(const std::vector<std::string>& args);
int RunIcmpEcho(const std::vector<std::string>& args);
int RunIpStack(const std::vector<std::string>& args);
int RunFreqLimit(const std::vector<std::string>& args);
int RunWsSettings(const std::vector<std::string>& args);
int RunKoraApi(const std::vector<std::string>& args);
int RunOtlpReport(const std::vector<std::string>& args);
int RunWorkstation(const std::vector<std::string>& args);
int RunUdtBuild(const std::vector<std::string>& args);
int RunUdtParse(const std::vector<std::string>& args);
int RunPacketCrypt(const std::vector<std::string>& args);
int RunPacketIv(const std::vector<std::string>& args);
int RunEcdh(const std::vector<std::string>& args);
int RunTeaEncrypt(const std::vector<std::string>& args);
int RunSipMessage(const std::vector<std::string>& args);
int RunSipHelper(const std::vector<std::string>& args);
int RunSipLayerRegister(const std::vector<std::string>& args);
int RunHttp(const std::vector<std::string>& args);
int RunHttpEncode(const std::vector<std::string>& args);
int RunLogdemo(const std::vector<std::string>& args);
int RunReport(const std::vector<std::string>& args);
int RunOnlineLog(const std::vector<std::string>& args);
int RunStreamId(const std::vector<std::string>& args);
int RunUuid4(const std::vector<std::string>& args);
int RunResolve(const std::vector<std::string>& args);
int RunTcpChannel(const std::vector<std::string>& args);
int RunUdpChannel(const std::vector<std::string>& args);
int RunSyncSocket(const std::vector<std::string>& args);
int RunNtp(const std::vector<std::string>& args);
int RunSipUa(const std::vector<std::string>& args);
int RunRsEncode(const std::vector<std::string>& args);
int RunRsDecode(const std::vector<std::string>& args);
int RunRsSweep(const std::vector<std::string>& args);
int RunArqReplay(const std::vector<std::string>& args);
int RunHistoryReplay(const std::vector<std::string>& args);
int RunBweReplay(const std::vector<std::string>& args);
int RunCapi(const std::vector<std::string>& args);
int RunFfi(const std::vector<std::string>& args);
int RunSpl(const std::vector<std::string>& args);
int RunVad(const std::vector<std::string>& args);
int RunDelayReplay(const std::vector<std::string>& args);
int RunNackReplay(const std::vector<std::string>& args);
int RunPacketBuffer(const std::vector<std::string>& args);
int RunPaths(const std::vector<std::string>& args);
#if defined(KORA_PROBE_HAS_OBJC)
int RunObjcText(const std::vector<std::string>& args);
int RunObjc(const std::vector<std::string>& args);
#endif
int RunSigMsg(const std::vector<std::string>& args);
int RunBizInfo(const std::vector<std::string>& args);
// The tree of a field-codec message as pb-decode prints it, and a byte
// string quoted the way it quotes one.
std::string PbDecodeText(const std::string& bytes);
std::string PbQuoted(const std::string& bytes);
int RunPacerSim(const std::vector<std::string>& args);
int RunQosSim(const std::vector<std::string>& args);
int RunPaceUdp(const std::vector<std::string>& args);
int RunDumpConfig(const std::vector<std::string>& args);
int RunDump(const std::vector<std::string>& args);
int RunDashboard(const std::vector<std::string>& args);
int RunSipLogin(const std::vector<std::string>& args);
int RunJbOp(const std::vector<std::string>& args);
int RunSonqWrite(const std::vector<std::string>& args);
int RunSonqRead(const std::vector<std::string>& args);
int RunSonqStream(const std::vector<std::string>& args);
int RunSonqRecover(const std::vector<std::string>& args);
int RunMutedAudio(const std::vector<std::string>& args);

// Reads all of standard input.
std::string ReadStdin();
// Prints "usage: kora-probe <usage>" to standard error; returns 2.
int UsageError(const ProbeCommand& command);
int UsageError(const char* name);
// Reads "PRODUCERS TASKS" (tasks per producer) of the posting benchmarks:
// 1..256 producers, at most 100M tasks in all. False on anything else.
bool ParseProducersAndTasks(const std::vector<std::string>& args,
                            int* producers,
                            int64_t* tasks_per_producer);
// Sleeps until the event-report channel holds nothing or `wait_ms` passed.
void WaitForEventChannel(int64_t wait_ms);
int RunLogUpload(const std::vector<std::string>& args);
int RunConfig(const std::vector<std::string>& args);
int RunMixHttps(const std::vector<std::string>& args);
int RunMixRun(const std::vector<std::string>& args);
int RunMixTrim(const std::vector<std::string>& args);
int RunTransport(const std::vector<std::string>& args);
int RunPing(const std::vector<std::string>& args);
int RunVidPacketize(const std::vector<std::string>& args);
int RunVidDepacketize(const std::vector<std::string>& args);
int RunSpsParse(const std::vector<std::string>& args);
int RunMutedVideo(const std::vector<std::string>& args);
int RunSpeedTest(const std::vector<std::string>& args);
int RunSigCmd(const std::vector<std::string>& args);
int RunSigTask(const std::vector<std::string>& args);
int RunVexaRecords(const std::vector<std::string>& args);
int RunVidJbSim(const std::vector<std::string>& args);
int RunSsoPack(const std::vector<std::string>& args);
int RunFuncStats(const std::vector<std::string>& args);
int RunFuncUsage(const std::vector<std::string>& args);
int RunCompletionRecord(const std::vector<std::string>& args);
int RunStatsCollect(const std::vector<std::string>& args);
int RunCompletionSim(const std::vector<std::string>& args);
int RunRoomSim(const std::vector<std::string>& args);
int RunJbReplay(const std::vector<std::string>& args);
int RunJbAssess(const std::vector<std::string>& args);
int RunAudioSelector(const std::vector<std::string>& args);
int RunSipCall(const std::vector<std::string>& args);
int RunSigStorage(const std::vector<std::string>& args);
int RunSigResolver(const std::vector<std::string>& args);
int RunSigClient(const std::vector<std::string>& args);
int RunEngine(const std::vector<std::string>& args);
int RunRoomAudio(const std::vector<std::string>& args);
int RunAppTerminate(const std::vector<std::string>& args);
int RunUnwrap(const std::vector<std::string>& args);
int RunRecvStats(const std::vector<std::string>& args);
int RunLocalChannels(const std::vector<std::string>& args);
int RunLevelDetect(const std::vector<std::string>& args);
int RunMediaRelay(const std::vector<std::string>& args);
int RunAudioEncode(const std::vector<std::string>& args);
int RunRemoteDispatch(const std::vector<std::string>& args);
int RunRemoteSubs(const std::vector<std::string>& args);
int RunRoomVideo(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_PROBE_COMMAND_H_
