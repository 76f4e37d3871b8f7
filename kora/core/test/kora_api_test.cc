#include "kora/core/kora_api.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <utility>

#include "kora/core/frequency_manager.h"
#include "kora/core/test/back_end_fixture.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {
namespace {

using testing::FakeAnswer;

const uint8_t kTraceId[16] = {1, 2,  3,  4,  5,  6,  7,  8,
                              9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kSpanId[8] = {1, 2, 3, 4, 5, 6, 7, 8};

class TokenCallback : public IZyCallback {
 public:
  void OnSuccess() override { result.set_value({-1, "OnSuccess"}); }
  void OnError(KoraError code, const char* message) override {
    result.set_value({code, message});
  }
  std::promise<std::pair<int, std::string>> result;
};

class KoraApiTest : public BackEndTest {
 protected:
  std::pair<int, std::string> CheckToken(const KoraLoginParams& params) {
    std::promise<std::pair<int, std::string>> done;
    api_.CheckSDKLoginToken(kTraceId, kSpanId, params,
                            [&done](int32_t code, const std::string& text) {
                              done.set_value({code, text});
                            });
    return done.get_future().get();
  }
  std::pair<int, std::string> TestToken(uint32_t app_id) {
    TokenCallback callback;
    EXPECT_EQ(api_.GenTestTokenByUser("SID-planted", "SKEY-planted", "agent7",
                                      app_id, &callback),
              0);
    return callback.result.get_future().get();
  }
  static std::string NonceOf(const std::string& body) {
    return nlohmann::json::parse(body).at("nonce").get<std::string>();
  }

  KoraApi api_;
};

TEST_F(KoraApiTest, TokenCheckDocumentByteForByte) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"k"})"});
  struct Case {
    int32_t type;
    const char* credential;
  };
  for (const Case& c : {Case{1, "TOK"}, Case{0, "PWD"}, Case{2, "PWD"}}) {
    SCOPED_TRACE(c.type);
    peer_.ClearRequests();
    KoraLoginParams params{1400000001, "agent\xe4\xb8\x80", "PWD", "TOK",
                           c.type};
    EXPECT_EQ(CheckToken(params), std::make_pair(0, std::string("k")));
    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, KoraApi::kCheckTokenPath);
    EXPECT_EQ(requests[0].port, peer_.port(0));
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
    const std::string nonce = NonceOf(requests[0].body);
    EXPECT_EQ(requests[0].body,
              "{\"nonce\":\"" + nonce + "\",\"requestId\":\"" + nonce +
                  "\",\"sdkAppId\":\"1400000001\",\"staff\":{\"userid\":"
                  "\"agent\xe4\xb8\x80\"},\"token\":\"" +
                  c.credential + "\"}");
  }
}

