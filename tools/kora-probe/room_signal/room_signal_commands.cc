/*
 * Ties each room-signalling subcommand name to its usage text and to the function that runs it.
 * The rows sit in one constant table, which RegisterRoomSignalCommands hands to the probe's
 * command table in a single call. The handlers are defined in the files of their own commands, and
 * each takes its arguments as a vector of strings. A command therefore needs a row here and a
 * declaration in the header to be reachable by name.
 */
#include "tools/kora-probe/room_signal/room_signal_commands.h"

namespace kora_probe {

namespace {

// A row is name, usage text, handler. The usage text is plain text apart from the parsers:
// room-sim, for instance, matches its options in Serve and Client, so an option added there has to
// be written here by hand as well, or the usage stays behind. Adjacent literals are joined without
// a separator, which is why pieces that are continued end in a space. The row of three nulls
// closes the table, so new commands go above it.
const ProbeCommand kCommands[] = {
    {"sig-msg",
     "sig-msg list | build NAME [--alt] [--part frame|head|body] [--text] "
     "< SETTERS.json | read NAME [--own-tinyid N] < BYTES",
     RunSigMsg},
    {"biz-info",
     "biz-info [--push-mode N] [--main-id S] [--record-id S] [--room-id N] "
     "[--recv-mode N] < BUSSINFO",
     RunBizInfo},
    {"mix-https",
     "mix-https --url BASE --cafile CA.pem [--domain-suffix D] "
     "--identity ID.json [--session S] start CONFIG.json | stop",
     RunMixHttps},
    {"mix-run",
     "mix-run [--url BASE --cafile CA.pem [--domain-suffix D]] SCRIPT.json",
     RunMixRun},
    {"mix-trim", "mix-trim < STATE.json", RunMixTrim},
    {"speed-test",
     "speed-test --env JSON --app ID --user U --sig S [--bandwidth UP DOWN] "
     "[--ca FILE] [--repeat N]",
     RunSpeedTest},
    {"sig-cmd", "sig-cmd [CMD...] | sig-cmd --retry-error CMD CODE", RunSigCmd},
    {"sig-task", "sig-task < SCRIPT", RunSigTask},
    {"vexa-records",
     "vexa-records text FN VALUE... | config-text < BODY | "
     "output-state < SCRIPT",
     RunVexaRecords},
    {"sso-pack",
     "sso-pack [--seq N] [--app-id N] [--id HEX32] [--field1 T] "
     "[--command T] [--field3 T] [--field4 T] [--field5 T] [--extra T] "
     "< BODY",
     RunSsoPack},
    {"func-stats",
     "func-stats time EVENT COST_MS:OK... | func-stats read < TEXT",
     RunFuncStats},
    {"func-usage", "func-usage CODE:MESSAGE...", RunFuncUsage},
    {"completion-record", "completion-record NAME < JSON", RunCompletionRecord},
    {"stats-collect", "stats-collect < SCENARIO.json", RunStatsCollect},
    {"completion-sim",
     "completion-sim [--env JSON] [--wait-ms MS] [--dump DIR] < SCRIPT "
     "(lines \"T sm KEY=VALUE...\", \"T kpp EVENT [code=C] [tinyid=N] "
     "[stream=S] [user=U] [msg=TEXT]\", \"T stats JSON\", \"T users "
     "TINYID:MEDIA_STATE,...\", \"T accumulated TYPE TINYID STREAM\", "
     "\"T end\")",
     RunCompletionSim},
    {"room-sim",
     "room-sim serve [--addr A|auto] [--access K] [--transcript FILE] "
     "[--tag-len T] [--encryption off] [--config-answer FILE] "
     "[--impair up|down:TINYID|*:SPEC]... [--seed N] [--forward-all] "
     "[--cache-resend-only] [--audio-qos B,FRAME,FEC,DEPTH,ARQ[,PACING]] "
     "[--relay-stats FILE] [--trace FILE] < COMMANDS | "
     "room-sim client --sim A --public-key HEX [--tcp] [--user U] "
     "[--room N] [--token-file F] [--heartbeats N] [--stay-ms M] "
     "[--media STATE]",
     RunRoomSim},
    {"sig-storage",
     "sig-storage [--root DIR] [OP]   (OP, else one per stdin line: "
     "put-token APP USER TAG_LEN TINYID EXPIRE_S TOKEN KEY_HEX | "
     "get-token APP USER | clear-token APP USER [--sync] | save-ms APP USER "
     "| put-control APP JSON | get-control APP)",
     RunSigStorage},
    {"sig-resolver",
     "sig-resolver [--env JSON] [--stored TEXT] [--dns-wait-ms M] udp|tcp",
     RunSigResolver},
    {"sig-client",
     "sig-client --env JSON --root DIR --app ID --user U --sig S "
     "(--room N | --str-room S) [--role 20|21] [--mode 1|2] "
     "[--call-mode 1|2] [--fixed-protocol udp|tcp] [--trace] "
     "STEP...   (STEP: MS:join[:ROOM] | MS:state | MS:end)",
     RunSigClient},
    {"engine",
     "engine --env JSON --root DIR [--app ID] [--trace] OP...   (OP: init | "
     "env:APP:ENV | create:E | join:E:USER:ROOM[:ROLE] | leave:E | "
     "destroy:E | monitor:E:ID:TEXT | reports:E | until:E:EVENT[:MS] | "
     "wait:MS | gone:E[:MS] | threads)",
     RunEngine},
    {"app-terminate",
     "app-terminate [--leave-on-terminate 0|1] "
     "[--instance APP,ROOM,USER,ROLE]... [--remove APP,ROOM,USER,ROLE]... "
     "[--observers N]",
     RunAppTerminate},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// Passes the whole table at once. The rows have static storage and their names and usage texts are
// literals, so pointers into them stay valid for the life of the process.
void RegisterRoomSignalCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
