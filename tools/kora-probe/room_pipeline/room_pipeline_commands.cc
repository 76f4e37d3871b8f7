/*
 * Ties the room pipeline's subcommand names to their usage texts and to the Run functions that
 * carry them out. The rows are constant data, and RegisterRoomPipelineCommands gives them to the
 * probe's CommandTable in one call. No arguments are parsed here: each handler receives the
 * argument list, checks it by itself and returns an int. An option therefore lives in two places,
 * the usage text here and the parser in the handler, and a change to one needs the same change in
 * the other.
 */
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {

namespace {

// A row is name, usage text, handler, and the row of nulls must stay last because it marks the
// end. The pieces of a usage text are adjacent literals that the language joins, so a comma
// belongs only after the last piece; one in between would push the rest into the handler's place.
// The usage does not show every rule: room-api, for example, refuses --log-reenter together with
// --jb-stats, since the log has one listener.
const ProbeCommand kCommands[] = {
    {"pipeline-values",
     "pipeline-values   (stdin lines: size CODE MODE | conv FUNCTION V[,V2] "
     "| name TYPE VALUE | valid VALUE | defaults RECORD | report ID TEXT "
     "FIRST|- SECOND|- STREAM [ntp_us=N])",
     RunPipelineValues},
    {"pipeline-fanout",
     "pipeline-fanout   (stdin lines: add|remove|release|self-remove C | "
     "post NAME ARGS... | count; a trailing \" &\" holds the queue; \"\" "
     "is the empty text)",
     RunPipelineFanout},
    {"server-config",
     "server-config --root DIR store APP < CONFIG.json | read APP|global "
     "audio|audio_play|video|base|extra | rps APP",
     RunServerConfig},
    {"pipeline",
     "pipeline --env JSON --root DIR [--app ID] [--log-dir DIR] [--sub] "
     "[--camera-h264 FILE] "
     "OP... (OP: enter:USER:ROOM[:ROLE[:SCENE]] | exit | exit-sync:S | "
     "switch-room:ROOM | switch-role:ROLE[:KEY] | recv-mode:A:V | qos:PREF | "
     "dup-check:0|1 | abnormal:CODE | until:CALLBACK[:MS] | "
     "until-file:FILE[:MS] | wait:MS | "
     "release | gone[:MS] | lam:start|stop | lam:custom:on|off | "
     "lam:mute:0|1:MODE | preview:FRONT | stop-preview | "
     "capture:TYPE:SOURCE[:WxH@FPS] | screen:start|stop|pause|resume | "
     "custom-video:TYPE:0|1 | mute-video:TYPE:0|1 | mute-image:TYPE:FPS|none "
     "| black:TYPE:0|1 | enc:TYPE:RES:MODE:FPS:KBPS[:MINKBPS] | small:0|1 | "
     "rotation:TYPE:DEG | mirror:TYPE:0|1 | gsensor:TYPE:MODE | "
     "beauty:STYLE:LEVEL | remote-glview:USER:W:H | remote-counter:USER | "
     "xapi:JSON | xapi-file:FILE | dash-show:0|1 | "
     "music:ID:PATH[:PUBLISH[:LOOP]] | music-stop:ID | reverb:T | pitch:P | "
     "ear-monitor:VOLUME | route:R | route-seen | speaker:OUT.wav | "
     "speaker-save | the audio ops of pipeline_audio_ops.cc) "
     "[--mic wav:F|tone:HZ|silence] [--speaker OUT.wav] "
     "[--dashboard-out FILE]",
     RunPipeline},
    {"audio-quality",
     "audio-quality   (stdin lines: scene N | quality Q | spatial 0|1 | "
     "volume-type T | custom|cloud RATE CHANNELS BITRATE ENCODE "
     "BITRATE_MODE VOLUME_TYPE QUALITY | reset | get)",
     RunAudioQuality},
    {"vod-track",
     "vod-track --in IN.wav --out OUT.wav [--burst-ms 100] [--pull-ms 20] "
     "[--seek-at MS]",
     RunVodTrack},
    {"manager-api",
     "manager-api [--root DIR] OP[:ARGS]... (the room managers' operations "
     "without a room: StartPlayMusic:ID:PATH[:LOOP[:PUBLISH]] | "
     "SetAudioRoute:R | SetCaptureResolution:W:H | EnableCameraTorch:0|1 | "
     "...; see manager_api_command.cc)",
     RunManagerApi},
    {"room-api",
     "room-api --env JSON --root DIR --user U --room N [--app ID] "
     "[--seconds S] [--mic wav:FILE|tone:HZ|silence] [--speaker OUT.wav] "
     "[--mute-at MS] [--sub-cloud] [--log-reenter] [--jb-stats]",
     RunRoomApi},
    {"call-quality",
     "call-quality --case clean|jitter|loss5|burst20 --cache default|voice "
     "[--seconds S] [--seed N] [--keep DIR] | --analyse SENT.wav SENT_CLOCK "
     "HEARD.wav HEARD_CLOCK [--series] | --make-signal OUT.wav --hz HZ "
     "--seconds S",
     RunCallQuality},
    {"room-api-convert",
     "room-api-convert rotation R | mirror M | qos P C | layout L T R B | "
     "pixel F",
     RunRoomApiConvert},
    {"room-music",
     "room-music --env JSON --root DIR --user U --room N "
     "--music ID=PATH[,publish=0|1][,loop=N]... [--seconds S] "
     "[--speaker OUT.wav] [--route R] [--reverb T] [--pitch P]",
     RunRoomMusic},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterRoomPipelineCommands(CommandTable* table) {
  // The array goes over without a count. It has static storage, so pointers to its rows and texts
  // hold for the life of the process.
  table->Add(kCommands);
}

}  // namespace kora_probe
