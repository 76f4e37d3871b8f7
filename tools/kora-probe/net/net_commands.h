// The networking subcommands: addresses and URLs, net errors, sockets, HTTP,
// name resolution, the TCP and UDP channels (through SOCKS5 proxies too) and
// NTP.
#ifndef TOOLS_KORA_PROBE_NET_NET_COMMANDS_H_
#define TOOLS_KORA_PROBE_NET_NET_COMMANDS_H_

#include <string>
#include <vector>

#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

// Adds this area's subcommands to `table`.
void RegisterNetCommands(CommandTable* table);

int RunIp(const std::vector<std::string>& args);
int RunUrl(const std::vector<std::string>& args);
int RunUrlQuery(const std::vector<std::string>& args);
int RunNetError(const std::vector<std::string>& args);
int RunErrno(const std::vector<std::string>& args);
int RunTcpConnect(const std::vector<std::string>& args);
int RunUdpRecv(const std::vector<std::string>& args);
int RunUdpSend(const std::vector<std::string>& args);
int RunUdpBind(const std::vector<std::string>& args);
int RunIcmpEcho(const std::vector<std::string>& args);
int RunIpStack(const std::vector<std::string>& args);
int RunHttp(const std::vector<std::string>& args);
int RunHttpEncode(const std::vector<std::string>& args);
int RunResolve(const std::vector<std::string>& args);
int RunTcpChannel(const std::vector<std::string>& args);
int RunUdpChannel(const std::vector<std::string>& args);
int RunSyncSocket(const std::vector<std::string>& args);
int RunNtp(const std::vector<std::string>& args);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_NET_NET_COMMANDS_H_
