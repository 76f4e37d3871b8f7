#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    // The records, texts, channel utilities, rings.
    // (rows: toolbox_a)
    {"audio-remix",
     "audio-remix --channels N [--relation] IN.wav OUT.wav   (20 ms blocks)",
     RunAudioRemix},
    {"audio-text", "audio-text route|iosource|scene|quality|volumetype VALUE",
     RunAudioText},
    {"audio-event", "audio-event TEXT CODE MESSAGE [DETAIL]", RunAudioEvent},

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

    // The device seam.
    // (rows: seam)
    {"audio-fine-buffer",
     "audio-fine-buffer playout --rate R --channels C [--chunk-ms 10|20] "
     "[--short-at N] FRAMES... | capture --want-rate R --channels C "
     "--in-rate R2 --in-frames N --blocks K",
     RunAudioFineBuffer},

    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterAudioCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
