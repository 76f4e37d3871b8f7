/*
 * Runs the real stack setup on loopback and checks how it reacts to a new outbound proxy, the
 * session timer switch, a moved log and a network reset. Every test gets a temporary directory
 * with its own config, sandbox and log file. Settings, config and log are shared by the process,
 * so the fixture resets them on both sides of a test. Tests put their settings in place before the
 * profile is set up and then compare the profile, the settings and the log text.
 */
#include "kora/sip/sip_stack_setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include "gtest/gtest.h"
#include "kora/config/workstation_config.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/message.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/peer_process.h"
#include "shims/foundation/ns_path_utilities.h"

namespace kora {
namespace {

using testing::ReadFile;

bool Exists(const std::string& path) {
  return testing::FileExists(path);
}

class SipStackSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/sip_stack_setup_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    config_ = dir_ + "/config.json";
    std::ofstream(config_) << "{\"sip_proxy\":{\"production\":\"127.0.0.1\","
                              "\"debug\":\"127.0.0.3\"}}";
    setenv(WorkstationConfig::kFileVariable, config_.c_str(), 1);
    WorkstationConfig::Reload();
    KoraSettingImpl::destroyShareInstance();
    zy_shim::SetSandboxRoot(dir_ + "/sandbox");
    log_ = dir_ + "/test.log";
    ASSERT_TRUE(sipx::Log::SetFile(log_, 0));
    SipStackSetup::ResetLogForTesting();
    options_.bind_address = "127.0.0.1";
    options_.system_roots_file = "";
  }
  void TearDown() override {
    // The stack goes first, while the settings, config and log file it was set up with are still
    // in place.
    setup_.reset();
    sipx::Log::SetFile("", 0);
    SipStackSetup::ResetLogForTesting();
    KoraSettingImpl::destroyShareInstance();
    zy_shim::SetSandboxRoot("");
    unsetenv(WorkstationConfig::kFileVariable);
    WorkstationConfig::Reload();
    system(("rm -rf '" + dir_ + "'").c_str());
  }
  KoraSettingImpl* settings() { return KoraSettingImpl::getShareInstance(); }
  // Settings that the profile takes over at the start, such as the outbound proxy, must be set
  // before this call. It returns once the stack has started, or records a failure with the log
  // text after five seconds.
  void Build() {
    setup_ =
        std::make_unique<SipStackSetup>(options_, WorkstationSipHost::Get());
    setup_->initSipProfile();
    ASSERT_TRUE(setup_->stack()->waitUntilStarted(5000)) << ReadFile(log_);
  }

  std::string dir_;
  std::string config_;
  std::string log_;
  sipx::Stack::Options options_;
  std::unique_ptr<SipStackSetup> setup_;
};

TEST_F(SipStackSetupTest, OutboundProxyChangesOnlyForANewUri) {
  settings()->setOutboundProxy("sip:127.0.0.1:35090 tcp");
  Build();
  // The setting separates URI and transport by a space; in the profile the transport has become a
  // URI parameter.
  EXPECT_EQ(setup_->profile().outboundProxy(),
            "sip:127.0.0.1:35090;transport=tcp");
  sipx::Stack* first = setup_->stack();

  // The very same text returns false without a log line. The next call differs only in the case of
  // the transport: it gets as far as the comparison of URIs, finds them equal and logs that, and
  // the kept text stays in its old spelling.
  EXPECT_FALSE(setup_->setOutboundProxy("sip:127.0.0.1:35090 tcp"));
  EXPECT_EQ(ReadFile(log_).find("setOutboundProxy - outboundProxyStr"),
            std::string::npos);

  EXPECT_FALSE(setup_->setOutboundProxy("sip:127.0.0.1:35090 TCP"));
  EXPECT_NE(ReadFile(log_).find(":UserAgentClient setOutboundProxy, now "
                               "OutboundProxy is sip:127.0.0.1:35090;"
                               "transport=tcp,no need to update"),
            std::string::npos);
  EXPECT_EQ(setup_->outboundProxyText(), "sip:127.0.0.1:35090 tcp");
  EXPECT_EQ(setup_->stack(), first);

  // The debug host is converted too; a new transport needs a new stack.
  EXPECT_TRUE(setup_->setOutboundProxy("sip:127.0.0.3:35090 udp"));
  EXPECT_EQ(setup_->profile().outboundProxy(),
            "sip:127.0.0.3:35090;transport=udp");
  EXPECT_EQ(setup_->outboundProxyText(), "sip:127.0.0.3:35090 udp");
  // The changed proxy brought a new stack, which has to start again.
  EXPECT_TRUE(setup_->stack()->waitUntilStarted(5000));

  // A text that is no SIP URI keeps the proxy.
  EXPECT_FALSE(setup_->setOutboundProxy("sip:127.0.0.1:99999 udp"));
  EXPECT_EQ(setup_->profile().outboundProxy(),
            "sip:127.0.0.3:35090;transport=udp");
  EXPECT_EQ(setup_->outboundProxyText(), "sip:127.0.0.3:35090 udp");
}

