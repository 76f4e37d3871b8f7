#include "kora/core/http_client_base.h"

#include <chrono>
#include <string>

#include "kora/core/test/back_end_fixture.h"

namespace kora {
namespace {

using testing::FakeAnswer;

using HttpClientBaseTest = BackEndTest;

TEST_F(HttpClientBaseTest, PostsTheBodyWithTheContentTypeFirst) {
  peer_.SetAnswer("/x", FakeAnswer{200, R"({"errorCode":"0"})"});
  HttpClientBase client;
  client.setHeaders({"Authorization: Bearer abc", "", "X-Extra: 1"});
  const HttpResponse r = client.PostJsonSync(peer_.base(0) + "/x", "{\"a\":1}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.msg, "");
  EXPECT_EQ(r.body, R"({"errorCode":"0"})");
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer abc");
  EXPECT_EQ(requests[0].headers.at("x-extra"), "1");
}

TEST_F(HttpClientBaseTest, BackupOnlyForAFailedProductionUrl) {
  struct Case {
    const char* title;
    std::string url;
    std::vector<int> ports;  // Ports that saw the request, in order.
  };
  const FakeAnswer stall{200, "{}", "application/json", kTransferTimeoutMs * 3};
  peer_.SetAnswer("/stall", stall);
  const Case kCases[] = {
      {"production base: one fallback",
       peer_.base(0) + "/stall",
       {peer_.port(0), peer_.port(1)}},
      {"another host: no fallback", peer_.base(1) + "/stall", {peer_.port(1)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    peer_.ClearRequests();
    HttpClientBase client;
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.PostJsonSync(c.url, "{}");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.msg.find("imeout"), std::string::npos) << r.msg;
    // Each attempt ends at the shortened limit, not at the stall's end.
    EXPECT_LT(took, std::chrono::milliseconds(kTransferTimeoutMs *
                                              (c.ports.size() + 1)));
    std::vector<int> ports;
    for (const auto& request : peer_.Requests()) {
      EXPECT_EQ(request.path, "/stall");
      ports.push_back(request.port);
    }
    EXPECT_EQ(ports, c.ports);
  }
}

TEST_F(HttpClientBaseTest, FallbackAnswerBecomesTheResult) {
  // Production refuses connections; the backup answers.
  WriteConfig({{"api", {{"production", closed_}}}});
  peer_.SetAnswer("/p", FakeAnswer{200, R"({"errorCode":"0","msg":"bak"})"});
  HttpClientBase client;
  const HttpResponse r = client.PostJsonSync(closed_ + "/p", "{}");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, R"({"errorCode":"0","msg":"bak"})");
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].port, peer_.port(1));
  EXPECT_EQ(requests[0].path, "/p");
}

TEST_F(HttpClientBaseTest, CompletedTransfersAreNeverRepeated) {
  const FakeAnswer kAnswers[] = {
      {500, R"({"errorCode":"500"})"},
      {401, "401"},
      {200, "<html>oops</html>", "text/html"},
      {200, ""},
  };
  for (const FakeAnswer& a : kAnswers) {
    SCOPED_TRACE(a.body);
    peer_.ClearRequests();
    peer_.SetAnswer("/once", a);
    HttpClientBase client;
    const HttpResponse r = client.PostJsonSync(peer_.base(0) + "/once", "{}");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, a.body);
    EXPECT_EQ(peer_.Requests().size(), 1u);
  }
}

TEST_F(HttpClientBaseTest, OversizedAnswerIsATransportFailure) {
  WriteConfig({{"api", {{"production", closed_}}}});
  peer_.SetAnswer("/big", FakeAnswer{200, std::string((1 << 20) + 1, 'a')});
  HttpClientBase client;
  const HttpResponse r = client.PostJsonSync(peer_.base(0) + "/big", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.msg.empty());
}

TEST_F(HttpClientBaseTest, PeerOutsideTheTrustStoreFails) {
  // The system roots do not hold the test CA.
  WriteConfig({{"ca_bundle", ""}});
  HttpClientBase client;
  const HttpResponse r = client.PostJsonSync(peer_.base(1) + "/x", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(peer_.Requests().empty());
}

TEST(HttpClientBaseRedactTest, CredentialValuesAreLeftOut) {
  const std::string text = HttpClientBase::RedactForLog(
      R"({"token":"T1","staff":{"password":"P1"},"list":[{"Token":"T2"}],)"
      R"("secretId":"S1","secretKey":"S2","session_key":"K1","keep":"v"})");
  for (const char* secret : {"T1", "P1", "T2", "S1", "S2", "K1"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("\"keep\":\"v\""), std::string::npos);
  EXPECT_EQ(HttpClientBase::RedactForLog("<html>"), "<html>");
}

}  // namespace
}  // namespace kora
