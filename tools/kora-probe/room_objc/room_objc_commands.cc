#include "tools/kora-probe/room_objc/room_objc_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"objc-room-values",
     "objc-room-values CLASS...   (every property of a fresh object of the "
     "room API's Objective-C value classes; copy_independent=1|0 for the "
     "classes that copy)",
     RunObjcRoomValues},
    {"objc-room-convert",
     "objc-room-convert CLASS key=value...   (the object converted into its "
     "engine record, field=value in the record's order; rect=x,y,w,h, lists "
     "as a,b)",
     RunObjcRoomConvert},
    {"objc-effect-ids",
     "objc-effect-ids N...   (the music id of each legacy sound effect and "
     "of the legacy background music)",
     RunObjcEffectIds},
    {"objc-adapter",
     "objc-adapter [--implements SEL,SEL...] EVENT...   (events: enter:R, "
     "user-online:U, video-available:U:TYPE:0|1, stats:LOCAL:REMOTE, "
     "volume:U:V..., extra:N, speed-legacy-reenter, bad-utf8; one line per "
     "delegate message)",
     RunObjcAdapter},
    {"objc-vod",
     "objc-vod --pcm FILE --rate R --channels C --speaker OUT.wav "
     "[--volume V] [--pause-at MS --resume-at MS]   (FILE, s16le, played "
     "through one VexaAudioVodTrack in 20 ms frames; the speaker to "
     "OUT.wav)",
     RunObjcVod},
    {"objc-room",
     "objc-room --env JSON --root DIR --user U --room N [--app ID] "
     "[--seconds S] [--mic wav:F|tone:HZ|silence] [--speaker OUT.wav] "
     "[--queue main|own] [--sub-clouds K] [--legacy]   (one process in a "
     "room through [VexaCloud sharedInstance]; one line per delegate "
     "message, last version=TEXT)",
     RunObjcRoom},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterRoomObjcCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
