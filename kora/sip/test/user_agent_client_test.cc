#include "kora/sip/user_agent_client.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "kora/config/workstation_config.h"
#include "kora/core/frequency_manager.h"
#include "kora/core/kora_api.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/sipx/stack.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/peer_process.h"
#include "kora/testing/recording_listener.h"

namespace kora {
namespace user_agent_client_test {
namespace {

using testing::FakeAnswer;
using testing::RecordingListener;
using testing::RecordingResult;

constexpr auto kWait = std::chrono::seconds(10);

class UserAgentClientTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    if (IsSkipped())
      return;
    agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
    agent_->setCallback(&listener_);
  }
  void TearDown() override {
    agent_.reset();
    WorkstationTest::TearDown();
  }
  static bool LoginWindowOpen() {
    return FrequencyManager::getInstance()->isOverLimit(
        "login", false, static_cast<IZyCallback*>(nullptr));
  }
  // The names and events of the spans the peer received.
  std::map<std::string, std::vector<std::string>> Spans() const {
    std::map<std::string, std::vector<std::string>> spans;
    for (const auto& r : peer_.Requests()) {
      if (r.path != "/v1/traces")
        continue;
      const auto doc = nlohmann::json::parse(r.body);
      for (const auto& rs : doc["resource_spans"]) {
        for (const auto& ss : rs["scope_spans"]) {
          for (const auto& span : ss["spans"]) {
            auto& events = spans[span["name"]];
            for (const auto& e : span["events"])
              events.push_back(e["name"]);
          }
        }
      }
    }
    return spans;
  }

  RecordingListener listener_;
  std::unique_ptr<UserAgentClient> agent_;
};

// An agent log-in runs the token check and the SIP account request
// through the back end, then registers; with no proxy listening (primary
// and backup closed) the stack's 503 is the result.
TEST_F(UserAgentClientTest, AgentLoginThroughTheBackEnd) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"SK"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"1001",)"
                                  R"("domain":"d.test","password":"PW"})"});
  RecordingResult result("login");
  EXPECT_FALSE(FrequencyManager::getInstance()->isOverLimit(
      "login", true, static_cast<IZyValueCallback<KoraLoginInfo>*>(&result)));
  agent_->login({1400000001u, "agent7", "", "TOK", 1}, &result);
  ASSERT_TRUE(result.WaitForLines(1, kWait));
  EXPECT_EQ(result.Lines(),
            std::vector<std::string>{
                "result login code=503 text=Service Unavailable"});
  EXPECT_FALSE(LoginWindowOpen());
  std::vector<std::string> paths;
  for (const auto& r : peer_.Requests()) {
    if (r.path.rfind("/v1/", 0) != 0)
      paths.push_back(r.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{KoraApi::kCheckTokenPath,
                                             KoraApi::kSeatSipInfoPath}));
  agent_.reset();
  ZyLogger::destroyInstance();
  const auto spans = Spans();
  const std::map<std::string, std::vector<std::string>> want = {
      {"UserAgentClientLogin",
       {"Init", "DoPreLoginAction", "HttpGetSipInfoRetrurn",
        "StartToDoSipLogin", "UserAgentClientLoginClose"}},
      {"CheckSDKLoginTokenParent", {"Init", "HttpReturn"}},
      {"GetSeatSIPInfoSyncParent",
       {"Init", "HttpReturn", "GetSeatSIPInfoSyncParentClose"}},
      {"doSipLogin",
       {"BeforeLogin", "MakeRegistration", "SendSipMessage",
        "SipRegMessageReturn"}},
  };
  for (const auto& [name, events] : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(spans.count(name), 1u);
    EXPECT_EQ(spans.at(name), events);
  }
  const std::string log = WorkstationLog();
  EXPECT_NE(log.find("Agent User http return sipUserId=1001"),
            std::string::npos);
  EXPECT_NE(log.find("==> preLoginAction userId=agent7 ,sdkAppId=1400000001 "
                     ", type=1"),
            std::string::npos);
}

