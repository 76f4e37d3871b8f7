/*
 * Checks the shared settings object: its defaults, how setters treat null, repeated and unknown
 * values, and which addresses updateDomain selects. The fixture destroys and rebuilds the
 * singleton around each test, and also resets the log level, which lives outside it. Expected
 * addresses come from the current WorkstationConfig and not from literals. Two further tests run
 * setters and getters on several threads and count the log lines that address changes write.
 */
#include "kora/core/kora_setting_impl.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/config/workstation_config.h"
#include "kora/sip/sipx/log.h"
#include "kora/telemetry/zy_logger.h"

namespace kora {
namespace {

class KoraSettingImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Destroying first makes getShareInstance build a new object, so nothing an earlier test set
    // is carried over.
    KoraSettingImpl::destroyShareInstance();
    settings_ = KoraSettingImpl::getShareInstance();
    config_ = WorkstationConfig::Current();
  }
  void TearDown() override {
    ZyLogger::destroyInstance();
    KoraSettingImpl::destroyShareInstance();
    settings_ = nullptr;
    // The level is kept in globals that outlive the settings object, so destroying that object
    // would not undo what LogLevelTable sets.
    mLogLevel.store(sipx::Log::kInfo);
    sipx::Log::SetLevel(sipx::Log::kInfo);
  }
  KoraSettingImpl* settings_ = nullptr;
  std::shared_ptr<const WorkstationConfig> config_;
};

TEST_F(KoraSettingImplTest, FreshObjectHoldsTheDefaults) {
  EXPECT_EQ(settings_->getRegisterDuration(), 150u);
  EXPECT_EQ(settings_->getRegistrationRetryTime(), 30u);
  EXPECT_TRUE(settings_->getEnableVexa());
  EXPECT_FALSE(settings_->getIsDebugModel());
  EXPECT_TRUE(settings_->getEnableSipTimer());
  EXPECT_EQ(settings_->getLogDirectory(), "");
  // The same value that SDK level 2 maps to in LogLevelTable.
  EXPECT_EQ(settings_->getLogLevel(), 6);
  EXPECT_EQ(settings_->getKoraApiUrl(), config_->api_production);
  EXPECT_EQ(settings_->getOutboundProxy(),
            "sip:" + config_->sip_proxy_production + ":35090 tcp");
}

TEST_F(KoraSettingImplTest, DestroyedObjectComesBackWithTheDefaults) {
  settings_->setIsDebugModel(true);
  settings_->setKoraApiUrl("https://elsewhere");
  KoraSettingImpl::destroyShareInstance();
  // settings_ points at the destroyed object from here on, so the checks go through the new
  // pointer.
  KoraSettingImpl* fresh = KoraSettingImpl::getShareInstance();
  EXPECT_FALSE(fresh->getIsDebugModel());
  EXPECT_EQ(fresh->getKoraApiUrl(), config_->api_production);
}

TEST_F(KoraSettingImplTest, UserAgentGrowsOncePerText) {
  struct Step {
    const char* add;  // Null: only read.
    const char* want;
  };
  // The steps build on one another. A text is appended after a slash unless the string already
  // contains it anywhere: "2.12" adds nothing because it is part of "2.12.0527".
  const Step kSteps[] = {
      {nullptr, "koraResip/2.12.0527/ios"},
      {"app/1.0", "koraResip/2.12.0527/ios/app/1.0"},
      {"app/1.0", "koraResip/2.12.0527/ios/app/1.0"},
      {"2.12", "koraResip/2.12.0527/ios/app/1.0"},
      {"web", "koraResip/2.12.0527/ios/app/1.0/web"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.add ? s.add : "(read)");
    if (s.add)
      settings_->setUserAgentStr(s.add);
    EXPECT_EQ(settings_->getUserAgentStr(), s.want);
  }
}

TEST_F(KoraSettingImplTest, UserAgentSetBeforeFirstReadKeepsTheDefault) {
  settings_->setUserAgentStr("x");
  EXPECT_EQ(settings_->getUserAgentStr(), "koraResip/2.12.0527/ios/x");
}

TEST_F(KoraSettingImplTest, LogLevelTable) {
  struct Case {
    int32_t sdk_level;
    int32_t want;
  };
  // Each row starts from the row before: an unknown level keeps it.
  const Case kCases[] = {{0, 8}, {1, 7},  {2, 6},  {3, 4}, {4, 3},
                         {5, 2}, {6, -1}, {7, -1}, {2, 6}, {-1, 6}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sdk_level);
    // The cast lets the table pass values such as -1. The last row follows {2, 6}, so the unknown
    // -1 leaves 6 in place.
    settings_->setLogLevel(static_cast<KoraLogLevel>(c.sdk_level));
    EXPECT_EQ(settings_->getLogLevel(), c.want);
    // The setter must also pass the level on to the SIP log, not just store it.
    EXPECT_EQ(sipx::Log::GetLevel(), c.want);
  }
}

