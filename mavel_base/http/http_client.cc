#include "mavel_base/http/http_client.h"

#include <atomic>

#include "base/logging.h"
#include "mavel_base/core/environment_config.h"
#include "mavel_base/socket/socks5_proxy_config.h"

namespace mavel {

namespace {

// Ids are unique across every client of the process; 0 means "refused".
std::atomic<int64_t> g_last_request_id{0};

constexpr char kHttpsPrefix[] = "https://";
constexpr size_t kHttpsPrefixLength = sizeof(kHttpsPrefix) - 1;

}  // namespace

HttpClient::~HttpClient() = default;

// static
std::optional<HttpClient::Request> HttpClient::UpdateProxyInfo(
    const Request& request) {
  const EnvironmentConfig::ProxyEnvInfo proxy =
      EnvironmentConfig::GetInstance()->GetProxyEnvInfo();
  if (proxy.sdk_app_id == 0 || proxy.domain.empty())
    return std::nullopt;

  Request copy = request;
  copy.url = proxy.domain;
  std::string real_host;
  if (request.url.compare(0, kHttpsPrefixLength, kHttpsPrefix) == 0) {
    const size_t slash = request.url.find('/', kHttpsPrefixLength);
    if (slash == std::string::npos) {
      real_host = request.url.substr(kHttpsPrefixLength);
    } else {
      real_host =
          request.url.substr(kHttpsPrefixLength, slash - kHttpsPrefixLength);
      copy.url += request.url.substr(slash);
    }
  } else {
    real_host = request.url;
  }
  copy.headers["X-Vexa-Real-Host"] = real_host;
  // The record holds the application id signed; it is unsigned on the wire.
  copy.headers["X-Vexa-Sdkappid"] =
      std::to_string(static_cast<uint32_t>(proxy.sdk_app_id));
  return copy;
}

// static
std::unique_ptr<HttpClient::Request> HttpClient::PrepareRequest(
    const Request& request,
    const void* owner) {
  if (request.url.empty() || request.method.empty()) {
    LOG(ERROR) << "(" << owner
               << ")http send failed, url or method is empty";
    return nullptr;
  }
  std::optional<Request> rewritten = UpdateProxyInfo(request);
  auto copy = std::make_unique<Request>(rewritten ? std::move(*rewritten)
                                                  : request);
  copy->request_id = g_last_request_id.fetch_add(1) + 1;
  return copy;
}

void UseSocks5ProxySetting(HttpClient::Config* config) {
  const Socks5ProxyConfig proxy = GetSocks5ProxyConfigHolder()->GetConfig();
  if (!proxy.enabled())
    return;
  config->socks5_proxy_host = proxy.host;
  config->socks5_proxy_port = proxy.port;
  config->socks5_proxy_user = proxy.username;
  config->socks5_proxy_password = proxy.password;
}

}  // namespace mavel
