// The subcommands of the video frame model: the software decoder, the NAL
// parsers, the SEI codec, the video statistics, the pixel-buffer
// conversions and transform, the Annex B / length-prefixed rewriting, and
// the GL base (context, drawing, frame coordinates, effect texts), the
// pixel transfer session, the timed output, the orientation sensor and the
// renderers of a play chain.
#ifndef TOOLS_KORA_PROBE_VIDEO_VIDEO_COMMANDS_H_
#define TOOLS_KORA_PROBE_VIDEO_VIDEO_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterVideoCommands(CommandTable* table);

int RunVidDecode(const std::vector<std::string>& args);
int RunSwVideoEncode(const std::vector<std::string>& args);
int RunNalSplit(const std::vector<std::string>& args);
int RunSei(const std::vector<std::string>& args);
int RunVidStats(const std::vector<std::string>& args);
int RunPixConv(const std::vector<std::string>& args);
int RunAnnexB(const std::vector<std::string>& args);
int RunPixTransform(const std::vector<std::string>& args);
int RunGlInfo(const std::vector<std::string>& args);
int RunGlDraw(const std::vector<std::string>& args);
int RunFrameCoords(const std::vector<std::string>& args);
int RunGlShader(const std::vector<std::string>& args);
int RunPixTransfer(const std::vector<std::string>& args);
int RunTimedOutput(const std::vector<std::string>& args);
int RunGSensor(const std::vector<std::string>& args);
int RunMetalDraw(const std::vector<std::string>& args);
int RunCamera(const std::vector<std::string>& args);
int RunVideoEffect(const std::vector<std::string>& args);
int RunVideoRender(const std::vector<std::string>& args);
int RunVideoEncode(const std::vector<std::string>& args);
int RunVideoEncodeRules(const std::vector<std::string>& args);
int RunScreenShare(const std::vector<std::string>& args);
int RunScreenExtFake(const std::vector<std::string>& args);
int RunTunnelPacket(const std::vector<std::string>& args);
int RunCustomSource(const std::vector<std::string>& args);
int RunCameraManager(const std::vector<std::string>& args);
int RunVideoConsume(const std::vector<std::string>& args);
int RunVideoProduce(const std::vector<std::string>& args);
int RunVideoPreprocess(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_VIDEO_VIDEO_COMMANDS_H_