TEST_F(KoraApiTest, TokenCheckOutcomes) {
  struct Case {
    const char* title;
    FakeAnswer answer;
    int code;
    std::string text;
  };
  const Case kCases[] = {
      {"accepted", {200, R"({"errorCode":"0","session_key":"SK"})"}, 0, "SK"},
      {"refused with a text code",
       {200, R"({"errorCode":"401","msg":"bad token"})"},
       -10002,
       "[401]bad token"},
      {"refused on a 500 page with a JSON object",
       {500, R"({"errorCode":-3,"msg":"down"})"},
       -10002,
       "[-3]down"},
      {"no session key",
       {200, R"({"errorCode":"0","msg":"ok","session_key":""})"},
       -10002,
       "ok,server return token null"},
      {"session key not a text",
       {200, R"({"errorCode":"0","msg":"ok","session_key":7})"},
       -10002,
       "ok,server return token null"},
      {"HTML",
       {502, "<html>bad gateway</html>", "text/html"},
       -10001,
       "[-10001]<html>bad gateway</html>"},
      {"empty", {200, ""}, -10001, "[-10001]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    peer_.SetAnswer(KoraApi::kCheckTokenPath, c.answer);
    EXPECT_EQ(CheckToken(KoraLoginParams{1, "u", "p", "t", 1}),
              std::make_pair(c.code, c.text));
  }
}

TEST_F(KoraApiTest, TokenCheckTransportFailureCarriesLibcurlsText) {
  WriteConfig({{"api", {{"production", closed_}, {"backup", closed_}}}});
  const auto [code, text] = CheckToken(KoraLoginParams{1, "u", "p", "t", 1});
  EXPECT_EQ(code, -10001);
  EXPECT_EQ(text, "[-10001]Couldn't connect to server");
}

TEST_F(KoraApiTest, SipAccountDocumentAndOutcomes) {
  struct Case {
    const char* title;
    FakeAnswer answer;
    KoraSipNseatInfo want;
  };
  const Case kCases[] = {
      {"account",
       {200, R"({"errorCode":"0","msg":"ok","username":"1001",)"
             R"("domain":"d.test","password":"SIPPW"})"},
       {"1001", "d.test", "SIPPW", "TOK", "agent7", 1, 0, "ok"}},
      {"no username",
       {200, R"({"errorCode":"0","domain":"d"})"},
       {"", "d", "", "TOK", "agent7", 1, 0, ""}},
      {"refused",
       {200, R"({"errorCode":"401","msg":"expired"})"},
       {"", "", "", "", "", 1, -10003, "[401]expired"}},
      {"not an object",
       {200, "[]"},
       {"", "", "", "", "", 1, -10001, "[-10001][]"}},
  };
  KoraLoginData login;
  login.sdkAppId = 7;
  login.userId = "agent7";
  login.password = "PWD";
  login.token = "TOK";
  login.type = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    peer_.ClearRequests();
    peer_.SetAnswer(KoraApi::kSeatSipInfoPath, c.answer);
    const KoraSipNseatInfo info =
        api_.GetSeatSIPInfoSync(kTraceId, kSpanId, login, "SESSIONKEY");
    EXPECT_EQ(info.username, c.want.username);
    EXPECT_EQ(info.domain, c.want.domain);
    EXPECT_EQ(info.password, c.want.password);
    EXPECT_EQ(info.token, c.want.token);
    EXPECT_EQ(info.seatUserId, c.want.seatUserId);
    EXPECT_EQ(info.loginType, 1);
    EXPECT_EQ(info.code, c.want.code);
    EXPECT_EQ(info.message, c.want.message);

    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, KoraApi::kSeatSipInfoPath);
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer SESSIONKEY");
    const std::string nonce = NonceOf(requests[0].body);
    EXPECT_EQ(requests[0].body, "{\"SeatUserId\":\"agent7\",\"nonce\":\"" +
                                    nonce + "\",\"requestId\":\"" + nonce +
                                    "\",\"uuid\":\"ios\"}");
  }
}

TEST_F(KoraApiTest, SipAccountFromTheTokenCheckCompletion) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"SK"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"u9"})"});
  std::promise<std::string> username;
  const KoraLoginData login = KoraLoginData::From({1, "a", "p", "t", 1});
  api_.CheckSDKLoginToken(
      kTraceId, kSpanId, {1, "a", "p", "t", 1},
      [&](int32_t code, const std::string& key) {
        username.set_value(
            api_.GetSeatSIPInfoSync(kTraceId, kSpanId, login, key).username);
      });
  EXPECT_EQ(username.get_future().get(), "u9");
}

