/*
 * Checks the HttpClient behaviour that needs no server: refusal of incomplete requests, numbering
 * of requests, and rewriting for a proxy. Requests that are really sent go to a closed loopback
 * port, and the rewriting test calls a static function without sending. The proxy settings live in
 * the EnvironmentConfig singleton, so they outlast the test that sets them. A test that changes
 * them therefore holds a ScopedProxyEnv, which clears them on the way out.
 */
#include "mavel_base/http/http_client.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"
#include "mavel_base/core/environment_config.h"

namespace mavel {
namespace http_client_test {
namespace {

using Request = HttpClient::Request;

// The domain is pasted into the JSON unescaped, so it must hold no quotes or backslashes. A failed
// ASSERT returns from this helper only; the calling test carries on.
void SetProxyEnv(const std::string& domain, int64_t app_id) {
  const std::string config = "{\"proxy_env\":{\"domain\":\"" + domain +
                             "\",\"sdk_appid\":" + std::to_string(app_id) +
                             "}}";
  ASSERT_EQ(0, EnvironmentConfig::GetInstance()->SetEnvByAPI(0,
                                                             config.c_str()));
}

// Sets no proxy environment when it goes, so that the clients of later
// tests in the binary reach their peers rather than the last test domain.
class ScopedProxyEnv {
 public:
  ScopedProxyEnv() = default;
  // Not copyable, since the destructor of a copy would clear the settings while the original is
  // still in scope.
  ScopedProxyEnv(const ScopedProxyEnv&) = delete;
  ScopedProxyEnv& operator=(const ScopedProxyEnv&) = delete;
  ~ScopedProxyEnv() { SetProxyEnv("", 0); }
};

// A closed loopback port: requests fail fast without leaving the machine.
constexpr char kClosedUrl[] = "http://127.0.0.1:1/";

TEST(HttpClientTest, RefusesAnEmptyUrlOrMethodWithoutACallback) {
  struct Case {
    const char* url;
    const char* method;
  };
  const Case kCases[] = {{"", "GET"}, {kClosedUrl, ""}, {"", ""}};
  // Declared outside the client's block so that it outlives the client. It is checked after the
  // client is destroyed, so a callback run as late as the destruction would still be noticed.
  bool called = false;
  {
    std::unique_ptr<HttpClient> client =
        HttpClientFactory::Create(HttpClient::Config());
    for (const Case& c : kCases) {
      Request request;
      request.url = c.url;
      request.method = c.method;
      // Zero is the id that means refused. Both forms of Send are tried, with a once callback here
      // and a repeating one below.
      EXPECT_EQ(0, client->Send(request,
                                mav_base::BindOnce(
                                    [](bool* called, HttpClient::State,
                                       const Request&,
                                       std::unique_ptr<HttpClient::Response>) {
                                      *called = true;
                                    },
                                    &called)))
          << "url=" << c.url << " method=" << c.method;
      EXPECT_EQ(0, client->Send(request,
                                mav_base::BindRepeating(
                                    [](bool* called, HttpClient::State,
                                       const Request&,
                                       std::unique_ptr<HttpClient::Response>) {
                                      *called = true;
                                    },
                                    &called)));
    }
  }
  EXPECT_FALSE(called);
}

TEST(HttpClientTest, IdsFromTwoThreadsAreUniqueAndConsecutive) {
  constexpr int kPerThread = 20;
  mav_base::Lock lock;
  std::vector<int64_t> ids;
  // Each thread makes its own client, so consecutive ids across both show that the numbering is
  // shared between clients rather than kept in each.
  auto sender = [&] {
    std::unique_ptr<HttpClient> client =
        HttpClientFactory::Create(HttpClient::Config());
    for (int i = 0; i < kPerThread; ++i) {
      Request request;
      request.url = kClosedUrl;
      request.method = "GET";
      const int64_t id = client->Send(request, HttpClient::OnceCallback());
      // Taken only after Send has returned, so the lock guards the vector without serialising the
      // sends. Ids may thus be pushed out of order, for example 2 before 1, which is why they are
      // sorted before comparing.
      mav_base::AutoLock hold(lock);
      ids.push_back(id);
    }
  };
  std::thread a(sender);
  std::thread b(sender);
  a.join();
  b.join();
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(2u * kPerThread, ids.size());
  // A step of exactly one proves both properties: a duplicate would give a step of 0 and a gap a
  // step of 2 or more. Alone in its process, the test expects 1 to 40.
  for (size_t i = 1; i < ids.size(); ++i)
    EXPECT_EQ(ids[i - 1] + 1, ids[i]);
  // CTest runs every test in a process of its own; there these are the
  // process's first requests.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_EQ(1, ids.front());
  }
  // In a shared process earlier tests may have used up ids, so only the lower bound holds; it also
  // shows that no request here was refused with 0.
  EXPECT_GE(ids.front(), 1);
}

TEST(HttpClientTest, ProxyEnvironmentRewritesUrlAndHeaders) {
  struct Case {
    const char* url;
    const char* domain;
    int64_t app_id;
    // When false, UpdateProxyInfo must return nothing and the three want fields are not looked at.
    bool rewritten;
    const char* want_url;
    const char* want_real_host;
    const char* want_app_id;
  };
  const Case kCases[] = {
      // No proxy environment: nothing changes.
      {"https://a.example/x", "", 1400, false, "", "", ""},
      {"https://a.example/x", "https://proxy.example", 0, false, "", "", ""},
      // The path and query stay behind the proxy domain.
      {"https://a.example:8443/p/q?k=v", "https://proxy.example", 1400, true,
       "https://proxy.example/p/q?k=v", "a.example:8443", "1400"},
      // No path: the bare domain, all after "https://" as the host.
      {"https://a.example", "https://proxy.example", 1400, true,
       "https://proxy.example", "a.example", "1400"},
      // Another scheme: the bare domain, the whole URL as the host.
      {"http://a.example/p", "https://proxy.example", 1400, true,
       "https://proxy.example", "http://a.example/p", "1400"},
      // The id is written unsigned.
      {"https://a.example/", "https://proxy.example", -1, true,
       "https://proxy.example/", "a.example", "4294967295"},
  };
  ScopedProxyEnv restore;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + std::string(" via ") + c.domain);
    SetProxyEnv(c.domain, c.app_id);
    Request request;
    request.url = c.url;
    request.method = "GET";
    // A value already present under this name must be replaced by the real host, not kept.
    request.headers["X-Vexa-Real-Host"] = "stale";
    request.headers["Accept"] = "*/*";
    const std::optional<Request> out = HttpClient::UpdateProxyInfo(request);
    // Ends the whole test on a mismatch, so the remaining cases don't run; past it, an empty
    // result is known to be expected.
    ASSERT_EQ(c.rewritten, out.has_value());
    if (!out)
      continue;
    EXPECT_EQ(c.want_url, out->url);
    EXPECT_EQ(c.want_real_host, out->headers.at("X-Vexa-Real-Host"));
    // For -1 the text is 4294967295, that is 2^32 - 1, so the id is cut to 32 bits before it is
    // written; 64 unsigned bits would give 18446744073709551615.
    EXPECT_EQ(c.want_app_id, out->headers.at("X-Vexa-Sdkappid"));
    EXPECT_EQ("*/*", out->headers.at("Accept"));
    // Two headers went in and one was added: the stale host is overwritten in place, Accept passes
    // through, and the app id is new.
    EXPECT_EQ(3u, out->headers.size());
  }
}

}  // namespace
}  // namespace http_client_test
}  // namespace mavel
