/*
 * Ties the name of each audio command to its usage line and to the function that runs it. The rows
 * sit in one constant table, which RegisterAudioCommands hands to the program's command table in a
 * single call; nothing here parses arguments or touches audio. A Run function takes the arguments
 * as strings and returns the exit status. Several of them pass their own name to UsageError as a
 * literal, so a command renamed here must be renamed there as well.
 */
#include "tools/kora-probe/audio/audio_commands.h"

namespace kora_probe {

namespace {

// The all-null row ends the table, as Add is passed no length, so new rows go above it. The usage
// lines are plain text kept in step by hand: a flag added to ParseOptions for audio-chain doesn't
// show up here by itself. Adjacent literals are joined without a gap, so each piece that continues
// needs its own space at the end. Writing a function with or without & gives the same pointer.
const ProbeCommand kCommands[] = {
    // The records, texts, channel utilities, rings.
    {"audio-remix",
     "audio-remix --channels N [--relation] IN.wav OUT.wav   (20 ms blocks)",
     RunAudioRemix},
    {"audio-text", "audio-text route|iosource|scene|quality|volumetype VALUE",
     RunAudioText},
    {"audio-event", "audio-event TEXT CODE MESSAGE [DETAIL]", RunAudioEvent},

    // The volume, level and spectrum.
    {"audio-volume", "audio-volume --volume V IN.wav OUT.wav", RunAudioVolume},
    {"audio-level", "audio-level PEAK...", RunAudioLevel},
    {"audio-spectrum", "audio-spectrum [--block-ms N] IN.wav",
     RunAudioSpectrum},

    // The resamplers.
    {"audio-resample",
     "audio-resample --kind 0|1|2 --rate R [--channels C] "
     "[--block-frames N | --block-ms N] [--simd plain|sse|avx2] IN.wav "
     "OUT.wav",
     RunAudioResample},

    // The mixer and abnormal-capture detectors.
    {"audio-mix",
     "audio-mix [--rate R] [--channels C] [--ms N] OUT.wav IN.wav...",
     RunAudioMix},
    {"audio-detect",
     "audio-detect [--mode 0|1] [--sample-lost] [--chunk-ms 20|10] IN.wav",
     RunAudioDetect},

    // The data callbacks.
    {"audio-callback",
     "audio-callback --format RATE,CH,SAMPLES,ro|rw IN.wav OUT.wav, or "
     "[--format ...] --mixed PLAYOUT.wav IN.wav OUT.wav",
     RunAudioCallback},

    // The codecs.
    {"audio-codec",
     "audio-codec encode --codec aac|opus [--bitrate BPS] [--frame-ms 20|40] "
     "[--mode 0|1|2] [--vbr] [--fec] IN.wav OUT | decode --codec aac|opus "
     "[--rate R] [--channels C] IN OUT.wav",
     RunAudioCodec},
    {"audio-asc", "audio-asc HEX", RunAudioAsc},
    {"audio-opus-options",
     "audio-opus-options CHANNELS RATE MODE FEC BITRATE_MODE",
     RunAudioOpusOptions},

    // The audio unit and device policies.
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

    // The device seam.
    {"audio-fine-buffer",
     "audio-fine-buffer playout --rate R --channels C [--chunk-ms 10|20] "
     "[--short-at N] FRAMES... | capture --want-rate R --channels C "
     "--in-rate R2 --in-frames N --blocks K",
     RunAudioFineBuffer},

    // The capture and playout chains.
    {"audio-chain",
     "audio-chain [--capture IN.wav --capture-format RATE,CH] [--3a-gain G] "
     "[--observer OBS.wav] [--track T.wav]... [--render OUT.wav --render-ms "
     "10|20] [--playout-volume V] [--dump DIR]",
     RunAudioChain},

    // The audio session.
    {"audio-session-config",
     "audio-session-config ROUTE VOIP RECORD LOW_LATENCY A2DP FACTOR "
     "[--version V] [--model ID]",
     RunAudioSessionConfig},

    // The audio engine.
    {"audio-engine",
     "audio-engine --mic wav:F|tone:HZ|silence [--custom-capture F.wav] "
     "[--track T.wav]... [--loopback L.wav] [--sent SENT.wav] --speaker "
     "OUT.wav [--playout-volume V] [--capture-volume V] [--seconds S] "
     "[--fast]",
     RunAudioEngine},

    // Music decoding.

    {"music-decode",
     "music-decode PATH_OR_URL [--start MS] [--seek-at MS:TO] "
     "[--out FILE.pcm] [--pcm-clip]",
     RunMusicDecode},
    {"music-cache",
     "music-cache PATH [--precise] [--read-ms N] [--seek MS] [--reverse]",
     RunMusicCache},
    {"clip-cache", "clip-cache PATH...", RunClipCache},

    // The iOS audio device.
    {"audio-session",
     "audio-session [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav] "
     "[--track T.wav] [--fast] < SCRIPT (lines \"T OP ARGS\")",
     RunAudioSession},

    // Music playback.

    {"music-copyright",
     "music-copyright PATH --room R --user U [--component fake]",
     RunMusicCopyright},

    // The music manager and its players.

    {"music-play",
     "music-play [--ms TOTAL] [--playout-wav FILE] [--publish-wav FILE] "
     "[--rate R] ID=PATH[,loop=N][,start=MS][,end=MS][,publish=0|1]"
     "[,playout_vol=V][,publish_vol=V][,short=0|1]... "
     "[seek:ID:MS@T|pause:ID@T|resume:ID@T|stop:ID@T|allvol:V@T]...",
     RunMusicPlay},

    {nullptr, nullptr, nullptr},
};

}  // namespace

// Call this before a command is looked up, or the audio names won't be in the table. The rows have
// static storage, so pointers to them or to their strings stay valid for as long as the program
// runs.
void RegisterAudioCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
