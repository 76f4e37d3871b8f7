// The subcommands of the software video encoder: parameter defaults and
// validation, initialisation with its log and context sizes, the aligned
// allocator, the pixel kernels, motion-vector prediction, the bit writer
// and NAL unit packing, input-picture preprocessing, parameter sets and
// whole-stream encoding.
#ifndef TOOLS_KORA_PROBE_CODEC_CODEC_COMMANDS_H_
#define TOOLS_KORA_PROBE_CODEC_CODEC_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterCodecCommands(CommandTable* table);

int RunH264EncDefaults(const std::vector<std::string>& args);
int RunH264EncValidate(const std::vector<std::string>& args);
int RunH264EncInit(const std::vector<std::string>& args);
int RunH264EncAlloc(const std::vector<std::string>& args);
int RunH264EncBlock(const std::vector<std::string>& args);
int RunH264EncMvp(const std::vector<std::string>& args);
int RunH264EncBits(const std::vector<std::string>& args);
int RunH264EncNal(const std::vector<std::string>& args);
int RunH264EncPreprocess(const std::vector<std::string>& args);
int RunH264EncParamsets(const std::vector<std::string>& args);
int RunH264EncEncode(const std::vector<std::string>& args);
int RunH264EncVp(const std::vector<std::string>& args);
int RunH264EncParallel(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_CODEC_CODEC_COMMANDS_H_
