#include "tools/kora-probe/kora/kora_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"freq-limit", "freq-limit STEP...   (OP@MS or close:OP@MS, test clock)",
     RunFreqLimit},
    {"ws-settings",
     "ws-settings [international|default|debug=0|1|ua=T|level=N|api=URL]...",
     RunWsSettings},
    {"kora-api",
     "kora-api [--api URL] [--log FILE] check|login USER APPID TYPE SECRET | "
     "test-token SECRET_ID SECRET_KEY USER APPID",
     RunKoraApi},
    {"otlp-report",
     "otlp-report [--international] [--login USER:TYPE:APPID] [--attr KEY=N] "
     "[--span NAME[:EVENT,...]] [--info|--warn|--error TEXT] [--flood N]...",
     RunOtlpReport},
    {"workstation",
     "workstation OP...   (listen:N unlisten:N login:USER:APPID:TYPE:SECRET "
     "logout check call:TO answer dtmf:D terminate mute unmute vad:MS:0|1 "
     "music:PATH:LOOPS stop-music logdir:DIR exp:TYPE:JSON version level:N "
     "capture:N route:N state wait:MS room:EVENT)",
     RunWorkstation},
    {"sip-message",
     "sip-message [--json|--dump] < RAW   (the SIP layer's view of a message)",
     RunSipMessage},
    {"sip-helper", "sip-helper hex TEXT|region ID|proxy TEXT|addr TEXT",
     RunSipHelper},
    {"sip-layer-register",
     "sip-layer-register --proxy TEXT --bind ADDR --user U --password P "
     "--room 0|1 [--count N]",
     RunSipLayerRegister},
    {"sip-ua",
     "sip-ua [proxy:TEXT|timer:0|1|vexa:0|1|reset:0|1|release]...   (the SIP "
     "user agent's stack set-up)",
     RunSipUa},
    {"capi",
     "capi STEP...   (the workstation through its C API; instance, destroy, "
     "listen, unlisten, login USER TOKEN_FILE APPID TYPE, check, logout, "
     "call TO [UUI], answer, dtmf D, mute, unmute, hangup, gentoken "
     "SECRET_ID SECRET_KEY_FILE USER APPID, route N, volume, version, "
     "wait NAME [MS])",
     RunCapi},
    {"ffi",
     "ffi [--dl-major N] STEP...   (the Flutter face on a fake Dart VM; "
     "init, instance, destroy, listen, unlisten, login USER TOKEN_FILE "
     "APPID, logout, call TO UUI TYPE, answer, dtmf D, mute, unmute, "
     "hangup, gentoken SECRET_ID SECRET_KEY_FILE USER APPID, version, "
     "add A B, async, wait NAME [MS])",
     RunFfi},
    {"sip-login",
     "sip-login --proxy TEXT --bind ADDR --user U (--password P | --token T "
     "--appid N --api URL --cacert PEM) [--type 0|1|2] [--room 0|1] "
     "[--primary HOST --backup HOST] [--check] [--logout] [--wait-ms N]",
     RunSipLogin},
    {"sip-call",
     "sip-call --proxy TEXT --bind ADDR --user U --password P (--to TARGET "
     "| --answer-after MS) [--room-result N] [--dtmf D] [--hangup-after MS] "
     "[--wait-ms N]",
     RunSipCall},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterKoraCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
