#include "tools/kora-probe/recording/recording_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"record",
     "record --out PATH --format 1|2|3|4|5 --type 0|1|2 [--fill] "
     "[--interval MS] [--audio-wav FILE] [--video-h264 FILE --fps F] "
     "[--drop-audio MS:LEN] [--audio-rate R --audio-channels C] "
     "[--resize-at N]   (prints start, progress and complete lines)",
     RunRecord},
    {"adts-header", "adts-header LEN RATE CHANNELS   (the 7 bytes in hex)",
     RunAdtsHeader},
    {"annexb-to-avcc", "annexb-to-avcc HEX   (the converted bytes in hex)",
     RunAnnexbToAvcc},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterRecordingCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
