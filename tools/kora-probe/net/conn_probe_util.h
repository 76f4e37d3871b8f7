// What the connection subcommands of kora-probe share: the --socks5 option
// (HOST:PORT[:USER:PASS] into the process-wide holder) and endpoint lists.
#ifndef TOOLS_KORA_PROBE_NET_CONN_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_NET_CONN_PROBE_UTIL_H_

#include <string>

#include "mavel_base/socket/socks5_proxy_config.h"
#include "net/base/address_list.h"

namespace kora_probe {

// Reads "HOST:PORT" or "HOST:PORT:USER:PASS" (the password may hold ':').
// False on a malformed text.
bool ParseSocks5Option(const std::string& value, mavel::Socks5ProxyConfig* out);

// Sets the SOCKS5 holder from a --socks5 text; an empty text leaves it
// alone. False on a malformed text or one the holder refuses.
bool ApplySocks5Option(const std::string& value);

// "EP[,EP...]".
bool ParseEndpointList(const std::string& text, mav_net::AddressList* list);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_NET_CONN_PROBE_UTIL_H_
