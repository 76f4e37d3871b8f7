#include "tools/kora-probe/probe_command.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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
    {"ip", "ip TEXT   (prints address=A family=1|2, or invalid)", RunIp},
    {"url", "url TEXT   (prints the URL's components as NAME=VALUE)", RunUrl},
    {"url-query", "url-query QUERY   (prints one KEY=VALUE line per pair)",
     RunUrlQuery},
    {"net-error", "net-error CODE|--all", RunNetError},
    {"errno", "errno NAME|NUMBER   (prints the net error it maps to)",
     RunErrno},
    {"tcp-connect", "tcp-connect EP[,EP...] [--bind EP] [--send N]",
     RunTcpConnect},
    {"udp-recv", "udp-recv --bind EP --read-size N --count K", RunUdpRecv},
    {"udp-send", "udp-send --to EP --size N [--count K]", RunUdpSend},
    {"udp-bind", "udp-bind EP", RunUdpBind},
    {"icmp-echo", "icmp-echo ADDR   (one echo request, prints the reply)",
     RunIcmpEcho},
    {"ipstack", "ipstack   (prints stack=N: 1 IPv4, 2 IPv6, 3 both)",
     RunIpStack},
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
    {"udt-build",
     "udt-build audio|video KEY=VALUE...   (prints hex=<packet>)",
     RunUdtBuild},
    {"udt-parse", "udt-parse   (packet as hex on standard input)",
     RunUdtParse},
    {"packet-crypt",
     "packet-crypt encrypt|decrypt KEY_HEX TAG_LEN   (packet hex on stdin)",
     RunPacketCrypt},
    {"packet-iv", "packet-iv   (packet as hex on standard input)",
     RunPacketIv},
    {"ecdh", "ecdh PEER_PUBLIC_HEX   (prints public= and shared=)", RunEcdh},
    {"tea-encrypt", "tea-encrypt KEY_HEX   (raw bytes on standard input)",
     RunTeaEncrypt},
    {"sip-message",
     "sip-message [--json|--dump] < RAW   (the SIP layer's view of a message)",
     RunSipMessage},
    {"sip-helper", "sip-helper hex TEXT|region ID|proxy TEXT|addr TEXT",
     RunSipHelper},
    {"sip-layer-register",
     "sip-layer-register --proxy TEXT --bind ADDR --user U --password P "
     "--room 0|1 [--count N]",
     RunSipLayerRegister},
    {"http",
     "http [--cacert F] [--timeout-ms T] [--keep-alive] [--stream] "
     "[--max-recv-speed B] [--socks5 H:P[:U:PW]] [--env JSON] [-H 'N: V']... "
     "[-d BODY] METHOD URL",
     RunHttp},
    {"http-encode", "http-encode URL", RunHttpEncode},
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
    {"resolve", "resolve [--list] NAME...", RunResolve},
    {"tcp-channel",
     "tcp-channel [--socks5 HOST:PORT[:USER:PASS]] EP[,EP...] --send K "
     "--size N",
     RunTcpChannel},
    {"udp-channel",
     "udp-channel [--socks5 HOST:PORT[:USER:PASS]] --to EP --size N "
     "--count K [--wait-ms W]",
     RunUdpChannel},
    {"sync-socket", "sync-socket connect HOST PORT [--timeout-ms T]",
     RunSyncSocket},
    {"ntp", "ntp [--server NAME]", RunNtp},
    {"sip-ua",
     "sip-ua [proxy:TEXT|timer:0|1|vexa:0|1|reset:0|1|release]...   (the SIP "
     "user agent's stack set-up)",
     RunSipUa},
    {"rs-encode", "rs-encode K M [--power]   (K data blocks on stdin)",
     RunRsEncode},
    {"rs-decode",
     "rs-decode K M LOST|- [--power]   (K+M blocks on stdin; LOST: 0,3,...)",
     RunRsDecode},
    {"rs-sweep", "rs-sweep K M [--power] [--len N]", RunRsSweep},
    {"arq-replay", "arq-replay [--audio]   (script on stdin)", RunArqReplay},
    {"history-replay", "history-replay [--audio]   (script on stdin)",
     RunHistoryReplay},
    {"bwe-replay", "bwe-replay   (T_US BYTES lines on stdin)", RunBweReplay},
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
    {"spl", "spl sqrt|div|levinson ORDER|resample48to8   (input on stdin)",
     RunSpl},
    {"vad", "vad [--mode M] [--rate HZ] [--frame-ms F] < S16LE", RunVad},
    {"delay-replay",
     "delay-replay [--packets N] [--max-delay MS] [--min-delay MS] "
     "[--limit-prob P] [--peak H,P]   (stdin: TICK SEQ TS)",
     RunDelayReplay},
    {"nack-replay",
     "nack-replay [--threshold N] [--max N] [--rate HZ]   (stdin: T recv "
     "SEQ TS | T decoded SEQ TS | T list RTT)",
     RunNackReplay},
    {"packet-buffer",
     "packet-buffer [--max-cache MS] [--strategy N]   (stdin: insert SEQ TS "
     "[ms=T] [energy=E] [type=N] [frame=MS] [rate=HZ] | get | discard-old "
     "LIMIT HORIZON | loss | state)",
     RunPacketBuffer},
    {"paths",
     "paths   (home, documents, caches, temporary, pictures and downloads "
     "directories)",
     RunPaths},
