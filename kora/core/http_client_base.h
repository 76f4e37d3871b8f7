// HttpClientBase: one synchronous JSON POST to the back end, repeated once on
// the backup host when the transfer to a URL of the production base fails.
// Built for one request on the thread that posts it.
#ifndef KORA_CORE_HTTP_CLIENT_BASE_H_
#define KORA_CORE_HTTP_CLIENT_BASE_H_

#include <string>
#include <vector>

#include "kora/core/kora_response.h"
#include "kora/http/curl_poster.h"

namespace kora {

class HttpClientBase {
 public:
  HttpClientBase();
  virtual ~HttpClientBase();
  HttpClientBase(const HttpClientBase&) = delete;
  HttpClientBase& operator=(const HttpClientBase&) = delete;

  // Extra header lines, each complete ("Name: value").
  void setHeaders(const std::vector<std::string>& headers);

  // One POST to `url` with no further fallback.
  virtual HttpResponse TryBakPostJsonSync(const std::string& url,
                                          const std::string& body);
  // One POST with the backup rule; blocks until done.
  virtual HttpResponse PostJsonSync(const std::string& url,
                                    const std::string& body);

  // `text` with the values of credential fields ("token", "secretId",
  // "secretKey", "session_key", "password", "Token") left out, for the log;
  // a text that is not JSON is kept as it is.
  static std::string RedactForLog(const std::string& text);

 private:
  HttpResponse Post(const std::string& url, const std::string& body);

  std::vector<std::string> headers_;
  std::string production_base_;
  std::string backup_base_;
  CurlPostOptions options_;
  int last_curl_code_ = 0;
};

}  // namespace kora

#endif  // KORA_CORE_HTTP_CLIENT_BASE_H_
