#include "tools/kora-probe/base/base_commands.h"

#include "base/strings/string_number_conversions.h"
namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"log", "log LEVEL TEXT   (LEVEL: I W E F, a severity number, or V<n>)",
     RunLog},
    {"check", "check   (fails a CHECK: the process ends abnormally)", RunCheck},
    {"time-utc", "time-utc SECONDS[.fraction]   (since the Unix epoch)",
     RunTimeUtc},
    {"md5", "md5 FILE", RunMd5},
    {"base64", "base64 decode|encode   (standard input to standard output)",
     RunBase64},
    {"utf8-check", "utf8-check   (reads standard input)", RunUtf8Check},
    {"cmdline", "cmdline ARGS...", RunCmdline},
    {"post-bench", "post-bench [--pump 0|3] PRODUCERS TASKS", RunPostBench},
    {"json-read", "json-read FILE", RunJsonRead},
    {"json-write", "json-write --pretty FILE", RunJsonWrite},
    {"zip", "zip SRC_DIR DEST_ZIP", RunZip},
    {"pb-encode", "pb-encode SPEC...   (TYPE:TAG=VALUE or msg:TAG={SPEC...})",
     RunPbEncode},
    {"pb-decode", "pb-decode   (message on standard input)", RunPbDecode},
    {"store", "store [--root DIR] set|get|remove DOMAIN KEY [VALUE]", RunStore},
    {"pts", "pts   (prints the presentation-timestamp base and now)", RunPts},
    {"env", "env NAME|JSON   (prints the chosen endpoints)", RunEnv},
    {"rsa-decrypt", "rsa-decrypt PUBKEY.pem   (signed blob on standard input)",
     RunRsaDecrypt},
    {"sysinfo", "sysinfo   (prints what system information reports)",
     RunSysinfo},
    {"timer-lateness", "timer-lateness PERIOD_MS COUNT", RunTimerLateness},
    {"thread-echo",
     "thread-echo   (64 KiB through a socket pair watched on an I/O thread)",
     RunThreadEcho},
    {"pool-bench", "pool-bench PRODUCERS TASKS   (posts by traits to the pool)",
     RunPoolBench},
    {"queues", "queues   (prints id, name and OS name of the business queues)",
     RunQueues},
    {"watchdog", "watchdog BLOCK_MS   (blocks the main queue, prints reports)",
     RunWatchdog},
    {"startup", "startup   (runs the engine-base start-up, prints versions)",
     RunStartup},
    {"logdemo",
     "logdemo --dir DIR [lines:N[:BYTES[:GAP_US]]|compress:on|off|"
     "tofile:on|off|path:DIR2|sleep:MS]...",
     RunLogdemo},
    {"report",
     "report --url URL --cacert FILE [--n N] [--raw BYTES] [--wait-ms MS]",
     RunReport},
    {"online-log",
     "online-log --url URL --cacert FILE --account APPID,ROOM,USER "
     "--before N --after M [--wait-ms MS]",
     RunOnlineLog},
    {"stream-id", "stream-id URL", RunStreamId},
    {"uuid4", "uuid4", RunUuid4},
    {"paths",
     "paths   (home, documents, caches, temporary, pictures and downloads "
     "directories)",
     RunPaths},
    {"logupload",
     "logupload --dir DIR --cacert FILE --sign URL --upload URL --report URL "
     "[--enable] [--max-times N] [--max-size BYTES] "
     "[--start APPID,ROOM,USER,ROLE]... [--supplement DELAY_MS] [--wait-ms MS]",
     RunLogUpload},
    {"config",
     "config --url URL --cacert FILE --server-key BASE64 [--alt URL]... "
     "[--app-id UUID] [--wait-ms MS] KEY...",
     RunConfig},
    {"dump-config",
     "dump-config --key PUB.pem FILE   (reads a DEBUG file as the dump "
     "writer does)",
     RunDumpConfig},
    {"dump",
     "dump --root DIR --key PUB.pem STEP...   (the dump writer in sandbox "
     "DIR; write:POINT:SUFFIX:COUNT[:BYTES], restart:POINT, forbid:0|1, "
     "sleep:MS)",
     RunDump},
    {"dashboard",
     "dashboard [--screen WxH] STEP...   (the debug dashboard, headless; "
     "show:0|1, add:ID, remove:ID, removeall, status:ID:TEXT, "
     "append:ID:TEXT, append-file:ID:PATH, tap, header-tap, select:ROW, "
     "drag:X,Y)",
     RunDashboard},
    {"unwrap",
     "unwrap u16|u32|trunc16|trunc32   (stdin: a value or reset a line)",
     RunUnwrap},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterBaseCommands(CommandTable* table) {
  table->Add(kCommands);
}

bool ParseProducersAndTasks(const std::vector<std::string>& args,
                            int* producers,
                            int64_t* tasks_per_producer) {
  constexpr int kMaxProducers = 256;
  constexpr int64_t kMaxTotalTasks = 100000000;
  return args.size() == 2 && mav_base::StringToInt(args[0], producers) &&
         mav_base::StringToInt64(args[1], tasks_per_producer) &&
         *producers >= 1 && *producers <= kMaxProducers &&
         *tasks_per_producer >= 0 &&
         *tasks_per_producer <= kMaxTotalTasks / *producers;
}

}  // namespace kora_probe
