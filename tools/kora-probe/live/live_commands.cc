#include "tools/kora-probe/live/live_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
    {"flv-demux",
     "flv-demux [--chunks whole|1|random] [--seed N] [--metadata] "
     "[--sei TYPE]... [--aes MODE,KEYHEX,IVHEX] [--dump-video OUT.h264] "
     "[--dump-audio OUT.aac] [--quiet] FILE",
     RunFlvDemux},
    {"amf-decode", "amf-decode [--names] [--amf3] HEX", RunAmfDecode},
    {"amf-meta", "amf-meta HEX   (prints the metadata map)", RunAmfMeta},
    {"flv-aes", "flv-aes MODE KEYHEX IVHEX   (stdin to stdout)", RunFlvAes},
    {"live-id", "live-id URL   (prints stream_id=)", RunLiveId},
    {"live-aes-valid", "live-aes-valid MODE KEY IV   (prints valid=)",
     RunLiveAesValid},
    {"live-ajb-ctl",
     "live-ajb-ctl [--cache MIN,MAX,TARGET,FORCE] SCRIPT   (lines: T recv MS, "
     "T decoded CACHE_MS, T need CACHE_MS)",
     RunLiveAjbCtl},
    {"live-ajb",
     "live-ajb [--quor] [--cache MIN,MAX,TARGET,FORCE] [--config "
     "KEY=VALUE]... --flv FILE [--pcm-out OUT.wav] [--script FILE]   (lines: "
     "T put [N], T pull MS [RATE CHANNELS], T stats, T reset)",
     RunLiveAjb},
    {"live-vjb",
     "live-vjb [--auto-render] SCRIPT   (lines: T frame key=K pts=P dts=D, "
     "T sei type=Y pts=P, T audio TS|lead=MS, T render TS, T writable W, "
     "T stats, T reset)",
     RunLiveVjb},
    {"live-stats-text",
     "live-stats-text   (a sample of the player statistics as text)",
     RunLiveStatsText},
    {"live-report",
     "live-report [--type 0|1] SCRIPT   (lines: T start, T tick "
     "FIELD=VALUE..., "
     "T channel_interval MS, T stop, T config datareport.enable=0|1)",
     RunLiveReport},
    {"live-whitelist",
     "live-whitelist [--list WORD,...] [--hosts FILE] [--wait-ms MS] URL...",
     RunLiveWhitelist},
    {"live-timing", "live-timing SCRIPT   (lines: T point N [VALUE])",
     RunLiveTiming},
    {"rtmp-url",
     "rtmp-url URL [NAME=VALUE]...   (prints ok=1 protocol= host= port= app= "
     "playpath= tcurl=, or ok=0)",
     RunRtmpUrl},
    {"rtmp-pull",
     "rtmp-pull URL [--domain-url URL] [--seconds S] [--metadata] [--sei "
     "TYPE] [--dump-video OUT.h264] [--dump-audio OUT.aac] [--quiet]",
     RunRtmpPull},
    {"acc-fetch",
     "acc-fetch play|push URL [--channel N] [--strategy N] [--v4 URL] [--v6 "
     "URL] [--international]   (prints result code= msg= requests=, then "
     "entry url= ip= port= type=)",
     RunAccFetch},
    {"live-config",
     "live-config   (a default Config and CacheParams: config=, cache=)",
     RunLiveConfig},
    {"ipv6-fetch",
     "ipv6-fetch URL   (prints started=0|1, then result success=0|1 url=)",
     RunIpv6Fetch},
    {"live-net",
     "live-net URL [--seconds S] [--type N] [--realtime] [--retry-limits N] "
     "[--retry-intervals-ms MS] [--prefer-ip-stack 1|2] [--header K=V]... "
     "[--session-key NAME] [--rsp-info NAME]... [--metadata] [--sei TYPE] "
     "[--cache MIN,MAX,TARGET,FORCE] [--switch-at MS URL] [--local-prefix P] "
     "[--pcm-out OUT.wav] [--dump-video OUT.h264]",
     RunLiveNet},
    {"live-play",
     "live-play URL [--seconds S] [--stop-at MS] [--start-at MS URL] "
     "[--switch-at MS URL] [--record-at MS OUT.mp4] [--record-stop-at MS] "
     "[--pcm-out OUT.wav] [--property KEY=VALUE]... [--experimental JSON] "
     "[--cache MIN,MAX,TARGET,FORCE] [--mute-audio-at MS] [--volume N] "
     "[--sei TYPE]",
     RunLivePlay},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterLiveCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
