// The subcommands of the live player: FLV demultiplexing and payload
// decryption, AMF decoding and the metadata map, play URL stream ids and
// decryption parameters, the audio jitter-buffer controller and the audio
// jitter buffers, the video jitter buffer and the player statistics text,
// and the playback reporter, its white list and the first-frame timing.
#ifndef TOOLS_KORA_PROBE_LIVE_LIVE_COMMANDS_H_
#define TOOLS_KORA_PROBE_LIVE_LIVE_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterLiveCommands(CommandTable* table);

int RunFlvDemux(const std::vector<std::string>& args);
int RunAmfDecode(const std::vector<std::string>& args);
int RunAmfMeta(const std::vector<std::string>& args);
int RunFlvAes(const std::vector<std::string>& args);
int RunLiveId(const std::vector<std::string>& args);
int RunLiveAesValid(const std::vector<std::string>& args);
int RunLiveAjbCtl(const std::vector<std::string>& args);
int RunLiveAjb(const std::vector<std::string>& args);
int RunLiveVjb(const std::vector<std::string>& args);
int RunLiveStatsText(const std::vector<std::string>& args);
int RunLiveReport(const std::vector<std::string>& args);
int RunLiveWhitelist(const std::vector<std::string>& args);
int RunLiveTiming(const std::vector<std::string>& args);
int RunRtmpUrl(const std::vector<std::string>& args);
int RunRtmpPull(const std::vector<std::string>& args);
int RunAccFetch(const std::vector<std::string>& args);
int RunLiveConfig(const std::vector<std::string>& args);
int RunIpv6Fetch(const std::vector<std::string>& args);
int RunLiveNet(const std::vector<std::string>& args);
int RunLivePlay(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_LIVE_LIVE_COMMANDS_H_
