#include "tools/kora-probe/codec/codec_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"h264enc-defaults",
     "h264enc-defaults [--complexity-defaults]   (NAME=VALUE per field)",
     RunH264EncDefaults},
    {"h264enc-validate",
     "h264enc-validate [--base] [NAME=VALUE ...]   (log lines, changed "
     "fields, result=N)",
     RunH264EncValidate},
    {"h264enc-init", "h264enc-init [NAME=VALUE ...]   (log lines, init=N)",
     RunH264EncInit},
    {"h264enc-alloc", "h264enc-alloc ALIGN SIZE...", RunH264EncAlloc},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterCodecCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
