/*
 * Ties the command words of the room media probes to the functions that run them and hands that
 * list to the caller's command table. Data goes one way: a constant array holds a name, a usage
 * text and a handler per command, and the registration function passes the whole array on in one
 * call. No option is parsed here; a handler such as RunRoomAudio walks its own arguments and
 * returns the exit code. A new command therefore needs a handler declared where this file can see
 * it and a row in the array, while the registration function stays as it is.
 */
#include "tools/kora-probe/room_media/room_media_commands.h"

namespace kora_probe {

namespace {

// A row is name, usage, handler, in that order. Adjacent string literals join into one, so a usage
// text split over lines needs its own space at each break, and a lost comma after the name would
// merge name and usage. Handlers get the words after the command name: RunRemoteSubs refuses a
// non-empty list. They also pass the name to UsageError ("room-audio", "remote-subs"), so rename
// in both places. Usage texts leave out limits the handlers enforce, such as 1 to 600 for
// --seconds in room-call. New rows go before the row of nulls, which closes the list.
const ProbeCommand kCommands[] = {
    {"udt-build", "udt-build audio|video KEY=VALUE...   (prints hex=<packet>)",
     RunUdtBuild},
    {"udt-parse", "udt-parse   (packet as hex on standard input)", RunUdtParse},
    {"packet-crypt",
     "packet-crypt encrypt|decrypt KEY_HEX TAG_LEN   (packet hex on stdin)",
     RunPacketCrypt},
    {"packet-iv", "packet-iv   (packet as hex on standard input)", RunPacketIv},
    {"ecdh", "ecdh PEER_PUBLIC_HEX   (prints public= and shared=)", RunEcdh},
    {"tea-encrypt", "tea-encrypt KEY_HEX   (raw bytes on standard input)",
     RunTeaEncrypt},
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
    {"pacer-sim",
     "pacer-sim udp|tcp [--type 0|1]   (script on stdin: T config|input|"
     "frames|cache|start|stop|rates|end ...)",
     RunPacerSim},
    {"qos-sim",
     "qos-sim   (script on stdin: T register|fps|options|net|end ...)",
     RunQosSim},
    {"pace-udp", "pace-udp HOST:PORT --target-kbps N --seconds S", RunPaceUdp},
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
    {"sonq-recover", "sonq-recover [--parse-only]   (stdin: sonq-stream lines)",
     RunSonqRecover},
    {"muted-audio",
     "muted-audio [--rate HZ] [--channels N] [--frame-ms N] [--base-ts MS] "
     "[--eos] [--run-ms MS] [--late AT:BY]",
     RunMutedAudio},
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
    {"vid-jb-sim",
     "vid-jb-sim [--min-cache MS] [--max-cache MS] [--block-ms MS] "
     "[--stream-type T] [--auto-render] < SCRIPT (lines \"T frame gop=G "
     "index=I ref=R type=Y pts=P [profile=N]\", \"T sei pts=P\", \"T audio "
     "lead=MS delay=MS [mixed=1]\", \"T audio off\", \"T sink STATE\", "
     "\"T render PTS\", \"T avsync MS\", \"T stats\", \"T reset\", "
     "\"T end\")",
     RunVidJbSim},
    {"jb-replay",
     "jb-replay [--jb rtc|record] [--trace FILE | --seconds S [--loss PCT] "
     "[--jitter gauss:MS|uniform:MS] [--delay MS] [--seed N]] [--fec K:M] "
     "[--nack-rtt MS] [--codec opus|pcm] [--signal sine:HZ|FILE] "
     "[--rate HZ] [--channels N] [--frame-ms N] [--cache MIN,MAX] "
     "[--out FILE] [--series MS]",
     RunJbReplay},
    {"jb-assess", "jb-assess < LINES", RunJbAssess},
    {"audio-selector", "audio-selector < LINES", RunAudioSelector},
    {"room-audio",
     "room-audio --env JSON --root DIR --user U --room N [--app ID] "
     "[--fixed-protocol udp|tcp] [--tone HZ] [--seconds S] "
     "[--record FILE.wav] [--mute-at MS:MODE[:auto]] [--unmute-at MS] "
     "[--recv-mode manual|auto|audio|video]",
     RunRoomAudio},
    {"room-call",
     "room-call --env JSON --root DIR --user U --room N --mic wav:F|tone:HZ "
     "--speaker OUT.wav [--app ID] [--seconds S]",
     RunRoomCall},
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
     "[--send 2|3|7] [--h264 FILE [--fps N] | --fake FPS:KBPS:GOP:WxH | "
     "--camera WxH@FPS [--encode WxH:FPS:KBPS[:GOP]]] "
     "[--fec PCT] [--arq-kbps N] [--seconds S] [--recv FILE] "
     "[--frames FILE] [--decode-yuv FILE] [--counter] [--until-gone]",
     RunRoomVideo},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// Gives code outside this file its way to the rows, since kCommands sits in an unnamed namespace
// and can't be named elsewhere. The table stays the caller's and must not be null, as it is used
// without a check. The call passes no row count, so keep the null row last in the array. The rows
// have static storage and their texts are string literals, so pointers to them stay valid after
// this returns and until the program ends.
void RegisterRoomMediaCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
