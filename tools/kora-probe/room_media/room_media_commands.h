// The subcommands of the room media: the transport's wire format and crypto,
// FEC, ARQ and bandwidth estimation, the audio jitter-buffer core and Sonq
// packets, pacing and QoS, video packetizing and its jitter buffer, muted
// producers, the room audio and video, the local and remote channels and the
// media relay.
#ifndef TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_MEDIA_COMMANDS_H_
#define TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_MEDIA_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterRoomMediaCommands(CommandTable* table);

int RunUdtBuild(const std::vector<std::string>& args);
int RunUdtParse(const std::vector<std::string>& args);
int RunPacketCrypt(const std::vector<std::string>& args);
int RunPacketIv(const std::vector<std::string>& args);
int RunEcdh(const std::vector<std::string>& args);
int RunTeaEncrypt(const std::vector<std::string>& args);
int RunRsEncode(const std::vector<std::string>& args);
int RunRsDecode(const std::vector<std::string>& args);
int RunRsSweep(const std::vector<std::string>& args);
int RunArqReplay(const std::vector<std::string>& args);
int RunHistoryReplay(const std::vector<std::string>& args);
int RunBweReplay(const std::vector<std::string>& args);
int RunSpl(const std::vector<std::string>& args);
int RunVad(const std::vector<std::string>& args);
int RunDelayReplay(const std::vector<std::string>& args);
int RunNackReplay(const std::vector<std::string>& args);
int RunPacketBuffer(const std::vector<std::string>& args);
int RunPacerSim(const std::vector<std::string>& args);
int RunQosSim(const std::vector<std::string>& args);
int RunPaceUdp(const std::vector<std::string>& args);
int RunJbOp(const std::vector<std::string>& args);
int RunSonqWrite(const std::vector<std::string>& args);
int RunSonqRead(const std::vector<std::string>& args);
int RunSonqStream(const std::vector<std::string>& args);
int RunSonqRecover(const std::vector<std::string>& args);
int RunMutedAudio(const std::vector<std::string>& args);
int RunTransport(const std::vector<std::string>& args);
int RunPing(const std::vector<std::string>& args);
int RunVidPacketize(const std::vector<std::string>& args);
int RunVidDepacketize(const std::vector<std::string>& args);
int RunSpsParse(const std::vector<std::string>& args);
int RunMutedVideo(const std::vector<std::string>& args);
int RunVidJbSim(const std::vector<std::string>& args);
int RunJbReplay(const std::vector<std::string>& args);
int RunJbAssess(const std::vector<std::string>& args);
int RunAudioSelector(const std::vector<std::string>& args);
int RunRoomAudio(const std::vector<std::string>& args);
int RunRoomCall(const std::vector<std::string>& args);
int RunRecvStats(const std::vector<std::string>& args);
int RunLevelDetect(const std::vector<std::string>& args);
int RunMediaRelay(const std::vector<std::string>& args);
int RunLocalChannels(const std::vector<std::string>& args);
int RunAudioEncode(const std::vector<std::string>& args);
int RunRemoteDispatch(const std::vector<std::string>& args);
int RunRemoteSubs(const std::vector<std::string>& args);
// Returns to its caller only while setting up: the UsageError result for bad options, 1 when an
// input or output file cannot be opened, 2 when the engine host cannot start. Once the engine
// exists, every path finishes in RoomProbeEngine::End, which calls _exit, so code placed after the
// call, destructors of the caller's objects and atexit handlers do not run. The process then exits
// with 1 after a failed join, a local channel that could not be made or a failed write of received
// frames or decoded pictures, and with 0 otherwise. `args` starts at the first option, without the
// subcommand's name.
int RunRoomVideo(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_ROOM_MEDIA_ROOM_MEDIA_COMMANDS_H_