TEST_F(SipStackSetupTest, SessionTimerBothWays) {
  settings()->setEnableSipTimer(false);
  Build();
  EXPECT_FALSE(setup_->profile().hasSupportedTimer());
  // Off while the switch is off: nothing.
  setup_->setEnableTimer(false);
  EXPECT_FALSE(settings()->getEnableSipTimer());

  // Switching on changes the profile and the setting together. The repeated call finds the timer
  // supported already and logs so.
  setup_->setEnableTimer(true);
  EXPECT_TRUE(setup_->profile().hasSupportedTimer());
  EXPECT_TRUE(settings()->getEnableSipTimer());
  setup_->setEnableTimer(true);
  EXPECT_NE(ReadFile(log_).find(":UserAgentClient now had support timer"),
            std::string::npos);

  setup_->setEnableTimer(false);
  EXPECT_FALSE(setup_->profile().hasSupportedTimer());
  EXPECT_FALSE(settings()->getEnableSipTimer());
  // Off with the tags there but the switch already off leaves them.
  setup_->profile().addSupportedTimer();
  setup_->setEnableTimer(false);
  EXPECT_TRUE(setup_->profile().hasSupportedTimer());
  EXPECT_NE(ReadFile(log_).find(":UserAgentClient setEnableTimer - isEnable=0"),
            std::string::npos);
}

TEST_F(SipStackSetupTest, LogGoesToItsThreeDestinations) {
  const std::string kora = dir_ + "/sandbox/Documents/kora";
  // Until the log-in, lines go to a file of their own; initLoginLog() then moves the log to
  // KoraSDK.log in the same directory.
  SipStackSetup::initPreLoginLog();
  KORA_SIP_LOG(kInfo, "before log-in");
  EXPECT_NE(ReadFile(kora + "/PreLogin-KoraSDK.log").find("before log-in"),
            std::string::npos);

  SipStackSetup::initLoginLog();
  EXPECT_TRUE(SipStackSetup::isHadInitLog());
  KORA_SIP_LOG(kInfo, "after log-in");
  EXPECT_NE(ReadFile(kora + "/KoraSDK.log").find("after log-in"),
            std::string::npos);
  // Once the log-in moved the log, the directory setting changes nothing.
  const std::string logs = dir_ + "/logs";
  settings()->setLogDirectory(logs.c_str());
  SipStackSetup::setLogDirectory(
      KoraSettingImpl::getShareInstance()->getLogDirectory());
  EXPECT_FALSE(Exists(logs + "/KoraSDK.log"));

  // Undoes the log-in's hold on the log, so the same call that changed nothing above now moves the
  // log to the `logs` directory.
  SipStackSetup::ResetLogForTesting();
  SipStackSetup::setLogDirectory(
      KoraSettingImpl::getShareInstance()->getLogDirectory());
  // Writes as many lines as the cap allows, and no second file may appear yet. The one line after
  // that makes the full file KoraSDK.log.1 and lands in a new KoraSDK.log.
  for (int64_t i = 0; i < SipStackSetup::kLogLines; ++i)
    sipx::Log::Write(sipx::Log::kInfo, sipx::Log::kApp, "f", 1, "fn", "x");
  EXPECT_FALSE(Exists(logs + "/KoraSDK.log.1"));
  KORA_SIP_LOG(kInfo, "over the cap");
  EXPECT_TRUE(Exists(logs + "/KoraSDK.log.1"));
  EXPECT_NE(ReadFile(logs + "/KoraSDK.log").find("over the cap"),
            std::string::npos);
}

