// Test helper: an HttpClient that records what it is sent and answers each
// request at once with the code its policy gives (the channel only posts
// from the callback, so answering inside Send is safe). A policy of 0
// refuses the request. With an `answer` function, that function fills the
// response (code, headers, body) and gives the state instead.
#ifndef MAVEL_BASE_DATA_REPORT_TEST_FAKE_HTTP_CLIENT_H_
#define MAVEL_BASE_DATA_REPORT_TEST_FAKE_HTTP_CLIENT_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "mavel_base/http/http_client.h"

namespace mavel {
namespace test {

struct SentRequest {
  std::string url;
  std::string method;
  std::string body;
  mav_base::TimeTicks time;
  std::map<std::string, std::string> headers;
};

struct FakeHttpLog {
  std::vector<SentRequest> requests;
  // The status of the n-th request (0-based); 0 refuses it.
  std::function<int(size_t)> policy = [](size_t) { return 200; };
  std::string answer_body = "{}";
  std::function<mav_base::TimeTicks()> now;
  std::function<HttpClient::State(const HttpClient::Request&,
                                  HttpClient::Response*)>
      answer;
};

class FakeHttpClient : public HttpClient {
 public:
  explicit FakeHttpClient(FakeHttpLog* log) : log_(log) {}

  int64_t Send(const Request& request, OnceCallback callback) override {
    const size_t index = log_->requests.size();
    const int code = log_->policy(index);
    if (code == 0)
      return 0;
    log_->requests.push_back(
        {request.url, request.method,
         std::string(request.body.cdata<char>(), request.body.size()),
         log_->now ? log_->now() : mav_base::TimeTicks(), request.headers});
    Request sent = request;
    sent.request_id = ++next_id_;
    auto response = std::make_unique<Response>();
    response->code = static_cast<Code>(code);
    response->body = CopyOnWriteBuffer(log_->answer_body);
    State state = code == 200 ? kFinished : kFailed;
    if (log_->answer)
      state = log_->answer(sent, response.get());
    std::move(callback).Run(state, sent, std::move(response));
    return sent.request_id;
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    return 0;
  }
  void Cancel(int64_t request_id) override {}
  void CancelAll() override {}
  void UpdateConfig(const Config& config) override {}

 private:
  FakeHttpLog* const log_;
  int64_t next_id_ = 0;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_DATA_REPORT_TEST_FAKE_HTTP_CLIENT_H_
