/*
 * Posts JSON through libcurl and retries a failed transfer on the backup host. PostJsonSync makes
 * the first attempt through Post and, if that fails on a URL holding the production base, hands
 * the rewritten URL to TryBakPostJsonSync, which uses Post again but has no fallback of its own.
 * The bases and options are read once at construction, so a later configuration reload affects
 * only clients built after it. Bodies go through RedactForLog before they are logged.
 */
#include "kora/core/http_client_base.h"

#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"

namespace kora {

namespace {

constexpr const char* kCredentialKeys[] = {
    "token", "secretId", "secretKey", "session_key", "password", "Token"};

// Walks nested objects and arrays in place: {"a":[{"token":"x"}]} becomes {"a":[{"token":""}]}.
// Keys match exactly, case included, and a matching value is blanked whole, whatever its type.
void Redact(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      bool secret = false;
      for (const char* k : kCredentialKeys)
        secret = secret || key == k;
      if (secret)
        item = "";
      else
        Redact(item);
    }
  } else if (value.is_array()) {
    for (auto& item : value)
      Redact(item);
  }
}

}  // namespace

HttpClientBase::HttpClientBase() {
  const auto config = WorkstationConfig::Current();
  production_base_ = config->api_production;
  backup_base_ = config->api_backup;
  options_.ca_bundle = config->ca_bundle;
  options_.connect_timeout_ms = config->connect_timeout_ms;
  options_.transfer_timeout_ms = config->transfer_timeout_ms;
  options_.cookie_engine = true;
}

HttpClientBase::~HttpClientBase() = default;

void HttpClientBase::setHeaders(const std::vector<std::string>& headers) {
  headers_ = headers;
}

std::string HttpClientBase::RedactForLog(const std::string& text) {
  // Without exceptions, a parse failure yields a discarded value, which is tested below.
  nlohmann::json document =
      nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded())
    return text;
  Redact(document);
  // The replace handler substitutes invalid UTF-8; the default one would throw from a log call.
  return document.dump(-1, ' ', false,
                       nlohmann::json::error_handler_t::replace);
}

HttpResponse HttpClientBase::Post(const std::string& url,
                                  const std::string& body) {
  HttpResponse response;
  // A handle per attempt: one reused with the cookie engine on after a
  // failed transfer leaks libcurl's cookie-file list.
  CurlPoster poster;
  if (!poster.valid())
    return response;
  std::vector<std::string> lines = {"Content-Type: application/json"};
  lines.insert(lines.end(), headers_.begin(), headers_.end());
  CurlPostResult result = poster.Post(url, lines, body, options_);
  last_curl_code_ = result.curl_code;
  response.ok = result.ok;
  response.msg = result.ok ? std::string() : result.error;
  response.body = std::move(result.body);
  // A failed transfer may leave part of a body; callers get none of it.
  if (!result.ok)
    response.body.clear();
  return response;
}

HttpResponse HttpClientBase::PostJsonSync(const std::string& url,
                                          const std::string& body) {
  KORA_APP_LOG(kDebug,
               "==>:http post url=\n" + url + " ,data=\n" + RedactForLog(body));
  // The process-wide libcurl initialisation for this POST and its fallback.
  ScopedCurlGlobal global;
  if (!global.ok())
    return HttpResponse();
  HttpResponse response = Post(url, body);
  if (response.ok) {
    KORA_APP_LOG(kDebug,
                 "<==:http post response=::\n" + RedactForLog(response.body));
  } else {
    KORA_APP_LOG(kErr, "<==:http post response error, errorCode =" +
                           std::to_string(last_curl_code_) +
                           " message=" + response.msg + " ,url=" + url);
    const size_t at = production_base_.empty() ? std::string::npos
                                               : url.find(production_base_);
    if (at != std::string::npos) {
      std::string backup_url = url;
      backup_url.replace(at, production_base_.size(), backup_base_);
      // The second result replaces the first, even when it is a failure too.
      response = TryBakPostJsonSync(backup_url, body);
    }
  }
  return response;
}

HttpResponse HttpClientBase::TryBakPostJsonSync(const std::string& url,
                                                const std::string& body) {
  KORA_APP_LOG(kWarning,
               "==>:Try http post url=" + url + " ,data=" + RedactForLog(body));
  HttpResponse response = Post(url, body);
  if (response.ok) {
    KORA_APP_LOG(kWarning, "<==:Try http post response=::\n" +
                               RedactForLog(response.body));
  } else {
    KORA_APP_LOG(kErr, "<==:Try http post response error,errorCode =" +
                           std::to_string(last_curl_code_) +
                           " message=" + response.msg + " ,url=" + url);
  }
  return response;
}

}  // namespace kora