// Answers every registration event by counting successes.
class CountingHandler : public sipx::ClientRegistrationHandler {
 public:
  void onSuccess(sipx::ClientRegistration&, const sipx::Message&) override {
    // WaitFor() tests the count under this same lock, so a success cannot slip in unnoticed
    // between its test and its sleep.
    std::lock_guard<std::mutex> hold(mutex_);
    ++successes_;
    cv_.notify_all();
  }
  void onRemoved(sipx::ClientRegistration&, const sipx::Message&) override {}
  int onRequestRetry(sipx::ClientRegistration&, int,
                     const sipx::Message&) override {
    return -1;
  }
  void onFailure(sipx::ClientRegistration&, const sipx::Message&) override {}
  void onFlowTerminated(sipx::ClientRegistration&) override {}
  bool onRefreshRequired(sipx::ClientRegistration&,
                         const sipx::Message&) override {
    return true;
  }
  // True once at least `count` successes were seen, including those that came before the call;
  // false after ten seconds.
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::seconds(10),
                        [&] { return successes_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int successes_ = 0;
};

TEST_F(SipStackSetupTest, ResetRebuildsWithoutRegisterUnlessInACall) {
  if (!testing::KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  testing::KamailioPeer peer;
  testing::KamailioPeer::Options peer_options;
  peer_options.users["1001"] = "pw";
  std::string error;
  ASSERT_TRUE(peer.Start(peer_options, &error)) << error;
  settings()->setOutboundProxy(
      ("sip:127.0.0.1:" + std::to_string(peer.port()) + " udp").c_str());
  CountingHandler handler;
  setup_ = std::make_unique<SipStackSetup>(options_, WorkstationSipHost::Get());
  // The handlers go in between construction and initSipProfile(), a point that Build() gives no
  // access to.
  setup_->setHandlers(&handler, nullptr);
  setup_->initSipProfile();
  sipx::Stack* first = setup_->stack();

  // The callback tells whether a call is going on. With true the reset is refused with an error
  // code and text, and the stack pointer stays the same; with false the stack is rebuilt and 0
  // returned.
  EXPECT_EQ(setup_->resetSip([] { return true; }, &error),
            SipStackSetup::kErrorInCall);
  EXPECT_EQ(error, "Currently in a call, it is forbidden to reset the network");
  EXPECT_EQ(setup_->stack(), first);

  EXPECT_EQ(setup_->resetSip([] { return false; }, &error), 0);
  ASSERT_NE(setup_->stack(), nullptr);
  EXPECT_TRUE(setup_->stack()->waitUntilStarted(5000));
  // The server saw no REGISTER, so neither the first start nor the reset registers on its own;
  // that takes the makeRegistration() call below.
  EXPECT_TRUE(peer.Registers().empty()) << peer.LogText();
  // The rebuilt stack has the handler: a log-in after the reset is heard.
  setup_->profile().setDigestCredential("1001", "pw");
  sipx::NameAddr aor;
  ASSERT_EQ(sipx::NameAddr::parse("sip:1001@127.0.0.1", &aor), 0);
  setup_->stack()->makeRegistration(
      aor, std::make_unique<BasicAppDialogSet>("UAC(REGISTRATION)"), {});
  EXPECT_TRUE(handler.WaitFor(1)) << peer.LogText();
  // The stack goes before its handler, which lives on this test's stack.
  setup_.reset();
}

}  // namespace
}  // namespace kora
