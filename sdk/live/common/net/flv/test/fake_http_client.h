// A stand-in HttpClient for the HTTP-FLV tests: it keeps every streamed
// request and its callback, and the test answers them.
#ifndef SDK_LIVE_COMMON_NET_FLV_TEST_FAKE_HTTP_CLIENT_H_
#define SDK_LIVE_COMMON_NET_FLV_TEST_FAKE_HTTP_CLIENT_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mavel_base/http/http_client.h"

namespace mavel {
namespace live {
namespace test {

class FakeHttpClient : public HttpClient {
 public:
  struct Sent {
    Request request;
    RepeatingCallback callback;
  };
  struct Shared {
    std::vector<Sent> sent;
    int cancel_all = 0;
    // HoldReceiving's calls: the request id, held or let go.
    std::vector<std::pair<int64_t, bool>> holds;
  };

  explicit FakeHttpClient(Shared* shared) : shared_(shared) {}

  int64_t Send(const Request& request, OnceCallback callback) override {
    return 0;
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    Request copy = request;
    copy.request_id = next_id_++;
    shared_->sent.push_back({copy, std::move(callback)});
    return copy.request_id;
  }
  void Cancel(int64_t) override {}
  void CancelAll() override { ++shared_->cancel_all; }
  void HoldReceiving(int64_t request_id, bool hold) override {
    shared_->holds.push_back({request_id, hold});
  }
  void UpdateConfig(const Config&) override {}

 private:
  Shared* shared_;
  int64_t next_id_ = 1;
};

// Answers the last request sent.
inline void Answer(FakeHttpClient::Shared* shared,
                   HttpClient::State state,
                   HttpClient::Code code,
                   const std::string& body = "",
                   std::map<std::string, std::string> headers = {}) {
  auto response = std::make_unique<HttpClient::Response>();
  response->code = code;
  response->message = code == HttpClient::kOk ? "OK" : "failed";
  response->headers = std::move(headers);
  response->body.SetData(reinterpret_cast<const uint8_t*>(body.data()),
                         body.size());
  const FakeHttpClient::Sent& sent = shared->sent.back();
  sent.callback.Run(state, sent.request, std::move(response));
}

}  // namespace test
}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_FLV_TEST_FAKE_HTTP_CLIENT_H_
