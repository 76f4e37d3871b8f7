/*
 * Drives RTMPAccURLFetcher without a network or real time and checks which requests it sends and
 * what it reports. A Fetch ends up as a stored request in FakeHttpClient; the test answers it,
 * runs the mock task runner, and then reads the outcome from RecordingClient. The endpoints come
 * from the LiveSetting singleton, so they are set before each test and cleared after it. Retries
 * are delayed tasks and need the mock clock moved forward.
 */
#include "sdk/live/common/net/rtmp/rtmp_acc_url_fetcher.h"

#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"
#include "sdk/live/common/live_setting.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace rtmp_acc_url_fetcher_test {
namespace {

// Keeps every request; the test answers them.
class FakeHttpClient : public HttpClient {
 public:
  struct Sent {
    Request request;
    OnceCallback callback;
  };
  // Stores the request with its new id, because Answer later hands this stored copy back to the
  // callback. Ids start at 1.
  int64_t Send(const Request& request, OnceCallback callback) override {
    Sent sent{request, std::move(callback)};
    sent.request.request_id = ++next_id_;
    sent_.push_back(std::move(sent));
    return next_id_;
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    return 0;
  }
  void Cancel(int64_t request_id) override {}
  void CancelAll() override { ++cancel_all_; }
  void UpdateConfig(const Config& config) override {}

  // Answers the last request.
  void Answer(State state, const std::string& body) {
    auto response = std::make_unique<Response>();
    response->code = kOk;
    response->body = CopyOnWriteBuffer(body.data(), body.size());
    // Needs at least one sent request. Running the callback uses it up, so each request can be
    // answered once.
    Sent& last = sent_.back();
    std::move(last.callback).Run(state, last.request, std::move(response));
  }

  std::vector<Sent> sent_;
  int64_t next_id_ = 0;
  int cancel_all_ = 0;
};

// Counts the calls but keeps the code, message and list of the latest one. The code starts as
// kFailed, so a success seen by a test must have come from a call.
class RecordingClient : public RTMPAccURLFetcher::Client {
 public:
  void OnFetchURLListComplete(
      RTMPAccURLFetcher::ResultCode code,
      const std::string& message,
      std::list<RTMPAccURLFetcher::AccURL> list) override {
    ++calls;
    this->code = code;
    this->message = message;
    this->list.assign(list.begin(), list.end());
  }
  int calls = 0;
  RTMPAccURLFetcher::ResultCode code = RTMPAccURLFetcher::kFailed;
  std::string message;
  std::vector<RTMPAccURLFetcher::AccURL> list;
};

// Has zySecret, zyTime and bizid, which a play URL needs before it is sent to the service; a=b is
// an extra parameter to follow through.
constexpr char kPlayUrl[] =
    "rtmp://play.example/live/s1?zySecret=x&zyTime=y&bizid=123&a=b";

class RTMPAccURLFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four different hosts, so the URL of a request alone tells which endpoint was chosen.
    LiveSetting::AccEndpoints endpoints;
    endpoints.push_v4 = "https://push4.test";
    endpoints.push_v6 = "https://push6.test";
    endpoints.play_v4 = "https://play4.test";
    endpoints.play_v6 = "https://play6.test";
    LiveSetting::GetInstance()->SetAccEndpoints(endpoints);
    Make(0);
  }
  // The fetcher goes first, while the settings are still in place. Clearing the endpoints keeps
  // them from leaking into other tests through the singleton.
  void TearDown() override {
    fetcher_.reset();
    LiveSetting::GetInstance()->SetAccEndpoints({});
  }
  // Replaces the fetcher together with its HTTP client, so sent_ starts empty again.
  void Make(int strategy, bool international = false) {
    auto http = std::make_unique<FakeHttpClient>();
    // Taken before ownership moves to the fetcher. The pointer is good for as long as that fetcher
    // lives, so Make has to update it each time.
    http_ = http.get();
    fetcher_ = std::make_unique<RTMPAccURLFetcher>(
        &client_, runner_, international, strategy, std::move(http));
  }
  void Answer(HttpClient::State state, const std::string& body) {
    http_->Answer(state, body);
    // Runs the tasks that are due now, which includes the report to the client. The clock stays
    // where it is, so a delayed retry does not go out here.
    runner_->RunUntilIdle();
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Declared before fetcher_, which holds its address, and therefore destroyed after it.
  RecordingClient client_;
  FakeHttpClient* http_ = nullptr;
  std::unique_ptr<RTMPAccURLFetcher> fetcher_;
};

