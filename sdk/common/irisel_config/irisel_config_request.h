// IriselConfigRequest: one remote-configuration exchange with the
// configuration server. The request body goes as plain JSON over HTTPS; the
// answer is AES-256-GCM under a key both sides derive from an ECDH agreement
// (P-256, SHA-384 of the secret) between a client key pair and the server's
// built-in public key, optionally gzip-compressed, and carries the
// configuration text in a JSON envelope. A failed attempt moves on to the
// next alternate URL; every attempt makes a fresh client key pair, so no key
// and nonce serve two answers. A successful answer's server address is kept
// as one more alternate for later exchanges.
//
// Owned by the remote configuration service. Start, Stop and the answers run
// on the runner given at construction; IsRequesting may be called on any
// thread (`requesting_` and the start time are atomics). The HTTP client's
// callbacks hold the IriselConfigRequestWrapper, never the request; the
// request's destructor (on the runner) detaches the wrapper under its lock,
// so a late answer is dropped. Client::OnResponse is called on the runner
// with no lock of the request held.
#ifndef SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_REQUEST_H_
#define SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_REQUEST_H_

#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/http/http_client.h"
#include "net/base/ip_address.h"

namespace mav_base {
class TickClock;
}

namespace mavel {

class IriselConfigRequest;

// Seams of IriselConfigRequest for tests and tools.
struct IriselConfigRequestHooks {
  const mav_base::TickClock* tick_clock = nullptr;
  // Makes the HTTP client; empty: HttpClientFactory::Create.
  std::function<std::unique_ptr<HttpClient>(const HttpClient::Config&)>
      http_client_factory;
};

class IriselConfigRequestWrapper
    : public std::enable_shared_from_this<IriselConfigRequestWrapper> {
 public:
  IriselConfigRequestWrapper(
      IriselConfigRequest* request,
      scoped_refptr<mav_base::SequencedTaskRunner> runner);

  void SetRequest(IriselConfigRequest* request);
  // On the HTTP client's thread: posts the answer to the runner.
  void OnRequestConfigResponse(HttpClient::State state,
                               const HttpClient::Request& request,
                               std::unique_ptr<HttpClient::Response> response);

 private:
  friend class IriselConfigRequest;

  void HandleRequestConfigResponseInTaskRunner(
      HttpClient::State state,
      const HttpClient::Request& request,
      std::unique_ptr<HttpClient::Response> response);

  mav_base::Lock lock_;
  IriselConfigRequest* request_;  // Guarded by lock_.
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
};

class IriselConfigRequest {
 public:
  static constexpr char kPreServerIPKey[] =
      "com.live.serverconfig.pre.server.ip";
  static constexpr int64_t kExchangeLifetimeSeconds = 600;
  // What a gzip answer may inflate to: what the service reads back of its
  // stored file.
  static constexpr size_t kMaxInflatedSize = 10485760;

  class Client {
   public:
    // `config` only for a successful answer; `response` is the last HTTP
    // response of the exchange and may be null.
    virtual void OnResponse(
        mav_base::Optional<std::string> config,
        std::unique_ptr<HttpClient::Response> response) = 0;

   protected:
    ~Client() = default;
  };

  // Header names compared without ASCII case.
  struct CILess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Headers = std::map<std::string, std::string, CILess>;

  using Hooks = IriselConfigRequestHooks;

  IriselConfigRequest(scoped_refptr<mav_base::SequencedTaskRunner> runner,
                      Client* client,
                      int32_t timeout_ms,
                      Hooks hooks = Hooks());
  IriselConfigRequest(const IriselConfigRequest&) = delete;
  IriselConfigRequest& operator=(const IriselConfigRequest&) = delete;
  ~IriselConfigRequest();

  bool Start(const std::string& url,
             const std::string& server_public_key,
             const std::string& server_public_key_md5,
             const std::map<std::string, std::string>& extra_headers,
             const CopyOnWriteBuffer& body,
             uint32_t accept_encoding,
             const mav_base::Optional<std::vector<std::string>>& alternates);
  void Stop();
  // Any thread.
  bool IsRequesting() const;
  int32_t timeout_ms() const { return timeout_ms_; }

  static mav_base::Optional<std::string> GetPreServerIP();
  static void SaveServerIP(const std::string& url,
                           const mav_net::IPAddress& address);
  // AES-256-GCM opening; `out` is replaced only on success.
  static bool DecryptData(const CopyOnWriteBuffer& ciphertext,
                          const CopyOnWriteBuffer& key,
                          const CopyOnWriteBuffer& iv,
                          const CopyOnWriteBuffer& tag,
                          CopyOnWriteBuffer* out);
  // A gzip or zlib stream, at most kMaxInflatedSize bytes of output.
  static bool GzipDecompress(const std::string& in, std::string* out);

 private:
  friend class IriselConfigRequestWrapper;

  // A fresh client key pair and the key and nonce agreed with the server.
  bool AgreeKey(const std::string& server_public_key);
  void DoRequest(const std::string& url);
  void SetupHttpClient();
  void ResetHttpClient();
  void OnRequestConfigResponse(HttpClient::State state,
                               const HttpClient::Request& request,
                               std::unique_ptr<HttpClient::Response> response);
  void Retry(std::unique_ptr<HttpClient::Response> response);
  void Finish(mav_base::Optional<std::string> config,
              std::unique_ptr<HttpClient::Response> response);
  mav_base::TimeTicks NowTicks() const;

  std::string url_;
  std::string server_public_key_;
  std::string client_public_key_;
  std::string server_public_key_md5_;
  CopyOnWriteBuffer iv_;
  CopyOnWriteBuffer body_;
  CopyOnWriteBuffer key_;
  uint32_t accept_encoding_ = 0;
  std::map<std::string, std::string> extra_headers_;
  mav_base::Optional<std::vector<std::string>> alternates_;
  std::atomic<bool> requesting_{false};
  std::deque<std::string> pending_urls_;
  std::atomic<int64_t> start_us_{0};
  std::unique_ptr<HttpClient> http_client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  Client* const client_;
  const int32_t timeout_ms_;
  const Hooks hooks_;
  std::shared_ptr<IriselConfigRequestWrapper> wrapper_;
};

}  // namespace mavel

#endif  // SDK_COMMON_IRISEL_CONFIG_IRISEL_CONFIG_REQUEST_H_