// The back end's refusals reach the caller once, and the window closes.
TEST_F(UserAgentClientTest, AgentLoginRefusedByTheBackEnd) {
  struct Case {
    const char* title;
    FakeAnswer token;
    FakeAnswer account;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"token refused",
       {200, R"({"errorCode":"401","msg":"expired"})"},
       {200, "{}"},
       {"result login code=-10002 text=[401]expired"}},
      {"account refused",
       {200, R"({"errorCode":"0","session_key":"SK"})"},
       {200, R"({"errorCode":"7","msg":"no seat"})"},
       {"result login code=-10003 text=[7]no seat"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    peer_.SetAnswer(KoraApi::kCheckTokenPath, c.token);
    peer_.SetAnswer(KoraApi::kSeatSipInfoPath, c.account);
    RecordingResult result("login");
    agent_->login({1400000001u, "agent7", "", "TOK", 1}, &result);
    ASSERT_TRUE(result.WaitForLines(1, kWait));
    agent_->shutdown();  // Waits for the worker.
    EXPECT_EQ(result.Lines(), c.want);
    EXPECT_FALSE(LoginWindowOpen());
    agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
  }
}

// SIP log-ins build the address from the user id and the proxy's host; an
// address that does not parse, or whose user name holds ':' (the digest
// could not carry it), is refused with 20003.
TEST_F(UserAgentClientTest, SipLoginAddresses) {
  struct Case {
    const char* user;
    const char* address;  // Null: refused with `refusal`.
    const char* refusal = UserAgentClient::kBadUriText;
  };
  const Case kCases[] = {
      {"1001", "sip:1001@127.0.0.1"},
      {"sip:1002", "sip:1002@127.0.0.1"},
      {"1003@d.test", "sip:1003@d.test"},
      {"1004@d.test:5070", "sip:1004@d.test:5070"},
      {"bad user", nullptr},
      {"", nullptr},
      {"@", nullptr},
      {"10:05", nullptr, UserAgentClient::kColonInUserText},
      {"sip:1006:pw@d.test", nullptr, UserAgentClient::kColonInUserText},
  };
  // The REGISTERs of the good addresses are answered later (no proxy
  // listens): their results outlive the loop, and the agent goes first.
  std::list<RecordingResult> results;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.user);
    listener_.Clear();
    RecordingResult& result = results.emplace_back("login");
    agent_->login({1400000001u, c.user, "PW", "", 0}, &result);
    if (c.address) {
      EXPECT_TRUE(listener_.Lines().empty());
      EXPECT_NE(WorkstationLog().find(
                    std::string("Get users by calculating, userId=") +
                    c.address + "\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(result.Lines(),
                std::vector<std::string>{
                    std::string("result login code=20003 text=") + c.refusal});
      EXPECT_EQ(listener_.Lines(),
                std::vector<std::string>{
                    std::string("onError code=20003 message=") + c.refusal});
      EXPECT_FALSE(LoginWindowOpen());
    }
  }
  agent_.reset();
}

