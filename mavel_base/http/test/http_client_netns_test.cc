// Failures that need a network of their own: the CTest entry
// HttpNetNamespace.codes starts these in a namespace (as root) with no name
// server reachable and 127.0.0.2 on no network.
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>

#include "base/functional/bind.h"
#include "gtest/gtest.h"
#include "mavel_base/http/http_client.h"

namespace mavel {
namespace {

// Every test on this fixture is skipped unless MAVEL_HTTP_IN_NAMESPACE is exactly "1"; unset,
// empty or "true" all skip, because a skip in SetUp keeps the test body from running.
class HttpNetNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = getenv("MAVEL_HTTP_IN_NAMESPACE");
    if (!flag || strcmp(flag, "1") != 0) {
      GTEST_SKIP() << "needs a network namespace of its own (CTest "
                      "HttpNetNamespace.codes, as root)";
    }
  }
};

TEST_F(HttpNetNamespaceTest, NoNetworkGivesItsCodes) {
  struct Case {
    const char* url;
    HttpClient::Code code;
  };
  // The .invalid top-level domain is reserved and has no hosts, so the first case stops at name
  // lookup. The second is a literal address, which needs no lookup and so gets as far as
  // connecting.
  const Case kCases[] = {
      {"https://nohost.invalid/", HttpClient::kHostNotFound},
      {"http://127.0.0.2/", HttpClient::kNotConnectedToNetwork},
  };
  std::unique_ptr<HttpClient> client =
      HttpClientFactory::Create(HttpClient::Config());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // Both start at values that the checks below reject, so a result never written can't pass as
    // the expected failure.
    HttpClient::State state = HttpClient::kReceiving;
    HttpClient::Code code = HttpClient::kOk;
    HttpClient::Request request;
    request.url = c.url;
    request.method = "GET";
    client->Send(request,
                 mav_base::BindOnce(
                     [&](HttpClient::State s, const HttpClient::Request&,
                         std::unique_ptr<HttpClient::Response> response) {
                       std::lock_guard<std::mutex> hold(mutex);
                       state = s;
                       code = response->code;
                       done = true;
                       cv.notify_all();
                     }));
    std::unique_lock<std::mutex> hold(mutex);
    // The predicate covers a callback that ran before the wait began as well as spurious wakeups.
    // The lock is held again on return, so state and code are read under the mutex that guarded
    // their writes.
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(20), [&] {
      return done;
    }));
    EXPECT_EQ(HttpClient::kFailed, state);
    EXPECT_EQ(c.code, code);
  }
}

}  // namespace
}  // namespace mavel
