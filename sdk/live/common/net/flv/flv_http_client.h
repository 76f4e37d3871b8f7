// FLVHttpClient: keeps one HTTP-FLV GET flowing for a connection: sends it
// (to the IPv6 rewrite of the URL when that path is asked for and found),
// hands the body pieces on, retries a failed connection a limited number of
// times, gives up at once on 403, and counts chunk gaps and bytes. A body
// that ends (the server closed a live stream) or that the client refuses
// is a broken connection: retried the same way, then disconnected.
//
// Lives on the sequence current at construction (the player network's);
// the HTTP client's callbacks are posted there through a weak pointer, and
// the client is called there. The body pieces posted and not yet handled
// are bounded: past kHoldBytes the transfer is held (the server's bytes
// wait in the connection), below kReleaseBytes it reads again; nothing is
// dropped.
#ifndef SDK_LIVE_COMMON_NET_FLV_FLV_HTTP_CLIENT_H_
#define SDK_LIVE_COMMON_NET_FLV_FLV_HTTP_CLIENT_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/functional/cancelable_callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/values.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/http/http_client.h"
#include "sdk/live/common/live_defines.h"
#include "sdk/live/common/live_state.h"
#include "sdk/live/common/net/ipv6_url_fetcher.h"
#include "sdk/live/player/player_stats.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace live {

class FLVHttpClient : public IPv6URLFetcher::Client, public Loggable {
 public:
  struct Request {
    std::string url;
    std::map<std::string, std::string> headers;
    int prefer_ip_stack = 1;  // 2 asks for the IPv6 path.
  };

  class Client {
   public:
    virtual void OnRecvData(std::unique_ptr<CopyOnWriteBuffer> data) = 0;
    virtual void OnState(State state, mav_base::DictionaryValue&& info) = 0;
    virtual void OnRecvResponseHeaders(
        const std::map<std::string, std::string>& headers) = 0;
    virtual void OnError(HttpClient::Code code) = 0;
    virtual ~Client() = default;
  };

  static constexpr size_t kHoldBytes = 4 * 1024 * 1024;
  static constexpr size_t kReleaseBytes = 1024 * 1024;

  enum ClientState : int {
    kIdle = 0,
    kConnecting = 1,
    kStreaming = 2,
    kWaitingToRetry = 3,
  };

  // What tests replace: the HTTP client, the IPv6 fetcher's environment
  // and the clock of the chunk gaps (null: the monotonic clock).
  struct Environment {
    std::unique_ptr<HttpClient> http;
    IPv6URLFetcher::Environment ipv6;
    const mav_base::TickClock* clock = nullptr;
  };

  FLVHttpClient(Client* client,
                scoped_refptr<mav_base::SequencedTaskRunner> reply_runner);
  FLVHttpClient(Client* client,
                scoped_refptr<mav_base::SequencedTaskRunner> reply_runner,
                Environment env);
  ~FLVHttpClient() override;

  void Setup(uint16_t retry_limit, uint16_t retry_interval_ms);
  bool Start(const Request& request);
  void Stop();
  // While streaming: the body cannot be used any further (the client's
  // demuxer refused it); `why` goes into the reconnecting state's message.
  void AbandonStream(const std::string& why);
  // Per call: the record is reset after the copy.
  PlayerNetworkStats GetStats();

  // IPv6URLFetcher::Client:
  void OnFetchFinish(const IPv6URLFetcher::FetchResult& result) override;

  int state() const { return state_; }
  int retry_count() const { return retry_count_; }
  // Of the current request: the most body bytes that waited for the
  // runner, and how often the transfer was held.
  size_t max_backlog_bytes() const;
  int backlog_holds() const;

 private:
  // The body bytes of one request posted to the runner and not yet
  // handled; holds and lets go of the transfer as they cross the bounds.
  // Used by the HTTP client's thread and the runner.
  class Backlog {
   public:
    // HTTP client's thread, inside its callback (the client is alive).
    void Add(size_t bytes, HttpClient* http, int64_t request_id);
    // Runner.
    void Take(size_t bytes, HttpClient* http, int64_t request_id);
    size_t max_bytes() const;
    int holds() const;

   private:
    mutable std::mutex lock_;
    size_t bytes_ = 0;
    size_t max_bytes_ = 0;
    bool held_ = false;
    int holds_ = 0;
  };

  static void PostResponse(scoped_refptr<mav_base::SequencedTaskRunner> runner,
                           mav_base::WeakPtr<FLVHttpClient> weak,
                           std::shared_ptr<Backlog> backlog,
                           HttpClient* http,
                           HttpClient::State state,
                           const HttpClient::Request& request,
                           std::unique_ptr<HttpClient::Response> response);
  void DoHttpRequest();
  void HandleResponse(HttpClient::State state,
                      int64_t request_id,
                      std::shared_ptr<Backlog> backlog,
                      size_t bytes,
                      std::unique_ptr<HttpClient::Response> response);
  void HandleConnectResult(HttpClient::State state,
                           std::unique_ptr<HttpClient::Response> response);
  void HandleStreamData(HttpClient::State state,
                        std::unique_ptr<HttpClient::Response> response);
  void CountChunk();
  void CallbackErrorAndRetryConnect(int code, const std::string& message);
  int64_t NowMs() const;

  Client* const client_;
  const scoped_refptr<mav_base::SequencedTaskRunner> reply_runner_;
  const mav_base::TickClock* const clock_;
  std::unique_ptr<IPv6URLFetcher> fetcher_;
  std::string ipv6_url_;
  Request request_;
  int64_t request_id_ = -1;
  std::unique_ptr<HttpClient> http_;
  std::shared_ptr<Backlog> backlog_;  // The current request's.
  int state_ = kIdle;
  uint16_t retry_limit_ = 3;
  uint16_t retry_interval_ms_ = 3000;
  int retry_count_ = 0;
  mav_base::CancelableOnceClosure retry_task_;
  bool first_response_ = false;
  RateStatistics download_rate_{1000, 8};
  PlayerNetworkStats stats_;
  int64_t last_data_ms_ = 0;
  int64_t request_start_ms_ = 0;
  std::string server_ip_;
  mav_base::WeakPtrFactory<FLVHttpClient> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_FLV_FLV_HTTP_CLIENT_H_