// An agent log-in without a user id is refused at once with 20003, before
// any back-end request.
TEST_F(UserAgentClientTest, AgentLoginWithoutAUserId) {
  for (const char* user : {"", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(user ? "empty" : "null");
    listener_.Clear();
    RecordingResult result("login");
    EXPECT_FALSE(FrequencyManager::getInstance()->isOverLimit(
        "login", true, static_cast<IZyValueCallback<KoraLoginInfo>*>(&result)));
    agent_->login({1400000001u, user, "", "TOK", 1}, &result);
    EXPECT_EQ(result.Lines(), std::vector<std::string>{
                                  std::string("result login code=20003 text=") +
                                  UserAgentClient::kNoUserIdText});
    EXPECT_EQ(
        listener_.Lines(),
        std::vector<std::string>{std::string("onError code=20003 message=") +
                                 UserAgentClient::kNoUserIdText});
    EXPECT_FALSE(LoginWindowOpen());
  }
  agent_->shutdown();  // A request in flight would finish first.
  for (const auto& r : peer_.Requests())
    EXPECT_EQ(r.path.rfind("/v1/", 0), 0u) << r.path;
}

TEST_F(UserAgentClientTest, CallOperationsWithoutACall) {
  struct Case {
    const char* op;
    std::function<void(RecordingResult*)> run;
    const char* want;
    const char* window;
  };
  const Case kCases[] = {
      {"check", [&](RecordingResult* r) { agent_->checkLogin(r); },
       "result check code=-10005 text=you have not login,or have reset "
       "sip,or have already logged in somewhere else",
       "checkLogin"},
      {"answer", [&](RecordingResult* r) { agent_->answer(r); },
       "result answer code=20002 text=current no incoming calls to answer",
       nullptr},
      {"dtmf", [&](RecordingResult* r) { agent_->sendDTMF('1', r); },
       "result dtmf ok", nullptr},
      {"call", [&](RecordingResult* r) { agent_->startCall({"10@01@x"}, r); },
       "result call code=20003 text=call user uri wrong format", "call"},
      {"logout", [&](RecordingResult* r) { agent_->logout(r); },
       "result logout ok", "logout"},
      {"refer",
       [&](RecordingResult* r) { agent_->refer("sip:a@b", "10@01@x", r); },
       "result refer code=20003 text=refer user uri wrong format", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.op);
    if (c.window)
      FrequencyManager::getInstance()->isOverLimit(
          c.window, true, static_cast<IZyCallback*>(nullptr));
    RecordingResult result(c.op);
    c.run(&result);
    EXPECT_EQ(result.Lines(), std::vector<std::string>{c.want});
    if (c.window) {
      EXPECT_FALSE(FrequencyManager::getInstance()->isOverLimit(
          c.window, false, static_cast<IZyCallback*>(nullptr)));
    }
  }
  agent_->terminate();
  agent_->terminateByTimeout();
  agent_->resetSip(true);
  agent_->refer("10@01@x", "sip:c@d", nullptr);
  agent_->sendMsg("10@01@x", "hi");
  // Null callbacks are fine everywhere.
  agent_->checkLogin(nullptr);
  agent_->answer(nullptr);
  agent_->sendDTMF('2', nullptr);
  agent_->startCall({"10@01@x"}, nullptr);
  agent_->logout(nullptr);
  // Only the addresses that do not parse reach the listener.
  EXPECT_EQ(listener_.Lines(),
            (std::vector<std::string>{
                "onError code=20003 message=refer user uri wrong format",
                "onError code=20003 message=refer user uri wrong format",
                "onError code=20003 message=message user uri wrong format"}));
}

TEST_F(UserAgentClientTest, ProfileSettings) {
  KoraSettingImpl* settings = KoraSettingImpl::getShareInstance();
  const auto config = WorkstationConfig::Current();
  // Session timer: on at start; on again only warns; off clears it once.
  EXPECT_TRUE(agent_->profileHasTimer());
  agent_->setEnableTimer(true);
  agent_->setEnableTimer(false);
  EXPECT_FALSE(agent_->profileHasTimer());
  EXPECT_FALSE(settings->getEnableSipTimer());
  agent_->setEnableTimer(false);
  agent_->setEnableTimer(true);
  EXPECT_TRUE(agent_->profileHasTimer());
  EXPECT_TRUE(settings->getEnableSipTimer());

  agent_->setVexaEanble(false);
  EXPECT_FALSE(agent_->profileVexaMode());
  settings->setUserAgentStr("app/1");
  agent_->setUserAgentStr("ignored");
  EXPECT_EQ(agent_->profileUserAgent(),
            std::string(KoraSettingImpl::kDefaultUserAgent) + "/app/1");

  struct Case {
    bool international;
    bool debug;
    std::string proxy;
  };
  const Case kCases[] = {
      {true, true, OutboundProxyFor(config->sip_proxy_international)},
      {false, true, OutboundProxyFor(config->sip_proxy_debug)},
      {false, false, OutboundProxyFor(config->sip_proxy_production)},
      {false, false, OutboundProxyFor(config->sip_proxy_production)},
  };
  for (const Case& c : kCases) {
    settings->setIsDebugModel(c.debug);
    agent_->updateDomain(c.international);
    EXPECT_EQ(agent_->outboundProxy(), c.proxy);
  }
  const std::string log = WorkstationLog();
  EXPECT_NE(log.find(":UserAgentClient now had support timer"),
            std::string::npos);
  // Each change writes one line; the unchanged text of the last case none.
  const std::string line = "setOutboundProxy - outboundProxyStr=" +
                           OutboundProxyFor(config->sip_proxy_production);
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line), log.rfind(line));
}