#if defined(KORA_PROBE_HAS_OBJC)
    {"objc-text",
     "objc-text HEX   (a core text as the Objective-C face reads it)",
     RunObjcText},
    {"objc",
     "objc STEP...   (the workstation through KoraWorkstation; capi's steps: "
     "instance, destroy, listen, unlisten, login USER TOKEN_FILE APPID TYPE, "
     "check, logout, call TO [UUI], answer, dtmf D, mute, unmute, hangup, "
     "gentoken SECRET_ID SECRET_KEY_FILE USER APPID, route N, volume, "
     "version, wait NAME [MS])",
     RunObjc},
#endif
    {"sig-msg",
     "sig-msg list | build NAME [--alt] [--part frame|head|body] [--text] "
     "< SETTERS.json | read NAME [--own-tinyid N] < BYTES",
     RunSigMsg},
    {"biz-info",
     "biz-info [--push-mode N] [--main-id S] [--record-id S] [--room-id N] "
     "[--recv-mode N] < BUSSINFO",
     RunBizInfo},
    {"logupload",
     "logupload --dir DIR --cacert FILE --sign URL --upload URL --report URL "
     "[--enable] [--max-times N] [--max-size BYTES] "
     "[--start APPID,ROOM,USER,ROLE]... [--supplement DELAY_MS] [--wait-ms MS]",
     RunLogUpload},
    {"config",
     "config --url URL --cacert FILE --server-key BASE64 [--alt URL]... "
     "[--app-id UUID] [--wait-ms MS] KEY...",
     RunConfig},
    {"pacer-sim",
     "pacer-sim udp|tcp [--type 0|1]   (script on stdin: T config|input|"
     "frames|cache|start|stop|rates|end ...)",
     RunPacerSim},
    {"qos-sim",
     "qos-sim   (script on stdin: T register|fps|options|net|end ...)",
     RunQosSim},
    {"pace-udp", "pace-udp HOST:PORT --target-kbps N --seconds S",
     RunPaceUdp},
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
    {"sip-login",
     "sip-login --proxy TEXT --bind ADDR --user U (--password P | --token T "
     "--appid N --api URL --cacert PEM) [--type 0|1|2] [--room 0|1] "
     "[--primary HOST --backup HOST] [--check] [--logout] [--wait-ms N]",
     RunSipLogin},
    {"jb-op",
     "jb-op expand|normal|merge|accelerate|fast|preemptive --rate HZ "
     "[--channels N] [--history FILE] [--in FILE] --out FILE [--blocks N] "
     "[--expands N] [--old N] [--bgn on|fade|off]",
     RunJbOp},
    {"sonq-write",
     "sonq-write audio|eos|fec [seq=N] [ts=N] [rate=HZ] [channels=N] "
     "[frame_ms=N] [energy=N|none] [entries=HEX16,...] [values=N,...] "
     "[payload=HEX]",
     RunSonqWrite},
    {"sonq-read", "sonq-read   (one Sonq packet as hex on stdin)", RunSonqRead},
    {"sonq-stream",
     "sonq-stream --packets N [--ratio K:M] [--bytes MIN-MAX] [--first-seq S] "
     "[--seed X] [--mute A-B]",
     RunSonqStream},
    {"sonq-recover",
     "sonq-recover [--parse-only]   (stdin: sonq-stream lines)",
     RunSonqRecover},
    {"muted-audio",
     "muted-audio [--rate HZ] [--channels N] [--frame-ms N] [--base-ts MS] "
     "[--eos] [--run-ms MS] [--late AT:BY]",
     RunMutedAudio},
    {"mix-https",
     "mix-https --url BASE --cafile CA.pem [--domain-suffix D] "
     "--identity ID.json [--session S] start CONFIG.json | stop",
     RunMixHttps},
    {"mix-run",
     "mix-run [--url BASE --cafile CA.pem [--domain-suffix D]] SCRIPT.json",
     RunMixRun},
    {"mix-trim", "mix-trim < STATE.json", RunMixTrim},
    {"transport", "transport udp|tcp HOST:PORT [--seconds S]", RunTransport},
    {"ping",
     "ping [--gateway] [--count N] [--size B] [--interval MS] [--seconds S] "
     "[--runs N] [--period MS] [HOST...]",
     RunPing},
    {"vid-packetize",
     "vid-packetize [--fec KEY,OTHER] [--stream-type T] [--tinyid N] "
     "[--room N] [--location N] [--custom-enc] [--ntp-ms N] "
     "[--ntp-reliable 0|1] < FRAME_LINES",
     RunVidPacketize},
    {"vid-depacketize", "vid-depacketize [--out FILE] < PACKET_LINES",
     RunVidDepacketize},
    {"sps-parse", "sps-parse < BYTES", RunSpsParse},
    {"muted-video",
     "muted-video FPS BASE_PTS RUN_MS [--late AT:BY] [--restart AT:FILE] "
     "< PICTURE",
     RunMutedVideo},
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
    {"vid-jb-sim",
     "vid-jb-sim [--min-cache MS] [--max-cache MS] [--block-ms MS] "
     "[--stream-type T] [--auto-render] < SCRIPT (lines \"T frame gop=G "
     "index=I ref=R type=Y pts=P [profile=N]\", \"T sei pts=P\", \"T audio "
     "lead=MS delay=MS [mixed=1]\", \"T audio off\", \"T sink STATE\", "
     "\"T render PTS\", \"T avsync MS\", \"T stats\", \"T reset\", "
     "\"T end\")",
     RunVidJbSim},
    {"sso-pack",
     "sso-pack [--seq N] [--app-id N] [--id HEX32] [--field1 T] "
     "[--command T] [--field3 T] [--field4 T] [--field5 T] [--extra T] "
     "< BODY",
     RunSsoPack},
    {"func-stats",
     "func-stats time EVENT COST_MS:OK... | func-stats read < TEXT",
     RunFuncStats},
    {"func-usage", "func-usage CODE:MESSAGE...", RunFuncUsage},
    {"completion-record", "completion-record NAME < JSON",
     RunCompletionRecord},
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
     "[--relay-stats FILE] [--trace FILE] < COMMANDS | "
     "room-sim client --sim A --public-key HEX [--tcp] [--user U] "
     "[--room N] [--token-file F] [--heartbeats N] [--stay-ms M] "
     "[--media STATE]",
     RunRoomSim},
    {"jb-replay",
     "jb-replay [--jb rtc|record] [--trace FILE | --seconds S [--loss PCT] "
     "[--jitter gauss:MS|uniform:MS] [--delay MS] [--seed N]] [--fec K:M] "
     "[--nack-rtt MS] [--codec opus|pcm] [--signal sine:HZ|FILE] "
     "[--rate HZ] [--channels N] [--frame-ms N] [--cache MIN,MAX] "
     "[--out FILE]",
     RunJbReplay},
    {"jb-assess", "jb-assess < LINES", RunJbAssess},
    {"audio-selector", "audio-selector < LINES", RunAudioSelector},
    {"sip-call",
     "sip-call --proxy TEXT --bind ADDR --user U --password P (--to TARGET "
     "| --answer-after MS) [--room-result N] [--dtmf D] [--hangup-after MS] "
     "[--wait-ms N]",
     RunSipCall},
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
    {"room-audio",
     "room-audio --env JSON --root DIR --user U --room N [--app ID] "
     "[--fixed-protocol udp|tcp] [--tone HZ] [--seconds S] "
     "[--record FILE.wav] [--mute-at MS:MODE[:auto]] [--unmute-at MS] "
     "[--recv-mode manual|auto|audio|video]",
     RunRoomAudio},
    {"app-terminate",
     "app-terminate [--leave-on-terminate 0|1] "
     "[--instance APP,ROOM,USER,ROLE]... [--remove APP,ROOM,USER,ROLE]... "
     "[--observers N]",
     RunAppTerminate},
    {"unwrap",
     "unwrap u16|u32|trunc16|trunc32   (stdin: a value or reset a line)",
     RunUnwrap},
    {"recv-stats",
     "recv-stats WINDOW_MS   (stdin: \"T raw|fec|arq SEQ\" or \"T get\")",
     RunRecvStats},
    {"level-detect",
     "level-detect THRESHOLD WINDOW_MS   (stdin: \"T LEVEL\" lines)",
     RunLevelDetect},
    {"media-relay",
     "media-relay --listen IP:PORT --user TINYID=KEYHEX[/TAG]@IP:PORT... "
     "[--room N] [--impair up|down:TINYID|*:SPEC]... [--seed N] "
     "[--forward-all] [--relay-stats FILE] [--trace FILE] [--seconds S]",
     RunMediaRelay},
    {"local-channels",
     "local-channels [--tinyid N] [--room N]   (stdin: \"T create TYPE\", "
     "\"T start|pause|stop\", \"T rtt MS\", \"T redundancy TYPE R\", "
     "\"T chorus 0|1\", \"T key HEX|- TAG\", \"T send TYPE SEQ\", "
     "\"T arq TYPE SEQ,...\", \"T frame-id TYPE FT\", "
     "\"T remote-empty 0|1\")",
     RunLocalChannels},
    {"audio-encode",
     "audio-encode [--channels N] [--rate HZ] [--frame-ms MS] [--bits N] "
     "[--bitrate BPS] [--set-bitrate BPS@FRAME]... < PCM   (s16le, 20 ms a "
     "call)",
     RunAudioEncode},
    {"remote-dispatch",
     "remote-dispatch --room N --server IP:PORT [--key HEX/TAG] [--bench N]"
     "   (stdin: \"FROM_IP:PORT HEX\", \"stats\", \"stop\")",
     RunRemoteDispatch},
    {"remote-subs",
     "remote-subs   (stdin: \"T mode|host|av|robots|packet|arq|sub|all|prefer|"
     "prefer-user|role|chorus|cache|play|max-audio|reset|start|stop|end "
     "...\")",
     RunRemoteSubs},
    {"room-video",
     "room-video --env JSON --root DIR --user U --room N [--app ID] "
     "[--send 2|3|7] [--h264 FILE [--fps N] | --fake FPS:KBPS:GOP:WxH] "
     "[--fec PCT] [--arq-kbps N] [--seconds S] [--recv FILE] "
     "[--frames FILE]",
     RunRoomVideo},
    {nullptr, nullptr, nullptr},
};

}  // namespace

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

const ProbeCommand* GetProbeCommands() {
  return kCommands;
}

std::string ReadStdin() {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return data;
}

int UsageError(const ProbeCommand& command) {
  fprintf(stderr, "usage: kora-probe %s\n", command.usage);
  return 2;
}

int UsageError(const char* name) {
  for (const ProbeCommand* c = kCommands; c->name; ++c) {
    if (strcmp(c->name, name) == 0)
      return UsageError(*c);
  }
  return 2;
}

}  // namespace kora_probe
