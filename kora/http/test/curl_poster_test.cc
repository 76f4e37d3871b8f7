/*
 * Checks the POST client against a local HTTPS peer, and the counting of libcurl's global guard
 * across threads. The fixture starts the peer and trusts its certificate bundle; each test scripts
 * answers by path, posts, and compares the result or the requests the peer recorded.
 */
#include "kora/http/curl_poster.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/testing/https_fake_peer.h"

namespace kora {
namespace {

using testing::FakeAnswer;
using testing::HttpsFakePeer;

class CurlPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A peer that cannot start skips the test instead of failing it; a skip in SetUp also keeps
    // the test body from running.
    if (!peer_.Start(1, &error))
      GTEST_SKIP() << error;
    options_.ca_bundle = peer_.ca_path();
  }
  HttpsFakePeer peer_;
  CurlPostOptions options_;
};

TEST_F(CurlPosterTest, PostsBodyAndHeadersAndReadsTheAnswer) {
  peer_.SetAnswer("/a", FakeAnswer{201, "{\"x\":1}"});
  CurlPoster poster;
  ASSERT_TRUE(poster.valid());
  // Two posts over the same handle.
  for (int i = 0; i < 2; ++i) {
    // The second round shows that a reused handle carries nothing over from the first. The empty
    // header in the middle must be skipped without losing the one after it.
    const CurlPostResult r =
        poster.Post(peer_.base(0) + "/a",
                    {"Content-Type: application/json", "", "X-Test: v"},
                    "payload" + std::to_string(i), options_);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.http_status, 201);
    EXPECT_EQ(r.body, "{\"x\":1}");
    EXPECT_TRUE(r.error.empty());
  }
  const auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/a");
  EXPECT_EQ(requests[1].body, "payload1");
  EXPECT_EQ(requests[1].headers.at("x-test"), "v");
  EXPECT_EQ(requests[1].headers.at("content-type"), "application/json");
}

TEST_F(CurlPosterTest, FailuresCarryLibcurlsText) {
  // One way for a transfer to fail, with the options that provoke it. Every case must end with a
  // curl code, an error text and an empty body.
  struct Case {
    const char* title;
    std::string url;
    std::string ca_bundle;
    FakeAnswer answer;
    int64_t transfer_timeout_ms;
    size_t max_answer_bytes;
  };
  const std::string big(2000, 'x');
  const Case kCases[] = {
      {"untrusted peer (system roots)",
       peer_.base(0) + "/",
       "",
       {},
       5000,
       1 << 20},
      {"nothing listening",
       "https://127.0.0.1:" + std::to_string(HttpsFakePeer::PickFreePort()),
       peer_.ca_path(),
       {},
       5000,
       1 << 20},
      {"answer over the limit", peer_.base(0) + "/big", peer_.ca_path(),
       FakeAnswer{200, big}, 5000, 1000},
      {"stalled answer", peer_.base(0) + "/stall", peer_.ca_path(),
       FakeAnswer{200, "{}", "application/json", 2000}, 200, 1 << 20},
      {"not http", "ftp://127.0.0.1/", peer_.ca_path(), {}, 5000, 1 << 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    // The part from the last slash is the path to script, such as "/big" or "/stall".
    peer_.SetAnswer(c.url.substr(c.url.rfind('/')), c.answer);
    CurlPostOptions options;
    options.ca_bundle = c.ca_bundle;
    options.transfer_timeout_ms = c.transfer_timeout_ms;
    options.max_answer_bytes = c.max_answer_bytes;
    CurlPoster poster;
    const auto start = std::chrono::steady_clock::now();
    const CurlPostResult r = poster.Post(c.url, {}, "{}", options);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.curl_code, 0);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.body.empty());
    // The stalled case allows its transfer 200 ms, so ending within 1500 ms shows that the timeout
    // cuts it off.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(1500));
  }
}

TEST(ScopedCurlGlobalTest, HoldersFromManyThreadsAreCounted) {
  // Counts are compared with this starting value because other holders may already exist in the
  // process.
  const int before = ScopedCurlGlobal::HoldersForTesting();
  {
    ScopedCurlGlobal outer;
    ASSERT_TRUE(outer.ok());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([] {
        for (int j = 0; j < 50; ++j) {
          CurlPoster poster;
          EXPECT_TRUE(poster.valid());
        }
      });
    }
    for (std::thread& t : threads)
      t.join();
    // Every poster made by the threads is gone after the joins, so of the holders added here only
    // `outer` remains: 8 threads with 50 posters each leave before + 1.
    EXPECT_EQ(ScopedCurlGlobal::HoldersForTesting(), before + 1);
  }
  EXPECT_EQ(ScopedCurlGlobal::HoldersForTesting(), before);
}

}  // namespace
}  // namespace kora