// The SIP log moves once: to the settings' directory when set first, and
// a log-in afterwards leaves it there.
TEST_F(UserAgentClientTest, LogDirectoryOncePerProcess) {
  const std::string first = peer_.dir() + "/first";
  const std::string second = peer_.dir() + "/second";
  mkdir(first.c_str(), 0700);
  mkdir(second.c_str(), 0700);
  KoraSettingImpl::getShareInstance()->setLogDirectory(first.c_str());
  agent_->setLogDirectory();
  KoraSettingImpl::getShareInstance()->setLogDirectory(second.c_str());
  agent_->setLogDirectory();
  RecordingResult result("login");
  agent_->login({1, "1001", "", "", 0}, &result);
  const std::string log = ReadFile(first + "/KoraSDK.log");
  EXPECT_NE(log.find("======== kora sdk had init log ========"),
            std::string::npos);
  EXPECT_EQ(ReadFile(second + "/KoraSDK.log"), "");
}

// The user agent's shutdown waits for a log-in in flight, whose result
// arrives first.
TEST_F(UserAgentClientTest, ShutdownWaitsForTheLoginInFlight) {
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"k"})",
                             "application/json", 2000});
  RecordingResult result("login");
  agent_->login({1400000001u, "agent7", "", "tok", 1}, &result);
  agent_->shutdown();
  EXPECT_EQ(result.Lines().size(), 1u);
  agent_->shutdown();
}

// The number of threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir)
    return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  closedir(dir);
  return count;
}

// A user agent whose call state the test sets.
class InCallAgent : public UserAgentClient {
 public:
  InCallAgent() : UserAgentClient(WorkstationSipHost::Get()) {}
  bool in_call = false;

 protected:
  bool isInCall() const override { return in_call; }
};

// The stack is built at construction on the settings' proxy, bound to the
// configuration's loopback address; the proxy follows setOutboundProxy, and
// a proxy text that is no SIP URI leaves it as it was.
TEST_F(UserAgentClientTest, OutboundProxyReachesTheStack) {
  sipx::Stack* stack = agent_->sipStackForTesting();
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->waitUntilStarted(5000)) << WorkstationLog();
  const std::string proxy =
      KoraSettingImpl::getShareInstance()->getOutboundProxy();
  EXPECT_EQ(agent_->outboundProxy(), proxy);

  struct Case {
    std::string text;
    std::string want;  // The text the user agent keeps.
    const char* line;  // Logged for it; null: no line at all.
  };
  const Case kCases[] = {
      {proxy, proxy, nullptr},
      {"sip:127.0.0.1:35090 TCP", proxy,
       ":UserAgentClient setOutboundProxy, now OutboundProxy is "
       "sip:127.0.0.1:35090;transport=tcp,no need to update"},
      {"sip:127.0.0.7:5060 udp", "sip:127.0.0.7:5060 udp",
       "UserAgentClient::setOutboundProxy - outboundProxyStr=sip:127.0.0.7:"
       "5060 udp"},
      {"sip:a@b@c:5060 udp", "sip:127.0.0.7:5060 udp",
       "UserAgentClient::setOutboundProxy - not a SIP URI: sip:a@b@c:5060 "
       "udp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const size_t before = WorkstationLog().size();
    agent_->setOutboundProxy(c.text);
    EXPECT_EQ(agent_->outboundProxy(), c.want);
    const std::string added = WorkstationLog().substr(before);
    if (c.line)
      EXPECT_NE(added.find(c.line), std::string::npos) << added;
    else
      EXPECT_EQ(added, "");
  }
  // The UDP proxy got a stack bound on UDP.
  stack = agent_->sipStackForTesting();
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->waitUntilStarted(5000)) << WorkstationLog();
}

// The SIP log starts in the pre-login file of Documents/kora; the first
// log-in moves it to KoraSDK.log there and the room engine's log below it.
TEST_F(UserAgentClientTest, LogMovesAtTheFirstLogin) {
  mavel::testing::RecordingVexaCloud room;
  agent_->addVexaRoomCallback(&room);
  EXPECT_NE(ReadFile(LogDirectory() + "/PreLogin-KoraSDK.log")
                .find("setEnableTimer - isEnable=1"),
            std::string::npos);
  EXPECT_FALSE(testing::FileExists(LogDirectory() + "/KoraSDK.log"));
  for (int i = 0; i < 2; ++i) {
    RecordingResult result("login");
    agent_->login({1, "1001", "PW", "", 0}, &result);
  }
  const std::string log = ReadFile(LogDirectory() + "/KoraSDK.log");
  EXPECT_NE(log.find("kora sdk start at: "), std::string::npos);
  EXPECT_NE(log.find("======== kora sdk had init log ========"),
            std::string::npos);
  EXPECT_EQ(room.Lines(),
            (std::vector<std::string>{
                "room addCallback null=0",
                "room setLogDirPath path=" + LogDirectory() + "/vexa"}));
  EXPECT_EQ(ReadFile(LogDirectory() + "/PreLogin-KoraSDK.log")
                .find("kora sdk start at: "),
            std::string::npos);
  agent_.reset();
}

