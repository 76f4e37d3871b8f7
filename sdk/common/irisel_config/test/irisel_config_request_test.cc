#include "sdk/common/irisel_config/irisel_config_request.h"

#include <zlib.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/test/fake_http_client.h"
#include "testing/mock_time_task_runner.h"
#include "sdk/common/irisel_config/test/irisel_test_peer.h"
#include "vexa/crypto/ecdh_key_generator.h"

namespace mavel {
namespace irisel_config_request_test {
namespace {

using mav_base::TimeDelta;

struct Answer {
  int calls = 0;
  mav_base::Optional<std::string> config;
  int code = 0;
};

class RecordingClient : public IriselConfigRequest::Client {
 public:
  void OnResponse(mav_base::Optional<std::string> config,
                  std::unique_ptr<HttpClient::Response> response) override {
    ++answer.calls;
    answer.config = std::move(config);
    answer.code = response ? response->code : -1;
  }
  Answer answer;
};

mav_net::IPAddress Ip(const char* literal) {
  mav_net::IPAddress address;
  EXPECT_TRUE(address.AssignFromIPLiteral(literal));
  return address;
}

// Records requests and never answers them.
class SilentHttpClient : public HttpClient {
 public:
  explicit SilentHttpClient(test::FakeHttpLog* log) : log_(log) {}
  int64_t Send(const Request& request, OnceCallback callback) override {
    log_->requests.push_back({request.url, request.method, "", {}, {}});
    return static_cast<int64_t>(log_->requests.size());
  }
  int64_t Send(const Request& request, RepeatingCallback callback) override {
    return 0;
  }
  void Cancel(int64_t request_id) override {}
  void CancelAll() override {}
  void UpdateConfig(const Config& config) override {}

 private:
  test::FakeHttpLog* const log_;
};

CopyOnWriteBuffer Body() {
  return CopyOnWriteBuffer(std::string(R"({"app_id":"x"})"));
}

class IriselConfigRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!server_.Start(3, &error))
      GTEST_SKIP() << error;
  }

  // Runs the exchange's runner until the client is called (or 20 s).
  void WaitForAnswer(int calls = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client_.answer.calls < calls &&
           std::chrono::steady_clock::now() < end) {
      runner_->RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner_->RunUntilIdle();
  }

  std::vector<mav_testing::RecordedRequest> Attempts() {
    return server_.peer().Requests();
  }

  test::ScopedSandbox sandbox_;
  test::ScopedLogRecorder log_;
  test::IriselServer server_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client_;
};

