#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    // The records, texts, channel utilities, rings.
    // (rows: toolbox_a)

    // The volume, level and spectrum.
    // (rows: toolbox_b)
    {"audio-volume", "audio-volume --volume V IN.wav OUT.wav", RunAudioVolume},
    {"audio-level", "audio-level PEAK...", RunAudioLevel},
    {"audio-spectrum", "audio-spectrum [--block-ms N] IN.wav",
     RunAudioSpectrum},

    // The resamplers.
    // (rows: resample)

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