TEST_F(RTMPAccURLFetcherTest, UrlWithoutAllKeysOrServiceIsAnsweredUnchanged) {
  // Lacks bizid, so it comes back as the single entry with its ip, port and type shown as null.
  const std::string url = "rtmp://h/live/s?zySecret=x&zyTime=y";
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, url, 0);
  runner_->RunUntilIdle();
  ASSERT_EQ(1, client_.calls);
  EXPECT_EQ(RTMPAccURLFetcher::kSuccess, client_.code);
  ASSERT_EQ(1u, client_.list.size());
  EXPECT_EQ("[url:" + url + "][ip:null][port:null][type:null]",
            client_.list[0].ToString());
  EXPECT_TRUE(http_->sent_.empty());

  // Without configured endpoints a full URL is not sent anywhere either.
  LiveSetting::GetInstance()->SetAccEndpoints({});
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, 0);
  runner_->RunUntilIdle();
  EXPECT_EQ(2, client_.calls);
  EXPECT_EQ(kPlayUrl, client_.list[0].url);
  EXPECT_TRUE(http_->sent_.empty());
}

TEST_F(RTMPAccURLFetcherTest, PlayRequestCarriesTheQueryAsJson) {
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, 0);
  ASSERT_EQ(1u, http_->sent_.size());
  const HttpClient::Request& r = http_->sent_[0].request;
  EXPECT_EQ("POST", r.method);
  EXPECT_EQ("https://play4.test/getpulladdr", r.url);
  std::string body(reinterpret_cast<const char*>(r.body.cdata()),
                   r.body.size());
  EXPECT_EQ(std::to_string(body.size()), r.headers.at("Content-Length"));
  auto json = mav_base::JSONReader::Read(body);
  ASSERT_TRUE(json && json->is_dict());
  EXPECT_EQ("s1", *json->FindStringKey("stream_id"));
  // The query holds bizid as text, but the body must carry it as a JSON integer. stream_id is the
  // last part of the URL path, and a=b passes through as a string.
  EXPECT_EQ(123, json->FindIntKey("bizid").value_or(0));
  EXPECT_EQ(1, json->FindIntKey("type").value_or(0));
  EXPECT_EQ("b", *json->FindStringKey("a"));
}

