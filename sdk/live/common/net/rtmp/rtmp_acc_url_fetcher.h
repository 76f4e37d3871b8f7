// RTMPAccURLFetcher: asks the live address service for accelerated
// addresses of a stream (edge pull addresses for playing, edge IPs for
// pushing) and ends every fetch with exactly one result for the latest
// request: the list of ready RTMP URLs, or the stream URL itself when the
// URL is not the service's, the service is not configured, or every try
// failed. Failed queries are retried 1 s apart, up to 8 requests, moving
// from the primary to the secondary endpoint.
//
// Lives on its sequenced task runner; the client outlives it and is called
// there. Destroying it cancels the retry and every request.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_ACC_URL_FETCHER_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_ACC_URL_FETCHER_H_

#include <stdint.h>

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "base/functional/cancelable_callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "mavel_base/http/http_client.h"
#include "sdk/live/common/live_defines.h"

namespace mavel {
namespace live {

class RTMPAccURLFetcher : public Loggable {
 public:
  enum URLType { kSRT = 1, kQUIC = 2, kTCP = 3, kDomain = 4 };
  enum ResultCode { kSuccess = 0, kFailed = 1, kNotAllowed = 2 };
  enum FetchType { kPush = 0, kPlay = 1 };
  using ChannelType = int;
  using Strategy = int;

  struct AccURL {
    std::string url;
    std::optional<std::string> ip;
    std::optional<std::string> port;
    std::optional<int> type;
    std::string ToString() const;
  };

  class Client {
   public:
    virtual void OnFetchURLListComplete(ResultCode code,
                                        const std::string& message,
                                        std::list<AccURL> list) = 0;
    virtual ~Client() = default;
  };

  static const char* ResultCodeToString(ResultCode code);

  RTMPAccURLFetcher(Client* client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner,
                    bool international,
                    Strategy strategy);
  // Tests: with their own HTTP client.
  RTMPAccURLFetcher(Client* client,
                    scoped_refptr<mav_base::SequencedTaskRunner> runner,
                    bool international,
                    Strategy strategy,
                    std::unique_ptr<HttpClient> http);
  ~RTMPAccURLFetcher() override;

  void Fetch(FetchType type, const std::string& url, ChannelType channel);

 private:
  void DoHttpRequest();
  HttpClient::Request BuildPushRequest();
  HttpClient::Request BuildPlayRequest();
  std::string Endpoint();
  void OnRecvData(HttpClient::State state,
                  const HttpClient::Request& request,
                  std::unique_ptr<HttpClient::Response> response);
  void OnHandleData(HttpClient::State state,
                    int64_t request_id,
                    std::unique_ptr<HttpClient::Response> response);
  void PrepareRetry();
  void OnHandlePushResponse(const mav_base::Value& answer);
  void OnHandlePlayResponse(const mav_base::Value& answer);
  std::list<AccURL> GetPushURLListFromJson(const mav_base::Value& answer);
  std::list<AccURL> GetPlayURLListFromJson(const mav_base::Value& answer);
  void OnCallbackOriginalURL();
  void Complete(ResultCode code,
                const std::string& message,
                std::list<AccURL> list);
  std::list<AccURL> OnlyStreamURL() const;

  Client* const client_;
  scoped_refptr<mav_base::SequencedTaskRunner> runner_;
  const bool international_;
  const Strategy strategy_;
  uint16_t retry_count_ = 0;
  mav_base::CancelableOnceClosure retry_task_;
  int64_t latest_request_id_ = -1;
  std::unique_ptr<HttpClient> http_;
  FetchType fetch_type_ = kPlay;
  std::string url_;
  ChannelType channel_ = 0;
  mav_base::WeakPtrFactory<RTMPAccURLFetcher> weak_factory_{this};
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_ACC_URL_FETCHER_H_
