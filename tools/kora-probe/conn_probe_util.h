// What the connection subcommands of kora-probe share: the --socks5 option
// (HOST:PORT[:USER:PASS] into the process-wide holder) and endpoint lists.
#ifndef TOOLS_KORA_PROBE_CONN_PROBE_UTIL_H_
#define TOOLS_KORA_PROBE_CONN_PROBE_UTIL_H_

#include <string>

#include "net/base/address_list.h"

namespace kora_probe {

// Sets the SOCKS5 holder from "HOST:PORT" or "HOST:PORT:USER:PASS"; an
// empty text leaves it alone. False on a malformed text or one the holder
// refuses.
bool ApplySocks5Option(const std::string& value);

// "EP[,EP...]".
bool ParseEndpointList(const std::string& text, mav_net::AddressList* list);

}  // namespace kora_probe

#endif  // TOOLS_KORA_PROBE_CONN_PROBE_UTIL_H_
