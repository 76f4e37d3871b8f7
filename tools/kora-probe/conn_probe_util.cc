#include "tools/kora-probe/conn_probe_util.h"

#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "tools/kora-probe/net_probe_util.h"

namespace kora_probe {

bool ApplySocks5Option(const std::string& value) {
  if (value.empty())
    return true;
  const std::vector<std::string> parts = mav_base::SplitString(
      value, ":", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL);
  if (parts.size() != 2 && parts.size() != 4)
    return false;
  int port = 0;
  if (!mav_base::StringToInt(parts[1], &port) || port <= 0 || port > 65535)
    return false;
  return mavel::GetSocks5ProxyConfigHolder()->SetConfig(
      parts[0], static_cast<uint16_t>(port), parts.size() == 4 ? parts[2] : "",
      parts.size() == 4 ? parts[3] : "");
}

bool ParseEndpointList(const std::string& text, mav_net::AddressList* list) {
  for (const std::string& item : mav_base::SplitString(
           text, ",", mav_base::KEEP_WHITESPACE, mav_base::SPLIT_WANT_ALL)) {
    mav_net::IPEndPoint endpoint;
    if (!ParseEndpoint(item, &endpoint))
      return false;
    list->push_back(endpoint);
  }
  return !list->empty();
}

}  // namespace kora_probe
