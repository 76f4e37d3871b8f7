#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    // The records, texts, channel utilities, rings.
    // (rows: toolbox_a)

    // The volume, level and spectrum.
    // (rows: toolbox_b)

    // The resamplers.
    // (rows: resample)

    // The mixer and abnormal-capture detectors.
    // (rows: mix)
    {"audio-mix",
     "audio-mix [--rate R] [--channels C] [--ms N] OUT.wav IN.wav...",
     RunAudioMix},
    {"audio-detect",
     "audio-detect [--mode 0|1] [--sample-lost] [--chunk-ms 20|10] IN.wav",
     RunAudioDetect},

    // The data callbacks.
    // (rows: callback)

    // The codecs.
    // (rows: codec)

    // The audio unit and device policies.
    // (rows: unit)

    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterAudioCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
