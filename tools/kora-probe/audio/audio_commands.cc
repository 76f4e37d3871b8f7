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

    // The data callbacks.
    // (rows: callback)

    // The codecs.
    // (rows: codec)

    // The audio unit and device policies.
    // (rows: unit)
    {"audio-unit",
     "audio-unit [--type 1|2] [--rate R] [--channels C] [--record] [--play] "
     "[--in wav:F|tone:HZ|silence|loopback] [--out wav:F|null] [--io-ms N] "
     "[--seconds S] [--fast] [--fault init:N|new:STATUS|render:AT_MS:COUNT|"
     "stall:AT_MS:MS|format:AT_MS]...",
     &RunAudioUnit},
    {"audio-policy",
     "audio-policy < lines: voip TYPE ROUTE RECORD REMOTE FORCE [MODEL "
     "VERSION] | route SYSTEM USER | model ID VERSION | options BITS "
     "[VERSION] | category INDEX | T start MS | T want RECORD PLAY | T play | "
     "T capture PEAK | T stop",
     &RunAudioPolicy},

    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterAudioCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