TEST_F(KoraSettingImplTest, UpdateDomainTable) {
  struct Case {
    bool debug;
    bool international;
    std::string api;
    std::string proxy_host;
  };
  // International outranks debug: with both flags set, the international addresses are chosen.
  const Case kCases[] = {
      {false, false, config_->api_production, config_->sip_proxy_production},
      {true, false, config_->api_debug, config_->sip_proxy_debug},
      {true, true, config_->api_international,
       config_->sip_proxy_international},
      {false, true, config_->api_international,
       config_->sip_proxy_international},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.api);
    // The debug flag goes in before updateDomain, which takes it into account when choosing the
    // addresses.
    settings_->setIsDebugModel(c.debug);
    settings_->updateDomain(c.international);
    EXPECT_EQ(settings_->getKoraApiUrl(), c.api);
    EXPECT_EQ(settings_->getOutboundProxy(),
              "sip:" + c.proxy_host + ":35090 tcp");
  }
}

TEST_F(KoraSettingImplTest, NullTextsAndLogDirectory) {
  const std::string api = settings_->getKoraApiUrl();
  const std::string proxy = settings_->getOutboundProxy();
  // Null leaves the two addresses as they were, whereas a null log directory, further down, clears
  // the stored one.
  settings_->setKoraApiUrl(nullptr);
  settings_->setOutboundProxy(nullptr);
  settings_->setUserAgentStr(nullptr);
  EXPECT_EQ(settings_->getKoraApiUrl(), api);
  EXPECT_EQ(settings_->getOutboundProxy(), proxy);
  settings_->setLogDirectory("/tmp/logs");
  EXPECT_EQ(settings_->getLogDirectory(), "/tmp/logs");
  settings_->setLogDirectory(nullptr);
  EXPECT_EQ(settings_->getLogDirectory(), "");
}

// Writers and readers of every kind of field on different threads; the
// thread sanitizer build sees any unguarded access.
TEST_F(KoraSettingImplTest, FieldsAreSafeAcrossThreads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      settings_->setIsDebugModel(i % 2);
      settings_->setEnableVexa(i % 3);
      settings_->setEnableSipTimer(i % 5);
      settings_->setKoraApiUrl(i % 2 ? "https://a" : "https://b");
      settings_->setOutboundProxy(i % 2 ? "sip:a:1 tcp" : "sip:b:1 tcp");
      settings_->setLogDirectory(i % 2 ? "/a" : "/b");
      // The texts run from "0" to "6". The default already contains 0, 1, 2 and 5, so just 3, 4
      // and 6 are appended and the string stops growing at "koraResip/2.12.0527/ios/3/4/6".
      settings_->setUserAgentStr(std::to_string(i % 7).c_str());
    }
    // Ends the readers' loops; without it the joins below would wait forever.
    stop = true;
  });
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        const std::string api = settings_->getKoraApiUrl();
        const std::string proxy = settings_->getOutboundProxy();
        // The production address is allowed because a reader may run before the first write. A
        // half-written string would match none of the three.
        EXPECT_TRUE(api == "https://a" || api == "https://b" ||
                    api == config_->api_production);
        EXPECT_FALSE(proxy.empty());
        (void)settings_->getIsDebugModel();
        (void)settings_->getEnableVexa();
        (void)settings_->getEnableSipTimer();
        (void)settings_->getLogDirectory();
        (void)settings_->getUserAgentStr();
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
}

}  // namespace
}  // namespace kora

namespace kora {
namespace {

TEST_F(KoraSettingImplTest, OnlyChangedAddressesWriteALine) {
  char dir[] = "/tmp/kora_setting_testXXXXXX";
  // mkdtemp replaces the XXXXXX in place, so dir has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/KoraSDK.log";
  ASSERT_TRUE(sipx::Log::SetFile(path, sipx::Log::kMaxLinesPerFile));
  // Writing back the current value of either address must leave no line in the log.
  settings_->setOutboundProxy(settings_->getOutboundProxy().c_str());
  settings_->setKoraApiUrl(settings_->getKoraApiUrl().c_str());
  settings_->setKoraApiUrl("https://changed");
  settings_->setOutboundProxy("sip:changed:35090 tcp");
  sipx::Log::SetFile("", 0);

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // Four setter calls, two lines: the first two changed nothing. The order of the lines follows
  // the order of the last two calls.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("KoraSettingImpl::setKoraApiUrl,url=https://changed"),
            std::string::npos);
  EXPECT_NE(lines[1].find(
                "KoraSettingImpl::setOutboundProxy,url=sip:changed:35090 tcp"),
            std::string::npos);
  // rmdir removes empty directories only, so the file goes first.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace kora