// resetSip(false) tears the stack down and builds it again on the
// settings' current proxy without a REGISTER; in a call it is refused with
// -10004 and the stack stays.
TEST_F(UserAgentClientTest, ResetSipRebuildsWithoutRegisterUnlessInACall) {
  if (!testing::KamailioPeer::Installed())
    GTEST_SKIP() << "kamailio not installed";
  testing::KamailioPeer registrar;
  testing::KamailioPeer::Options registrar_options;
  registrar_options.users["1001"] = "pw";
  std::string error;
  ASSERT_TRUE(registrar.Start(registrar_options, &error)) << error;
  agent_.reset();
  auto agent = std::make_unique<InCallAgent>();
  agent->setCallback(&listener_);
  const std::string proxy =
      "sip:127.0.0.1:" + std::to_string(registrar.port()) + " udp";
  KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());

  agent->in_call = true;
  sipx::Stack* first = agent->sipStackForTesting();
  agent->resetSip(false);
  EXPECT_EQ(listener_.Lines(),
            std::vector<std::string>{
                "onError code=-10004 message=Currently in a call, it is "
                "forbidden to reset the network"});
  EXPECT_EQ(agent->sipStackForTesting(), first);
  EXPECT_NE(agent->outboundProxy(), proxy);

  agent->in_call = false;
  listener_.Clear();
  agent->resetSip(false);
  EXPECT_TRUE(listener_.Lines().empty());
  EXPECT_EQ(agent->outboundProxy(), proxy);
  sipx::Stack* rebuilt = agent->sipStackForTesting();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(rebuilt->waitUntilStarted(5000)) << WorkstationLog();
  EXPECT_TRUE(agent->profileHasTimer());
  agent.reset();
  EXPECT_TRUE(registrar.Registers().empty()) << registrar.LogText();

  ZyLogger::destroyInstance();
  const auto spans = Spans();
  ASSERT_EQ(spans.count("resetSip"), 1u);
  // The refused reset's span and the rebuild's, merged by name.
  EXPECT_EQ(spans.at("resetSip"),
            (std::vector<std::string>{
                "now in vexa room ,cann't do resetSip", "mClientDum->shutdown",
                "mClientStack->shutdown", "mStackThread->shutdown",
                "mStackThread->join()", "mDumThread->shutdown()",
                "mDumThread->join()", "setMasterProfile", "setOutboundProxy",
                "addTransport", "mStackThread->run()", "mDumThread->run()"}));
  // Construction and destruction have spans of their own.
  EXPECT_EQ(spans.count("initSipProfile"), 1u);
  EXPECT_EQ(spans.count("releaseSip"), 1u);
  EXPECT_NE(WorkstationLog().find("::resetSip ,initSip ,initSipProfile, "
                                  "doSipLogin: UAC(RESET_SIP)"),
            std::string::npos);
}

// Shutdown joins the SIP threads; a reset afterwards builds nothing.
TEST_F(UserAgentClientTest, ShutdownJoinsTheSipThreads) {
  agent_.reset();
  const size_t before = ThreadCount();
  agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
  ASSERT_NE(agent_->sipStackForTesting(), nullptr);
  EXPECT_TRUE(agent_->sipStackForTesting()->waitUntilStarted(5000));
  EXPECT_GT(ThreadCount(), before);
  agent_->shutdown();
  EXPECT_EQ(agent_->sipStackForTesting(), nullptr);
  EXPECT_LE(ThreadCount(), before);
  agent_->resetSip(false);
  EXPECT_EQ(agent_->sipStackForTesting(), nullptr);
  // Without a stack the profile operations build none.
  agent_->setEnableTimer(false);
  agent_->setOutboundProxy("sip:127.0.0.7:5060 udp");
  EXPECT_EQ(agent_->sipStackForTesting(), nullptr);
}

}  // namespace
}  // namespace user_agent_client_test
}  // namespace kora
