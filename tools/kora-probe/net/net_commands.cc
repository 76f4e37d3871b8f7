#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

namespace {

const ProbeCommand kCommands[] = {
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
    {"http",
     "http [--cacert F] [--timeout-ms T] [--keep-alive] [--stream] "
     "[--max-recv-speed B] [--socks5 H:P[:U:PW]] [--env JSON] [-H 'N: V']... "
     "[-d BODY] METHOD URL",
     RunHttp},
    {"http-encode", "http-encode URL", RunHttpEncode},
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
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterNetCommands(CommandTable* table) {
  table->Add(kCommands);
}

}  // namespace kora_probe