TEST_F(KoraApiTest, TestTokenDocumentAndOutcomes) {
  struct Case {
    const char* title;
    uint32_t app_id;
    FakeAnswer answer;
    std::pair<int, std::string> want;
    bool is_test;
  };
  const Case kCases[] = {
      {"token",
       1400000002,
       {200, R"({"errorCode":"0","Token":"TT"})"},
       {0, "TT"},
       true},
      {"no token",
       0,
       {200, R"({"errorCode":"0"})"},
       {20003, "can not get token"},
       false},
      {"empty token",
       5,
       {200, R"({"errorCode":"0","Token":""})"},
       {20003, "can not get token"},
       false},
      {"refused",
       5,
       {200, R"({"errorCode":"1","Token":"TT"})"},
       {20003, "can not get token"},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    peer_.ClearRequests();
    peer_.SetAnswer("/kora-agent", c.answer);
    EXPECT_EQ(TestToken(c.app_id), c.want);
    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/kora-agent");
    const std::string nonce = NonceOf(requests[0].body);
    EXPECT_EQ(requests[0].body,
              "{\"SdkAppId\":\"" + std::to_string(c.app_id) +
                  "\",\"SeatUserId\":\"agent7\",\"isTest\":" +
                  (c.is_test ? "true" : "false") + ",\"nonce\":\"" + nonce +
                  "\",\"requestId\":\"" + nonce +
                  "\",\"secretId\":\"SID-planted\",\"secretKey\":\"SKEY-"
                  "planted\"}");
  }
}

TEST_F(KoraApiTest, TestTokenNeverGoesOverPlainHttp) {
  for (const char* url :
       {"http://127.0.0.1:1/kora-agent", "", "ftp://127.0.0.1/kora-agent"}) {
    SCOPED_TRACE(url);
    WriteConfig({{"test_token_url", url}});
    FrequencyManager* limiter = FrequencyManager::getInstance();
    ASSERT_FALSE(limiter->isOverLimit("genTestTokenByUser", true,
                                      static_cast<IZyCallback*>(nullptr)));
    EXPECT_EQ(TestToken(1),
              std::make_pair(20003, std::string("can not get token")));
    // The window was closed: the next call is admitted at once.
    EXPECT_FALSE(limiter->isOverLimit("genTestTokenByUser", false,
                                      static_cast<IZyCallback*>(nullptr)));
  }
  EXPECT_TRUE(peer_.Requests().empty());
}

TEST_F(KoraApiTest, SecondPostWaitsForTheFirstCompletion) {
  peer_.SetAnswer("default", FakeAnswer{200, "{}"});
  std::atomic<int> order{0};
  std::atomic<int> first_done{0};
  api_.PostJson("/1", nlohmann::json::object(),
                [&](const KoraResponse&) { first_done = ++order; });
  api_.PostJson("/2", "X-H: 1", nlohmann::json::object(),
                [&](const KoraResponse&) { ++order; });
  // The first completion ran before the second PostJson returned.
  EXPECT_EQ(first_done.load(), 1);
  api_.resetInternalRequest();
  EXPECT_EQ(order.load(), 2);
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].headers.at("x-h"), "1");
}

// A completion that asks the same client for the next request (a log-in
// again from inside a failed log-in's result) returns at once; the request
// runs after it on the same worker, in order, and a wait for the worker
// covers both.
TEST_F(KoraApiTest, RequestsFromInsideACompletionRunAfterIt) {
  peer_.SetAnswer("default", FakeAnswer{200, "{}"});
  peer_.SetAnswer("/kora-agent",
                  FakeAnswer{200, R"({"errorCode":"0","Token":"TT"})"});
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"k"})"});
  struct Case {
    const char* name;
    std::function<void(KoraApi*, std::promise<std::string>*)> again;
    const char* want;
  };
  const Case kCases[] = {
      {"PostJson",
       [](KoraApi* api, std::promise<std::string>* done) {
         api->PostJson("/again", nlohmann::json::object(),
                       [done](const KoraResponse& r) {
                         done->set_value("code " + std::to_string(r.errorCode));
                       });
       },
       "code 0"},
      {"token check",
       [](KoraApi* api, std::promise<std::string>* done) {
         api->CheckSDKLoginToken(
             kTraceId, kSpanId, KoraLoginParams{1, "a", "", "t", 1},
             [done](int32_t code, const std::string& text) {
               done->set_value("code " + std::to_string(code) + " " + text);
             });
       },
       "code 0 k"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    peer_.ClearRequests();
    std::promise<std::string> done;
    std::atomic<bool> returned{false};
    api_.PostJson("/first", nlohmann::json::object(), [&](const KoraResponse&) {
      c.again(&api_, &done);
      returned = true;
    });
    auto answer = done.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(answer.get(), c.want);
    api_.resetInternalRequest();
    const auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/first");
  }
}

