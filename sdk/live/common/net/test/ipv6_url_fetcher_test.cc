#include "sdk/live/common/net/ipv6_url_fetcher.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "testing/mock_time_task_runner.h"

namespace mavel {
namespace live {
namespace ipv6_url_fetcher_test {
namespace {

class RecordingClient : public IPv6URLFetcher::Client {
 public:
  void OnFetchFinish(const IPv6URLFetcher::FetchResult& r) override {
    results.push_back(r);
  }
  std::vector<IPv6URLFetcher::FetchResult> results;
};

mav_net::IPAddress Ip(const char* text) {
  mav_net::IPAddress a;
  EXPECT_TRUE(a.AssignFromIPLiteral(text));
  return a;
}

class IPv6URLFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(worker_.Start()); }
  void TearDown() override {
    fetcher_.reset();
    worker_.Stop();
    runner_->ClearPendingTasks();
  }
  void Make(int stack, AddressResolver::AddressList answer) {
    IPv6URLFetcher::Environment env;
    env.detect_stack = [stack] { return stack; };
    env.resolve = [this, answer](const std::string& host) {
      hosts_.push_back(host);
      while (hold_)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return answer;
    };
    env.worker_runner = worker_.task_runner();
    fetcher_ =
        std::make_unique<IPv6URLFetcher>(&client_, runner_, std::move(env));
  }
  // Runs the reply runner until a result came (real time, bounded).
  void WaitForResult() {
    for (int i = 0; i < 200 && client_.results.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      runner_->RunUntilIdle();
    }
  }

  mav_base::Thread worker_{"lookup"};
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  RecordingClient client_;
  std::vector<std::string> hosts_;
  std::atomic<bool> hold_{false};
  std::unique_ptr<IPv6URLFetcher> fetcher_;
};

TEST_F(IPv6URLFetcherTest, RewritesToTheFirstIPv6Address) {
  Make(3, {Ip("10.0.0.1"), Ip("2001:db8::1"), Ip("2001:db8::2")});
  ASSERT_TRUE(fetcher_->Fetch("http://name:8080/live/a.flv?k=v"));
  EXPECT_FALSE(fetcher_->Fetch("http://name:8080/live/b.flv"));
  WaitForResult();
  ASSERT_EQ(1u, client_.results.size());
  EXPECT_TRUE(client_.results[0].success);
  EXPECT_EQ("http://[2001:db8::1]/name/live/a.flv", client_.results[0].url);
  EXPECT_EQ((std::vector<std::string>{"name"}), hosts_);
}

TEST_F(IPv6URLFetcherTest, OnlyIPv4AnswersFail) {
  Make(3, {Ip("10.0.0.1")});
  ASSERT_TRUE(fetcher_->Fetch("http://name/live/a.flv"));
  WaitForResult();
  ASSERT_EQ(1u, client_.results.size());
  EXPECT_FALSE(client_.results[0].success);
  EXPECT_TRUE(client_.results[0].url.empty());
}

TEST_F(IPv6URLFetcherTest, RefusesWhatItCannotRewrite) {
  struct Case {
    int stack;
    const char* url;
  } const kCases[] = {
      {3, ""},
      {3, "HTTPS://name/live/a.flv"},
      {3, "http://[::1]:8080/live/a.flv"},
      {3, "http://127.0.0.1/live/a.flv"},
      {1, "http://name/live/a.flv"},
      {2, "http://name/live/a.flv"},
  };
  for (const Case& c : kCases) {
    Make(c.stack, {Ip("2001:db8::1")});
    EXPECT_FALSE(fetcher_->Fetch(c.url)) << c.url;
  }
  EXPECT_TRUE(hosts_.empty());
  EXPECT_TRUE(client_.results.empty());
}

TEST_F(IPv6URLFetcherTest, SlowLookupFailsAtOneSecondAndItsAnswerIsDropped) {
  Make(3, {Ip("2001:db8::1")});
  hold_ = true;
  ASSERT_TRUE(fetcher_->Fetch("http://name/live/a.flv"));
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(999));
  EXPECT_TRUE(client_.results.empty());
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1));
  ASSERT_EQ(1u, client_.results.size());
  EXPECT_FALSE(client_.results[0].success);
  EXPECT_FALSE(fetcher_->fetching());
  hold_ = false;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    runner_->RunUntilIdle();
  }
  EXPECT_EQ(1u, client_.results.size());
}

}  // namespace
}  // namespace ipv6_url_fetcher_test
}  // namespace live
}  // namespace mavel