TEST_F(IriselConfigRequestTest, DecryptsTheAnswerAndKeepsTheServerAddress) {
  struct Case {
    const char* mode;
    uint32_t accept_encoding;
  } const kCases[] = {{"ok", 1}, {"GZIP", 1}, {"plain", 1}, {"ok", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    server_.peer().ClearRequests();
    client_.answer = Answer();
    server_.Configure(c.mode, R"({"basic.update_frequency":5})");
    IriselConfigRequest request(runner_, &client_, 5000);
    const std::string url = server_.url(0, "/iriselapi.configs/getdatas");
    ASSERT_TRUE(request.Start(url, server_.public_key(), "MD5TEXT",
                              {{"If-None-Match", "tag"},
                               {"x-cloud-curve-name", "ignored"}},
                              Body(), c.accept_encoding, mav_base::nullopt));
    EXPECT_TRUE(request.IsRequesting());
    WaitForAnswer();
    EXPECT_EQ(1, client_.answer.calls);
    EXPECT_EQ(R"({"basic.update_frequency":5})",
              client_.answer.config.value_or("none"));
    EXPECT_FALSE(request.IsRequesting());
    const auto attempts = Attempts();
    ASSERT_EQ(1u, attempts.size());
    const auto& h = attempts[0].headers;
    EXPECT_EQ(124u, h.at("x-cloud-client-public-key").size());
    EXPECT_EQ("MD5TEXT", h.at("x-cloud-server-public-key-md5"));
    EXPECT_EQ("TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384",
              h.at("x-cloud-cipher-suite"));
    EXPECT_EQ("secp256r1", h.at("x-cloud-curve-name"));
    EXPECT_EQ("tag", h.at("if-none-match"));
    EXPECT_EQ(c.accept_encoding == 1, h.count("x-cloud-accept-encoding") == 1);
    EXPECT_EQ(R"({"app_id":"x"})", attempts[0].body);
    EXPECT_EQ(url, IriselConfigRequest::GetPreServerIP().value_or(""));
  }
}

TEST_F(IriselConfigRequestTest, BadAnswersMoveOnToTheNextAlternate) {
  struct Case {
    const char* mode;
    const char* log;
  } const kCases[] = {
      {"short", "Request config failed, receive invalid body"},
      {"badtag", "Request config failed, decrypt failed"},
      {"br", "Request config failed, unsupport content encoding: br"},
      {"badgzip", "Request config failed, gzip decompress failed"},
      {"big", "Request config failed, gzip decompress failed"},
      {"ret3", "Request config failed, server return error: 3"},
      {"noitems", "Request config failed, receive invalid json"},
      {"emptyvalue", "Request config failed, receive invalid json"},
      {"array", "Request config failed, receive invalid json"},
      // The HTTP client names statuses it does not know 1999.
      {"500", "Request config failed with status_code: 1999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    server_.peer().ClearRequests();
    client_.answer = Answer();
    log_.Clear();
    const std::string first = server_.url(0, "/a/getdatas");
    const std::string second = server_.url(1, "/b/getdatas");
    server_.Configure("ok", "CONFIG", {{"/a/getdatas", c.mode}});
    IriselConfigRequest request(runner_, &client_, 5000);
    ASSERT_TRUE(request.Start(first, server_.public_key(), "m", {}, Body(), 1,
                              std::vector<std::string>{second}));
    WaitForAnswer();
    EXPECT_EQ(1, client_.answer.calls);
    EXPECT_EQ("CONFIG", client_.answer.config.value_or("none"));
    EXPECT_TRUE(log_.Has(c.log)) << log_.Text();
    EXPECT_TRUE(
        log_.Has("Request config file failed with url: " + first + " retry..."))
        << log_.Text();
    ASSERT_EQ(2u, Attempts().size());
    EXPECT_EQ("/b/getdatas", Attempts()[1].path);
  }
}

TEST_F(IriselConfigRequestTest, FourAttemptsEachWithItsOwnKeyThenOneAnswer) {
  // A stored server from an earlier exchange goes last.
  const std::string stored = server_.url(2, "/stored/getdatas");
  IriselConfigRequest::SaveServerIP(stored,
                                    Ip("127.0.0.1"));
  server_.Configure("500", "CONFIG");
  IriselConfigRequest request(runner_, &client_, 5000);
  ASSERT_TRUE(request.Start(
      server_.url(0, "/a/getdatas"), server_.public_key(), "m", {}, Body(), 1,
      std::vector<std::string>{server_.url(1, "/b/getdatas"),
                               server_.url(0, "/c/getdatas")}));
  WaitForAnswer();
  EXPECT_EQ(1, client_.answer.calls);
  EXPECT_FALSE(client_.answer.config);
  EXPECT_EQ(HttpClient::kUnknown, client_.answer.code);
  const auto attempts = Attempts();
  ASSERT_EQ(4u, attempts.size());
  const char* kPaths[] = {"/a/getdatas", "/b/getdatas", "/c/getdatas",
                          "/stored/getdatas"};
  std::set<std::string> keys;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kPaths[i], attempts[i].path);
    keys.insert(attempts[i].headers.at("x-cloud-client-public-key"));
  }
  EXPECT_EQ(4u, keys.size());
}

TEST_F(IriselConfigRequestTest, NotModifiedAndNetworkFailureTryNoAlternate) {
  const std::string closed =
      "https://127.0.0.1:" +
      std::to_string(mav_testing::HttpsFakePeer::PickFreePort()) + "/getdatas";
  struct Case {
    std::string url;
    int code;
  } const kCases[] = {{server_.url(0, "/a/getdatas"), 304}, {closed, -1}};
  server_.Configure("304", "CONFIG");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    server_.peer().ClearRequests();
    client_.answer = Answer();
    IriselConfigRequest request(runner_, &client_, 5000);
    ASSERT_TRUE(request.Start(c.url, server_.public_key(), "m", {}, Body(), 1,
                              std::vector<std::string>{
                                  server_.url(1, "/b/getdatas")}));
    WaitForAnswer();
    EXPECT_EQ(1, client_.answer.calls);
    EXPECT_FALSE(client_.answer.config);
    EXPECT_LE(Attempts().size(), 1u);
    for (const auto& a : Attempts())
      EXPECT_EQ("/a/getdatas", a.path);
    if (c.code == 304) {
      EXPECT_EQ(304, client_.answer.code);
    }
  }
  EXPECT_TRUE(log_.Has("Request config does not modified."));
  EXPECT_TRUE(log_.Has("Request config failed with network state: 1"));
}

