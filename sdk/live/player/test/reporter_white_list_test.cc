#include "sdk/live/player/reporter_white_list.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "sdk/common/irisel_config/iirisel_config_service.h"

namespace mavel {
namespace live {
namespace {

class ListConfig : public IIriselConfigService {
 public:
  void SetList(std::vector<std::string> list) {
    mav_base::AutoLock hold(lock_);
    list_ = std::move(list);
  }
  std::shared_ptr<IIriselConfigService> QueryInterface() override {
    return nullptr;
  }
  void Initialize() override {}
  mav_base::Optional<bool> GetBool(TopLevelKey) override {
    return mav_base::nullopt;
  }
  mav_base::Optional<double> GetDouble(TopLevelKey) override {
    return mav_base::nullopt;
  }
  mav_base::Optional<uint32_t> GetUint32(TopLevelKey) override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetStringInfoList(TopLevelKey key) override {
    mav_base::AutoLock hold(lock_);
    return key == kDatareportDnsWhitelist ? list_ : std::vector<std::string>();
  }

 private:
  mav_base::Lock lock_;
  std::vector<std::string> list_;
};

// The checker and its cache live for the process, so every test uses hosts
// of its own.
class ReporterWhiteListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mav_base::ThreadPoolInstance::Get())
      mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("test");
  }

  void SetUp() override {
    config_.SetList({"norvane", "NVCDN"});
    ReporterWhiteList::SetConfigForTesting(&config_);
    ReporterWhiteList::SetResolverForTesting([this](const std::string& host) {
      mav_base::AutoLock hold(lock_);
      looked_up_.push_back(host);
      auto it = aliases_.find(host);
      return it == aliases_.end() ? std::vector<std::string>() : it->second;
    });
  }
  void TearDown() override {
    ReporterWhiteList::WaitForLookupsForTesting();
    ReporterWhiteList::SetResolverForTesting(nullptr);
    ReporterWhiteList::SetConfigForTesting(nullptr);
  }

  std::vector<std::string> LookedUp() {
    ReporterWhiteList::WaitForLookupsForTesting();
    mav_base::AutoLock hold(lock_);
    return looked_up_;
  }

  ListConfig config_;
  mav_base::Lock lock_;
  std::map<std::string, std::vector<std::string>> aliases_;
  std::vector<std::string> looked_up_;
};

TEST_F(ReporterWhiteListTest, RulesWithoutLookup) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case kCases[] = {
      {"", false},
      {"http://?bizid=1", false},
      {"WEBRTC://any.example/live/a", true},
      {"rtmp://play.NORVANE.test/live/b", true},
      {"http://cdn.nvcdn.example/live/c.flv", true},
      {"http://a1.example/live/d.flv?BizId=9", true},
      {"http://a2.example/live/e.flv?zytime=", true},
      {"http://a3.example/live/f.flv?x=1&zysecret=z", true},
      // Percent escapes are decoded before the host is taken.
      {"http://p%6Frvane.test.norvane.x/live/g", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ReporterWhiteList::CheckUrl(c.url), c.allowed);
    // The true answers are worked out again, not cached.
    EXPECT_EQ(ReporterWhiteList::CheckUrl(c.url), c.allowed);
  }
  EXPECT_EQ(LookedUp(), std::vector<std::string>());
}

TEST_F(ReporterWhiteListTest, OwnAliasTurnsAHostTrueAfterItsLookup) {
  {
    mav_base::AutoLock hold(lock_);
    aliases_["edge.partner.example"] = {"x.other.example",
                                        "edge.norvane-cdn.example"};
  }
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://edge.partner.example/a"));
  EXPECT_EQ(LookedUp(), std::vector<std::string>{"edge.partner.example"});
  EXPECT_TRUE(ReporterWhiteList::CheckUrl("http://EDGE.partner.example/b"));
  EXPECT_EQ(LookedUp().size(), 1u);
}

TEST_F(ReporterWhiteListTest, HostCachedFalseStaysFalse) {
  // The lookup finds no own alias.
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://plain.example/a"));
  ReporterWhiteList::WaitForLookupsForTesting();
  for (const char* url :
       {"http://plain.example/a", "http://plain.example/a?bizid=1",
        "webrtc://plain.example/a"})
    EXPECT_FALSE(ReporterWhiteList::CheckUrl(url)) << url;
  EXPECT_EQ(LookedUp(), std::vector<std::string>{"plain.example"});
}

TEST_F(ReporterWhiteListTest, EmptyListEntryMakesEveryHostOwn) {
  config_.SetList({"unrelated", ""});
  EXPECT_TRUE(ReporterWhiteList::CheckUrl("http://anything.example/a"));
  config_.SetList({});
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://anything2.example/a"));
}

// Run under TSan: callers on several threads share the cache.
TEST_F(ReporterWhiteListTest, ConcurrentCallersAgree) {
  {
    mav_base::AutoLock hold(lock_);
    aliases_["race.example"] = {"race.norvane.example"};
  }
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (!ReporterWhiteList::CheckUrl("http://race.example/s" +
                                         std::to_string(i)))
          ++refused;
        ReporterWhiteList::CheckUrl("http://cold" + std::to_string(i) +
                                    ".example/");
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  ReporterWhiteList::WaitForLookupsForTesting();
  EXPECT_GT(refused.load(), 0);
  EXPECT_TRUE(ReporterWhiteList::CheckUrl("http://race.example/late"));
}

// Hosts of data/alias_hosts; only inside the namespace of
// in_hosts_netns.sh, where nothing reaches an outside resolver.
class WhiteListHostsNamespaceTest : public ReporterWhiteListTest {
 protected:
  void SetUp() override {
    if (!getenv("MAVEL_HOSTS_NAMESPACE"))
      GTEST_SKIP() << "needs root and unshare (runs in its own namespace)";
    config_.SetList({"norvane"});
    ReporterWhiteList::SetConfigForTesting(&config_);
  }
};

TEST_F(WhiteListHostsNamespaceTest, PlatformLookupGivesTheAliases) {
  EXPECT_EQ(ReporterWhiteList::ResolveAliases("edge.partner.test"),
            std::vector<std::string>{"edge.norvane-cdn.test"});
  EXPECT_TRUE(ReporterWhiteList::ResolveAliases("nothing.test").empty());
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://edge.partner.test/a"));
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://other.partner.test/a"));
  ReporterWhiteList::WaitForLookupsForTesting();
  EXPECT_TRUE(ReporterWhiteList::CheckUrl("http://edge.partner.test/a"));
  EXPECT_FALSE(ReporterWhiteList::CheckUrl("http://other.partner.test/a"));
}

// Other code of the process uses the non-reentrant lookup, whose one
// static answer each call overwrites; the white list's answer must not
// change under it.
TEST_F(WhiteListHostsNamespaceTest, LookupKeepsItsAnswerWhileOthersResolve) {
  std::atomic<bool> done{false};
  // One other caller: several would race each other on that answer.
  std::thread other([&] {
    while (!done.load())
      gethostbyname("other.partner.test");
  });
  int wrong = 0;
  for (int i = 0; i < 8000; ++i) {
    if (ReporterWhiteList::ResolveAliases("edge.partner.test") !=
        std::vector<std::string>{"edge.norvane-cdn.test"})
      ++wrong;
  }
  done = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace live
}  // namespace mavel
