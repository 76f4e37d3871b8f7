#include "tools/kora-probe/net/conn_probe_util.h"

#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

bool ParseSocks5Option(const std::string& value,
                       mavel::Socks5ProxyConfig* out) {
  const size_t host_end = value.find(':');
  if (host_end == std::string::npos || host_end == 0)
    return false;
  const size_t port_end = value.find(':', host_end + 1);
  const std::string port_text =
      value.substr(host_end + 1, port_end == std::string::npos
                                     ? std::string::npos
                                     : port_end - host_end - 1);
  int port = 0;
  if (!mav_base::StringToInt(port_text, &port) || port <= 0 || port > 65535)
    return false;
  mavel::Socks5ProxyConfig config;
  config.host = value.substr(0, host_end);
  config.port = static_cast<uint16_t>(port);
  if (port_end != std::string::npos) {
    const size_t user_end = value.find(':', port_end + 1);
    if (user_end == std::string::npos)
      return false;
    config.username = value.substr(port_end + 1, user_end - port_end - 1);
    config.password = value.substr(user_end + 1);
  }
  *out = std::move(config);
  return true;
}

bool ApplySocks5Option(const std::string& value) {
  if (value.empty())
    return true;
  mavel::Socks5ProxyConfig config;
  return ParseSocks5Option(value, &config) &&
         mavel::GetSocks5ProxyConfigHolder()->SetConfig(
             config.host, config.port, config.username, config.password);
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