TEST(IriselConfigRequestStartTest, RefusesBadArgumentsAndKeeps600Seconds) {
  test::ScopedSandbox sandbox;
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client;
  test::FakeHttpLog http;
  http.policy = [](size_t) { return 500; };
  bool silent = false;
  IriselConfigRequest::Hooks hooks;
  hooks.tick_clock = runner->clock();
  hooks.http_client_factory =
      [&http, &silent](
          const HttpClient::Config& config) -> std::unique_ptr<HttpClient> {
    EXPECT_EQ(5000, config.connect_timeout_ms);
    if (silent)
      return std::make_unique<SilentHttpClient>(&http);
    return std::make_unique<test::FakeHttpClient>(&http);
  };
  // A pair made here stands for the server.
  vexa::EcdhKeyGenerator server;
  std::string der;
  ASSERT_TRUE(server.GenerateSubjectPublicKeyInfo(&der));
  const std::string key = *CipherUtils::Base64Encoded(CopyOnWriteBuffer(der));

  IriselConfigRequest request(runner, &client, 5000, hooks);
  const std::string url = "https://config.localhost/iriselapi.configs/getdatas";
  EXPECT_FALSE(request.Start(url, key, "m", {}, CopyOnWriteBuffer(), 1, {}));
  EXPECT_FALSE(request.Start("", key, "m", {}, Body(), 1, {}));
  EXPECT_FALSE(request.Start(url, "", "m", {}, Body(), 1, {}));
  EXPECT_FALSE(request.Start(url, key, "m", {}, Body(), 2, {}));
  EXPECT_FALSE(request.Start(url, "bm90IGEga2V5", "m", {}, Body(), 1, {}));
  EXPECT_TRUE(http.requests.empty());
  EXPECT_FALSE(request.IsRequesting());

  // No answer comes: the exchange stays open.
  silent = true;
  ASSERT_TRUE(request.Start(url, key, "m", {}, Body(), 1, {}));
  ASSERT_EQ(1u, http.requests.size());
  runner->FastForwardBy(TimeDelta::FromSeconds(599));
  EXPECT_TRUE(request.IsRequesting());
  EXPECT_TRUE(request.Start(url, key, "m", {}, Body(), 1, {}));
  EXPECT_EQ(1u, http.requests.size());
  runner->FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_FALSE(request.IsRequesting());
  EXPECT_TRUE(request.Start(url, key, "m", {}, Body(), 1, {}));
  ASSERT_EQ(2u, http.requests.size());
  request.Stop();
  EXPECT_FALSE(request.IsRequesting());
  // The timeout is clamped to 1..30 s.
  EXPECT_EQ(1000, IriselConfigRequest(runner, &client, 10).timeout_ms());
  EXPECT_EQ(30000, IriselConfigRequest(runner, &client, 90000).timeout_ms());
}

TEST(IriselConfigRequestStartTest, SaveServerIPPutsTheAddressInPlaceOfTheHost) {
  test::ScopedSandbox sandbox;
  struct Case {
    const char* url;
    const char* address;
    const char* saved;
  } const kCases[] = {
      {"https://config.localhost/iriselapi.configs/getdatas", "192.0.2.7",
       "https://192.0.2.7/iriselapi.configs/getdatas"},
      {"https://config.localhost:8443/p?h=config.localhost", "2001:db8::1",
       "https://[2001:db8::1]:8443/p?h=[2001:db8::1]"},
  };
  for (const Case& c : kCases) {
    IriselConfigRequest::SaveServerIP(
        c.url, Ip(c.address));
    EXPECT_EQ(c.saved, IriselConfigRequest::GetPreServerIP().value_or(""));
  }
  // No address or no URL: nothing changes.
  IriselConfigRequest::SaveServerIP("https://other.localhost/",
                                    mav_net::IPAddress());
  IriselConfigRequest::SaveServerIP(
      "", Ip("192.0.2.8"));
  EXPECT_EQ(kCases[1].saved, IriselConfigRequest::GetPreServerIP().value_or(""));
}

TEST(IriselConfigRequestStartTest, GzipDecompressCapsItsOutput) {
  auto gzip = [](const std::string& plain) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, plain.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
  };
  struct Case {
    size_t size;
    bool ok;
  } const kCases[] = {{1, true},
                      {100000, true},
                      {IriselConfigRequest::kMaxInflatedSize, true},
                      {IriselConfigRequest::kMaxInflatedSize + 1, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string plain(c.size, 'a');
    std::string out = "untouched";
    EXPECT_EQ(c.ok, IriselConfigRequest::GzipDecompress(gzip(plain), &out));
    EXPECT_EQ(c.ok ? plain : std::string("untouched"), out);
  }
  std::string out;
  EXPECT_FALSE(IriselConfigRequest::GzipDecompress("", &out));
  EXPECT_FALSE(IriselConfigRequest::GzipDecompress("not gzip at all", &out));
}

}  // namespace
}  // namespace irisel_config_request_test
}  // namespace mavel
