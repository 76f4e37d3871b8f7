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
    {"audio-resample",
     "audio-resample --kind 0|1|2 --rate R [--channels C] "
     "[--block-frames N | --block-ms N] [--simd plain|sse|avx2] IN.wav "
     "OUT.wav",
     RunAudioResample},

    // The mixer and abnormal-capture detectors.
    // (rows: mix)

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