TEST_F(KoraApiTest, SecretsNeverReachTheLog) {
  const std::string log = LogToFile(sipx::Log::kStack);
  peer_.SetAnswer(
      KoraApi::kCheckTokenPath,
      FakeAnswer{200, R"({"errorCode":"0","session_key":"SESS-planted"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"u",)"
                                  R"("password":"SIPPW-planted"})"});
  peer_.SetAnswer("/kora-agent",
                  FakeAnswer{200, R"({"errorCode":"0","Token":"TT-planted"})"});
  const auto [code, key] =
      CheckToken(KoraLoginParams{1, "a", "PWD-planted", "TOK-planted", 1});
  ASSERT_EQ(code, 0);
  api_.GetSeatSIPInfoSync(
      kTraceId, kSpanId,
      KoraLoginData::From({1, "a", "PWD-planted", "TOK-planted", 1}), key);
  EXPECT_EQ(TestToken(1).second, "TT-planted");
  api_.resetInternalRequest();
  sipx::Log::SetFile("", 0);
  ZyLogger::destroyInstance();  // Flushes the exports.

  const std::string exports = Exports();
  EXPECT_NE(exports.find(":checkSDKLoginToken success"), std::string::npos);
  EXPECT_NE(exports.find(":getSeatSIPInfo http success"), std::string::npos);
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("==>:http post url="), std::string::npos);
  EXPECT_NE(text.find("<==:http post response=::"), std::string::npos);
  for (const char* secret :
       {"PWD-planted", "TOK-planted", "SESS-planted", "SIPPW-planted",
        "SID-planted", "SKEY-planted", "TT-planted"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(exports.find(secret), std::string::npos) << secret;
  }
}

// The spans each exchange records, with their events, as exported.
TEST_F(KoraApiTest, ExchangesRecordTheirSpans) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"401","msg":"no"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"u"})"});
  peer_.SetAnswer("/kora-agent", FakeAnswer{200, R"({"errorCode":"0"})"});
  EXPECT_EQ(CheckToken(KoraLoginParams{1, "a", "p", "t", 1}).first, -10002);
  api_.GetSeatSIPInfoSync(kTraceId, kSpanId,
                          KoraLoginData::From({1, "a", "p", "t", 1}), "k");
  TestToken(1);
  api_.resetInternalRequest();
  ZyLogger::destroyInstance();

  struct Want {
    std::vector<std::string> events;
    bool child;
    int status;
  };
  std::map<std::string, Want> want = {
      {"CheckSDKLoginToken", {{"Init", "PostJson", "PostJsonError"}, true, 2}},
      {"GetSeatSIPInfoSync",
       {{"Init", "PostJsonSync", "GetSeatSIPInfoSuccess"}, true, 0}},
      {"GenTestTokenByUser",
       {{"Init", "PostJson", "PostJsonReturn"}, false, 0}},
  };
  int seen = 0;
  for (const auto& r : peer_.Requests()) {
    if (r.path != "/v1/traces")
      continue;
    const auto doc = nlohmann::json::parse(r.body);
    for (const auto& span :
         doc["resource_spans"][0]["scope_spans"][0]["spans"]) {
      const std::string name = span["name"];
      SCOPED_TRACE(name);
      ASSERT_EQ(want.count(name), 1u);
      const Want& w = want[name];
      std::vector<std::string> events;
      for (const auto& e : span["events"])
        events.push_back(e["name"]);
      EXPECT_EQ(events, w.events);
      EXPECT_EQ(span["status"]["code"], w.status);
      if (w.child) {
        EXPECT_EQ(span["trace_id"], "0102030405060708090a0b0c0d0e0f10");
        EXPECT_EQ(span["parent_span_id"], "0102030405060708");
      } else {
        EXPECT_FALSE(span.contains("parent_span_id"));
      }
      ++seen;
    }
  }
  EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace kora
