// HttpClientApple: the platform HttpClient, made by HttpClientFactory. Does
// the refusal, proxy rewrite and id of each request, then forwards to its
// HttpClientAppleImpl, which runs the transfers. Any thread; see
// http_client.h for where callbacks run.
#ifndef MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_H_
#define MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_H_

#include "base/memory/scoped_refptr.h"
#include "mavel_base/http/http_client.h"
#include "mavel_base/http/http_client_apple_impl.h"

namespace mavel {

class HttpClientApple : public HttpClient {
 public:
  explicit HttpClientApple(const Config& config);
  ~HttpClientApple() override;
  HttpClientApple(const HttpClientApple&) = delete;
  HttpClientApple& operator=(const HttpClientApple&) = delete;

  int64_t Send(const Request& request, OnceCallback callback) override;
  int64_t Send(const Request& request, RepeatingCallback callback) override;
  void Cancel(int64_t request_id) override;
  void CancelAll() override;
  void HoldReceiving(int64_t request_id, bool hold) override;
  void UpdateConfig(const Config& config) override;

 private:
  template <typename Callback>
  int64_t SendWith(const Request& request, Callback callback);

  scoped_refptr<HttpClientAppleImpl> impl_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_HTTP_HTTP_CLIENT_APPLE_H_
