// HttpClient: the engine's asynchronous HTTP(S) client. A module fills a
// Config, gets a client from HttpClientFactory::Create, sends Request records
// and receives Response records through callbacks. Send, Cancel, CancelAll
// and UpdateConfig may be called from any thread; callbacks run on the
// client's own delivery thread, never on the caller's, and may call any
// method of the same client and destroy it. CancelAll and destroying the
// client from another thread wait for a running callback to return.
// Destroying a client cancels its requests without running their callbacks.
#ifndef MAVEL_BASE_HTTP_HTTP_CLIENT_H_
#define MAVEL_BASE_HTTP_HTTP_CLIENT_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/functional/callback.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_endpoint.h"

namespace mavel {

class HttpClient {
 public:
  struct Config {
    // Idle time-out of each request, applied in whole seconds (truncated):
    // the request fails when that long passes with no byte moving.
    int32_t connect_timeout_ms = 10000;
    // Carried with the settings; not used by the platform client.
    int32_t read_timeout_ms = 10000;
    int32_t write_timeout_ms = 10000;
    // True: connections stay open for reuse ("Connection: keep-alive");
    // false: "Connection: close".
    bool is_keep_alive = false;
    // Receive-rate limit of streamed responses in bytes per second; 0 or
    // negative: no limit.
    int32_t max_recv_speed = 0;
    // A SOCKS5 proxy is in force when the host is non-empty and the port is
    // not 0.
    std::string socks5_proxy_host;
    uint16_t socks5_proxy_port = 0;
    std::string socks5_proxy_user;
    std::string socks5_proxy_password;
  };

  // A copyable request; copies share the body bytes.
  struct Request {
    // 0 in a new record; the client gives each accepted request a fresh id.
    int64_t request_id = 0;
    std::string url;     // Absolute URL.
    std::string method;  // "GET", "POST" ...
    std::map<std::string, std::string> headers;
    CopyOnWriteBuffer body;
  };

  // The status of a response: an HTTP status passed through, or an engine
  // code standing for a transport error.
  enum Code : int32_t {
    kOk = 200,
    kNoContent = 204,
    kPartialContent = 206,
    kMovedPermanently = 301,
    kFound = 302,
    kSeeOther = 303,
    kNotModified = 304,
    kTemporaryRedirect = 307,
    kPermanentRedirect = 308,
    kForbidden = 403,
    kNotFound = 404,
    kMethodNotAllowed = 405,
    kServiceUnavailable = 503,
    kFileOpenFailed = 1001,
    kFileWriteFailed = 1002,
    kHostNotFound = 1003,
    kCannotConnect = 1004,
    kNotConnectedToNetwork = 1006,
    kTimedOut = 1007,
    kConnectionLost = 1008,
    kSecureConnectionFailed = 1010,
    // Every other HTTP status and every other transport error.
    kUnknown = 1999,
  };

  struct Response {
    Code code = kUnknown;
    // The status text, or the error description.
    std::string message;
    std::map<std::string, std::string> headers;
    // The whole body, or one piece of it for streamed requests.
    CopyOnWriteBuffer body;
    // The server's address and port; empty when unknown.
    mav_net::IPEndPoint remote_address;
  };

  // The outcome passed with every callback.
  enum State : int32_t {
    kReceiving = 0,  // The head or one piece of the body; more follows.
    kFailed = 1,     // Ended with an error; nothing follows.
    kFinished = 2,   // Completed; nothing follows.
  };

  // Both callbacks get the client's copy of the request (with its id and,
  // under a proxy environment, the rewritten URL and headers).
  using OnceCallback = mav_base::
      OnceCallback<void(State, const Request&, std::unique_ptr<Response>)>;
  using RepeatingCallback = mav_base::
      RepeatingCallback<void(State, const Request&, std::unique_ptr<Response>)>;

  virtual ~HttpClient();

  // Sends `request`; returns its id, or 0 when refused (empty URL or method;
  // the callback is then dropped unrun). The callback runs exactly once,
  // with kFinished or kFailed, unless the request is cancelled first.
  virtual int64_t Send(const Request& request, OnceCallback callback) = 0;
  // Sends `request` as a stream: kReceiving for the head and for each piece
  // of the body, then once kFinished or kFailed.
  virtual int64_t Send(const Request& request, RepeatingCallback callback) = 0;
  // Stops one request; its callback never runs again. Unknown ids are
  // ignored.
  virtual void Cancel(int64_t request_id) = 0;
  // Stops every request of this client; no callback runs for them.
  virtual void CancelAll() = 0;
  // Holds a streamed request's body (`hold` true) or lets it flow again:
  // while held the transfer is paused, so the server's bytes wait in the
  // connection instead of being read; pieces already read are still
  // delivered. For a reader that falls behind. Unknown ids are ignored; a
  // client that cannot hold ignores every call.
  virtual void HoldReceiving(int64_t request_id, bool hold) {}
  // Replaces the settings for requests sent from now on, and restarts the
  // rate measurement of running ones.
  virtual void UpdateConfig(const Config& config) = 0;

  // The proxy environment's rewrite of `request`: a copy aimed at the
  // environment's domain with "X-Vexa-Real-Host" and "X-Vexa-Sdkappid" set,
  // or nothing when no proxy environment is configured.
  static std::optional<Request> UpdateProxyInfo(const Request& request);

 protected:
  // The common first steps of Send: refuses an incomplete request (logging
  // why, with `owner` as the client's identity; returns null), applies the
  // proxy rewrite, and returns the client's own copy with a fresh id.
  static std::unique_ptr<Request> PrepareRequest(const Request& request,
                                                 const void* owner);
};

// Copies the process-wide SOCKS5 setting as it stands now into `config`,
// for a client about to be made; later changes reach only later clients.
void UseSocks5ProxySetting(HttpClient::Config* config);

class HttpClientFactory {
 public:
  // A new platform client with `config`.
  static std::unique_ptr<HttpClient> Create(const HttpClient::Config& config);
};

}  // namespace mavel

#endif  // MAVEL_BASE_HTTP_HTTP_CLIENT_H_