TEST_F(RTMPAccURLFetcherTest, PlayAnswers) {
  struct Case {
    // Decides which entries survive: with channel 1 the proto 1 entry is dropped and the proto 0
    // one is reported as TCP, while channel 0 keeps a proto 1 entry as QUIC. Each kept URL gets
    // the query of the original URL appended. The -5 answer still counts as a success and gives
    // the original URL back.
    int channel;
    const char* body;
    std::string message;
    std::vector<std::string> entries;
  } const kCases[] = {
      {0,
       R"({"code":-5})",
       "Push has not started.(-5)",
       {"[url:" + std::string(kPlayUrl) + "][ip:null][port:null][type:null]"}},
      {1,
       R"({"code":0,"pull_addr":[{"rtmp_url":"rtmp://1.2.3.4:1936/live/s1","proto":1},)"
       R"({"rtmp_url":"rtmp://5.6.7.8/live/s1","proto":0}]})",
       "Fetch URL list successful.",
       {"[url:rtmp://5.6.7.8/live/s1?zySecret=x&zyTime=y&bizid=123&a=b]"
        "[ip:5.6.7.8][port:null][type:TCP]"}},
      {0,
       R"({"code":0,"pull_addr":[{"rtmp_url":"rtmp://1.2.3.4:1936/a/s","proto":1}]})",
       "Fetch URL list successful.",
       {"[url:rtmp://1.2.3.4:1936/a/s?zySecret=x&zyTime=y&bizid=123&a=b]"
        "[ip:1.2.3.4][port:1936][type:QUIC]"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    // Assigned in place, because the fetcher keeps the address of client_. It puts the call count
    // back to 0 for this case.
    client_ = RecordingClient();
    fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, c.channel);
    Answer(HttpClient::kFinished, c.body);
    ASSERT_EQ(1, client_.calls);
    EXPECT_EQ(RTMPAccURLFetcher::kSuccess, client_.code);
    EXPECT_EQ(c.message, client_.message);
    std::vector<std::string> got;
    for (const auto& e : client_.list)
      got.push_back(e.ToString());
    EXPECT_EQ(c.entries, got);
  }
}

TEST_F(RTMPAccURLFetcherTest, PushAnswerEntries) {
  fetcher_->Fetch(RTMPAccURLFetcher::kPush, "rtmp://push.example/live/s1?a=b",
                  1);
  ASSERT_EQ(1u, http_->sent_.size());
  EXPECT_EQ("GET", http_->sent_[0].request.method);
  EXPECT_EQ("https://push4.test/queryip", http_->sent_[0].request.url);
  EXPECT_EQ("1", http_->sent_[0].request.headers.at("request_type"));
  Answer(HttpClient::kFinished,
         R"({"state":0,"content":{"list":[{"ip":"fe80::1","port":"1935"},)"
         R"({"ip":"9.9.9.9","port":"1935","type":"3"},{"ip":"x"}]}})");
  ASSERT_EQ(1, client_.calls);
  // Three entries go in and two come out: the one with ip "x" and no port is left out. The IPv6
  // address gets brackets in the URL but not in the ip field. A missing type reads as TCP, and
  // type "3" as null.
  ASSERT_EQ(2u, client_.list.size());
  EXPECT_EQ(
      "[url:rtmp://[fe80::1]:1935/live/s1?a=b][ip:fe80::1][port:1935]"
      "[type:TCP]",
      client_.list[0].ToString());
  EXPECT_EQ(
      "[url:rtmp://9.9.9.9:1935/live/s1?a=b][ip:9.9.9.9][port:1935]"
      "[type:null]",
      client_.list[1].ToString());
}

TEST_F(RTMPAccURLFetcherTest, InternationalPushWithoutWhitelistIsRefused) {
  Make(0, true);
  fetcher_->Fetch(RTMPAccURLFetcher::kPush, "rtmp://p/live/s", 0);
  Answer(HttpClient::kFinished, R"({"use":-1})");
  EXPECT_EQ(RTMPAccURLFetcher::kNotAllowed, client_.code);
  // A refusal gives no URL at all, unlike a failed fetch, which hands the original one back.
  EXPECT_TRUE(client_.list.empty());
}

TEST_F(RTMPAccURLFetcherTest, EightFailuresSwitchEndpointsThenFail) {
  struct Case {
    int strategy;
    // How many of the eight attempts go to the first address family: strategy 0 makes 6 on IPv4
    // and then 2 on IPv6, strategy 1 makes 3 on IPv6 and then 5 on IPv4.
    int first_on_primary;
  } const kCases[] = {{0, 6}, {1, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.strategy);
    Make(c.strategy);
    client_ = RecordingClient();
    fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, 0);
    for (int i = 0; i < 8; ++i) {
      // One more request per round shows that the next attempt waits for the previous one to fail.
      // The client hears nothing until all eight are used up.
      ASSERT_EQ(static_cast<size_t>(i + 1), http_->sent_.size());
      EXPECT_EQ(0, client_.calls);
      // Failures of every kind are retried: transport, empty, not JSON.
      Answer(i % 3 == 0 ? HttpClient::kFailed : HttpClient::kFinished,
             i % 3 == 1 ? "" : "not json");
      // Moves the clock far enough for the delayed retry to be sent. After the eighth failure it
      // also shows that no ninth follows.
      runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
    }
    EXPECT_EQ(8u, http_->sent_.size());
    for (int i = 0; i < 8; ++i) {
      const bool primary = i < c.first_on_primary;
      // True when exactly IPv4 is due: for strategy 1 and i = 3 both sides are false, which gives
      // IPv4, while i = 0 compares false with true and gives IPv6.
      const bool v4 = (c.strategy == 0) == primary;
      EXPECT_EQ(v4 ? "https://play4.test/getpulladdr"
                   : "https://play6.test/getpulladdr",
                http_->sent_[i].request.url)
          << i;
    }
    ASSERT_EQ(1, client_.calls);
    EXPECT_EQ(RTMPAccURLFetcher::kFailed, client_.code);
    EXPECT_EQ("Fetch URL list failed.", client_.message);
    ASSERT_EQ(1u, client_.list.size());
    EXPECT_EQ(kPlayUrl, client_.list[0].url);
  }
}

TEST_F(RTMPAccURLFetcherTest, AnswersToSupersededRequestsAreDropped) {
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, 0);
  // Moved out before the second Fetch, whose push_back can reallocate sent_ and would leave a
  // reference into it dangling.
  FakeHttpClient::Sent old = std::move(http_->sent_[0]);
  fetcher_->Fetch(RTMPAccURLFetcher::kPlay, kPlayUrl, 0);
  auto response = std::make_unique<HttpClient::Response>();
  std::move(old.callback)
      .Run(HttpClient::kFinished, old.request, std::move(response));
  runner_->RunUntilIdle();
  // The second request is still unanswered, so there is nothing to report yet.
  EXPECT_EQ(0, client_.calls);
}

}  // namespace
}  // namespace rtmp_acc_url_fetcher_test
}  // namespace live
}  // namespace mavel
