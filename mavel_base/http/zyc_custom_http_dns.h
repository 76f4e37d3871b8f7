// ZyCCustomHttpDNS: the HTTP client's hook for an application-provided
// HTTP-DNS resolver. In this system the hook is switched off: every request
// goes straight to the host of its URL, and the queries give fixed answers.
// One shared instance, made on first use; the properties are guarded by a
// lock, any thread.
#ifndef MAVEL_BASE_HTTP_ZYC_CUSTOM_HTTP_DNS_H_
#define MAVEL_BASE_HTTP_ZYC_CUSTOM_HTTP_DNS_H_

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"

namespace mavel {

// What an application implements to resolve hosts over HTTP.
class ZyCCustomHttpDNSDelegate {
 public:
  virtual ~ZyCCustomHttpDNSDelegate() = default;
  virtual std::vector<std::string> ResolveHost(const std::string& host) = 0;
};

class ZyCCustomHttpDNS {
 public:
  static ZyCCustomHttpDNS* SharedInstance();

  ZyCCustomHttpDNS(const ZyCCustomHttpDNS&) = delete;
  ZyCCustomHttpDNS& operator=(const ZyCCustomHttpDNS&) = delete;

  bool enable_custom_http_dns() const;
  void set_enable_custom_http_dns(bool enable);
  std::weak_ptr<ZyCCustomHttpDNSDelegate> custom_http_dns_delegate() const;
  void set_custom_http_dns_delegate(
      std::weak_ptr<ZyCCustomHttpDNSDelegate> delegate);
  std::vector<std::string> white_host_array() const;
  void set_white_host_array(std::vector<std::string> hosts);

  // The fixed answers of the switched-off hook.
  void EnableCustomHttpDNS(bool enable,
                           std::weak_ptr<ZyCCustomHttpDNSDelegate> delegate) {}
  void OnCustomHttpDNS(const std::string& host,
                       const std::vector<std::string>& ip_list) {}
  bool IsEnableCustomHttpDNS() const { return false; }
  std::string ParseAddressUseCustomHttpDNS(const std::string& host,
                                           const std::string& method) const {
    return std::string();
  }
  bool IsInWhiteHost(const std::string& host) const { return true; }
  bool IsIPAddress(const std::string& text) const { return false; }
  // Extra protocol handlers for the session; none.
  std::vector<std::string> GetProtocolClasses() const { return {}; }

 private:
  ZyCCustomHttpDNS();
  ~ZyCCustomHttpDNS();

  mutable mav_base::Lock lock_;
  bool enable_custom_http_dns_ = false;                       // Under lock_.
  std::weak_ptr<ZyCCustomHttpDNSDelegate> delegate_;          // Under lock_.
  std::vector<std::string> white_hosts_;                      // Under lock_.
};

}  // namespace mavel

#endif  // MAVEL_BASE_HTTP_ZYC_CUSTOM_HTTP_DNS_H_
