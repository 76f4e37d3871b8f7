#include "mavel_base/http/zyc_custom_http_dns.h"

#include <utility>

namespace mavel {

// static
ZyCCustomHttpDNS* ZyCCustomHttpDNS::SharedInstance() {
  // Made once, thread-safely; never destroyed.
  static ZyCCustomHttpDNS* instance = new ZyCCustomHttpDNS;
  return instance;
}

ZyCCustomHttpDNS::ZyCCustomHttpDNS() = default;
ZyCCustomHttpDNS::~ZyCCustomHttpDNS() = default;

bool ZyCCustomHttpDNS::enable_custom_http_dns() const {
  mav_base::AutoLock hold(lock_);
  return enable_custom_http_dns_;
}

void ZyCCustomHttpDNS::set_enable_custom_http_dns(bool enable) {
  mav_base::AutoLock hold(lock_);
  enable_custom_http_dns_ = enable;
}

std::weak_ptr<ZyCCustomHttpDNSDelegate>
ZyCCustomHttpDNS::custom_http_dns_delegate() const {
  mav_base::AutoLock hold(lock_);
  return delegate_;
}

void ZyCCustomHttpDNS::set_custom_http_dns_delegate(
    std::weak_ptr<ZyCCustomHttpDNSDelegate> delegate) {
  mav_base::AutoLock hold(lock_);
  delegate_ = std::move(delegate);
}

std::vector<std::string> ZyCCustomHttpDNS::white_host_array() const {
  mav_base::AutoLock hold(lock_);
  return white_hosts_;
}

void ZyCCustomHttpDNS::set_white_host_array(std::vector<std::string> hosts) {
  mav_base::AutoLock hold(lock_);
  white_hosts_ = std::move(hosts);
}

}  // namespace mavel
