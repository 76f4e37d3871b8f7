#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"

namespace kora_probe {

namespace {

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
     "OP... (OP: enter:USER:ROOM[:ROLE[:SCENE]] | exit | exit-sync:S | "
     "switch-room:ROOM | switch-role:ROLE[:KEY] | recv-mode:A:V | qos:PREF | "
     "dup-check:0|1 | abnormal:CODE | until:CALLBACK[:MS] | wait:MS | "
     "release | gone[:MS])",
     RunPipeline},
    {"manager-api",
     "manager-api [--root DIR] OP[:ARGS]... (the room managers' operations "
     "without a room: StartPlayMusic:ID:PATH[:LOOP[:PUBLISH]] | "
     "SetAudioRoute:R | SetCaptureResolution:W:H | EnableCameraTorch:0|1 | "
     "...; see manager_api_command.cc)",
     RunManagerApi},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterRoomPipelineCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
