#include "mavel_base/socket/socks5_proxy_config.h"

namespace mavel {

Socks5ProxyConfigHolder::Socks5ProxyConfigHolder() = default;
Socks5ProxyConfigHolder::~Socks5ProxyConfigHolder() = default;

bool Socks5ProxyConfigHolder::SetConfig(const std::string& host,
                                        uint16_t port,
                                        const std::string& username,
                                        const std::string& password) {
  if (host.size() > kMaxFieldLength || username.size() > kMaxFieldLength ||
      password.size() > kMaxFieldLength || port == 0) {
    return false;
  }
  mav_base::AutoLock lock(lock_);
  config_.host = host;
  config_.port = port;
  config_.username = username;
  config_.password = password;
  return true;
}

Socks5ProxyConfig Socks5ProxyConfigHolder::GetConfig() const {
  mav_base::AutoLock lock(lock_);
  return config_;
}

Socks5ProxyConfigHolder* GetSocks5ProxyConfigHolder() {
  static Socks5ProxyConfigHolder* const holder = new Socks5ProxyConfigHolder;
  return holder;
}

}  // namespace mavel
