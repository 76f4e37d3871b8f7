// Socks5ProxyConfig: the process-wide SOCKS5 proxy setting (host, port, user
// name, password) that every component opening connections copies when it
// is created; later changes reach only components created later.
//
// The holder is created on first use and never destroyed; any thread may
// read or write it, under its lock. The password is kept in memory only and
// never logged.
#ifndef MAVEL_BASE_SOCKET_SOCKS5_PROXY_CONFIG_H_
#define MAVEL_BASE_SOCKET_SOCKS5_PROXY_CONFIG_H_

#include <stdint.h>

#include <string>

#include "base/synchronization/lock.h"

namespace mavel {

struct Socks5ProxyConfig {
  // Empty host or port 0: no proxy.
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string password;

  bool enabled() const { return !host.empty() && port != 0; }
};

class Socks5ProxyConfigHolder {
 public:
  // The longest host, user name or password RFC 1928/1929 can carry.
  static constexpr size_t kMaxFieldLength = 255;

  Socks5ProxyConfigHolder();
  Socks5ProxyConfigHolder(const Socks5ProxyConfigHolder&) = delete;
  Socks5ProxyConfigHolder& operator=(const Socks5ProxyConfigHolder&) = delete;
  ~Socks5ProxyConfigHolder();

  // Stores all four, or refuses (false, nothing changed) a text longer than
  // 255 bytes or port 0. An empty host with a non-zero port switches the
  // proxy off.
  bool SetConfig(const std::string& host,
                 uint16_t port,
                 const std::string& username,
                 const std::string& password);
  Socks5ProxyConfig GetConfig() const;

 private:
  mutable mav_base::Lock lock_;
  Socks5ProxyConfig config_;
};

// The process-wide holder.
Socks5ProxyConfigHolder* GetSocks5ProxyConfigHolder();

}  // namespace mavel

#endif  // MAVEL_BASE_SOCKET_SOCKS5_PROXY_CONFIG_H_
