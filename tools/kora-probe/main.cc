// kora-probe: black-box access to the SDK's capabilities, one subcommand
// each.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/sanitizer_flags.h"
#include "tools/kora-probe/audio/audio_commands.h"
#include "tools/kora-probe/base/base_commands.h"
#include "tools/kora-probe/codec/codec_commands.h"
#include "tools/kora-probe/kora/kora_commands.h"
#include "tools/kora-probe/live/live_commands.h"
#include "tools/kora-probe/recording/recording_commands.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/probe_command.h"
#include "tools/kora-probe/room_media/room_media_commands.h"
#include "tools/kora-probe/room_pipeline/room_pipeline_commands.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "tools/kora-probe/video/video_commands.h"
#if defined(KORA_PROBE_HAS_OBJC)
#include "tools/kora-probe/kora/objc_commands.h"
#endif
#if defined(KORA_PROBE_HAS_ROOM_OBJC)
#include "tools/kora-probe/room_objc/room_objc_commands.h"
#endif
#if defined(KORA_PROBE_HAS_LIVE_OBJC)
#include "tools/kora-probe/live_objc/live_objc_commands.h"
#endif
#if defined(KORA_PROBE_HAS_OBJC) && MAV_ASAN_IS_ON()
#include <sanitizer/lsan_interface.h>
#define KORA_PROBE_QUIET_LOAD_LEAKS 1
#endif

namespace {

#if defined(KORA_PROBE_QUIET_LOAD_LEAKS)
// libobjc drops the last pointers to some of the class tables it builds
// while the libraries and this program load. The leak check at exit would
// match each such block against the runtime's suppression, which symbolizes
// the allocator's frame first: about half of a short run's processor time.
// So the main thread allocates unchecked from before the first library
// initialiser (the program's preinit array runs ahead of them) until main;
// what it allocates from main on is checked as before.
bool g_load_leaks_quiet = false;

void QuietLoadLeaks() {
  __lsan_disable();
  g_load_leaks_quiet = true;
}

__attribute__((section(".preinit_array"), used)) void (*quiet_load_leaks)() =
    QuietLoadLeaks;
#endif

void CheckLeaksFromHereOn() {
#if defined(KORA_PROBE_QUIET_LOAD_LEAKS)
  if (g_load_leaks_quiet) {
    g_load_leaks_quiet = false;
    __lsan_enable();
  }
#endif
}

// The order of `help`, which people and scripts read: the order in which
// the commands came. A command not named here follows them.
constexpr const char* kHelpOrder[] = {
    "log",
    "check",
    "time-utc",
    "md5",
    "base64",
    "utf8-check",
    "cmdline",
    "post-bench",
    "json-read",
    "json-write",
    "zip",
    "pb-encode",
    "pb-decode",
    "store",
    "pts",
    "env",
    "rsa-decrypt",
    "sysinfo",
    "timer-lateness",
    "thread-echo",
    "pool-bench",
    "queues",
    "watchdog",
    "startup",
    "ip",
    "url",
    "url-query",
    "net-error",
    "errno",
    "tcp-connect",
    "udp-recv",
    "udp-send",
    "udp-bind",
    "icmp-echo",
    "ipstack",
    "freq-limit",
    "ws-settings",
    "kora-api",
    "otlp-report",
    "workstation",
    "udt-build",
    "udt-parse",
    "packet-crypt",
    "packet-iv",
    "ecdh",
    "tea-encrypt",
    "sip-message",
    "sip-helper",
    "sip-layer-register",
    "http",
    "http-encode",
    "logdemo",
    "report",
    "online-log",
    "stream-id",
    "uuid4",
    "resolve",
    "tcp-channel",
    "udp-channel",
    "sync-socket",
    "ntp",
    "sip-ua",
    "rs-encode",
    "rs-decode",
    "rs-sweep",
    "arq-replay",
    "history-replay",
    "bwe-replay",
    "capi",
    "ffi",
    "spl",
    "vad",
    "delay-replay",
    "nack-replay",
    "packet-buffer",
    "paths",
    "objc-text",
    "objc",
    "sig-msg",
    "biz-info",
    "logupload",
    "config",
    "pacer-sim",
    "qos-sim",
    "pace-udp",
    "dump-config",
    "dump",
    "dashboard",
    "sip-login",
    "jb-op",
    "sonq-write",
    "sonq-read",
    "sonq-stream",
    "sonq-recover",
    "muted-audio",
    "mix-https",
    "mix-run",
    "mix-trim",
    "transport",
    "ping",
    "vid-packetize",
    "vid-depacketize",
    "sps-parse",
    "muted-video",
    "speed-test",
    "sig-cmd",
    "sig-task",
    "vexa-records",
    "vid-jb-sim",
    "sso-pack",
    "func-stats",
    "func-usage",
    "completion-record",
    "stats-collect",
    "completion-sim",
    "room-sim",
    "jb-replay",
    "jb-assess",
    "audio-selector",
    "sip-call",
    "sig-storage",
    "sig-resolver",
    "sig-client",
    "engine",
    "room-audio",
    "app-terminate",
    "unwrap",
    "recv-stats",
    "level-detect",
    "media-relay",
    "local-channels",
    "audio-encode",
    "remote-dispatch",
    "remote-subs",
    "room-video",
    nullptr,
};

kora_probe::CommandTable* RegisterCommands() {
  kora_probe::CommandTable* table = kora_probe::GetCommandTable();
  kora_probe::RegisterBaseCommands(table);
  kora_probe::RegisterNetCommands(table);
  kora_probe::RegisterKoraCommands(table);
#if defined(KORA_PROBE_HAS_OBJC)
  kora_probe::RegisterObjcCommands(table);
#endif
#if defined(KORA_PROBE_HAS_ROOM_OBJC)
  kora_probe::RegisterRoomObjcCommands(table);
#endif
  kora_probe::RegisterRoomSignalCommands(table);
  kora_probe::RegisterRoomMediaCommands(table);
  kora_probe::RegisterRoomPipelineCommands(table);
  kora_probe::RegisterAudioCommands(table);
  kora_probe::RegisterVideoCommands(table);
  kora_probe::RegisterCodecCommands(table);
  kora_probe::RegisterLiveCommands(table);
  kora_probe::RegisterRecordingCommands(table);
#if defined(KORA_PROBE_HAS_LIVE_OBJC)
  kora_probe::RegisterLiveObjcCommands(table);
#endif
  table->SortAs(kHelpOrder);
  return table;
}

void PrintHelp(const kora_probe::CommandTable& table) {
  fprintf(stderr, "usage: kora-probe COMMAND [ARGS...]\ncommands:\n");
  for (const kora_probe::ProbeCommand* c : table.commands())
    fprintf(stderr, "  %s\n", c->usage);
}

}  // namespace

// The video library's settling of its GL work (zyc_dispatch_queue.cc).
extern "C" void MavSettleVideoBeforeExit();

int main(int argc, char** argv) {
  CheckLeaksFromHereOn();
  const kora_probe::CommandTable* table = RegisterCommands();
  if (argc < 2 || strcmp(argv[1], "help") == 0 ||
      strcmp(argv[1], "--help") == 0) {
    PrintHelp(*table);
    return argc < 2 ? 2 : 0;
  }
  if (const kora_probe::ProbeCommand* c = table->Find(argv[1])) {
    std::vector<std::string> args(argv + 2, argv + argc);
    const int code = c->run(args);
    MavSettleVideoBeforeExit();
    return code;
  }
  fprintf(stderr, "kora-probe: unknown command '%s'\n", argv[1]);
  PrintHelp(*table);
  return 2;
}
