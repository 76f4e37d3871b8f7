/*
 * Drives the workstation facade from getKoraShareInstance to destroyKoraShareInstance against a
 * scripted back end and a recording room cloud, and checks results, listener events, settings and
 * log lines. Room events wait in the main queue until a test drains it, while log-ins are answered
 * from other threads and have to be waited for. The plain tests take one operation or table each.
 * The parameterised test at the end needs a real SIP server and runs operations from inside
 * callbacks during a teardown. The singleton, its settings and the telemetry are process-wide, so
 * the order of set-up and destruction matters throughout.
 */
#include "kora/core/kora_workstation_impl.h"

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kora/config/workstation_config.h"
#include "kora/core/kora_api.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/telemetry/zy_logger.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/recording_listener.h"
#include "shims/dispatch/dispatch.h"
#include "testing/peer_process.h"

namespace kora {
namespace {

using mavel::testing::RecordingVexaCloud;
using testing::FakeAnswer;
using testing::RecordingListener;
using testing::RecordingResult;

// An upper bound for waits that normally end much sooner. It has to stay above the 2000 ms answers
// that some tests script.
constexpr auto kWait = std::chrono::seconds(10);

// Linux lists one directory per thread of the process under /proc/self/task. The names are thread
// ids, so skipping those that begin with a dot leaves out "." and "..". If the directory cannot be
// opened the count is 0.
size_t ThreadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.')
        ++count;
    }
    closedir(dir);
  }
  return count;
}

class KoraWorkstationImplTest : public WorkstationTest {};

TEST_F(KoraWorkstationImplTest, RacingFirstCallsBuildOneWorkstation) {
  constexpr int kThreads = 8;
  std::atomic<bool> go{false};
  // Sized up front so that each thread writes its own element without a lock; the joins make the
  // values visible here.
  std::vector<IKoraWorkstation*> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Holds the threads in a spin until all have been started, so that their first calls overlap
      // as much as possible.
      while (!go.load()) {
      }
      got[i] = getKoraShareInstance();
    });
  }
  go = true;
  for (auto& t : threads)
    t.join();
  for (IKoraWorkstation* w : got)
    EXPECT_EQ(w, got[0]);
  EXPECT_EQ(koraCloud.load(), got[0]);
  // initSDK ran once: one room cloud, with the bridge and the call
  // handler registered with it.
  EXPECT_EQ(RecordingVexaCloud::Built(), 1);
  EXPECT_EQ(Room()->Lines(),
            (std::vector<std::string>{"room addCallback null=0",
                                      "room addCallback null=0"}));
  EXPECT_EQ(Room()->ListenerCount(), 2u);
}

TEST_F(KoraWorkstationImplTest, DestroyBeforeGetAndTwiceDoesNothing) {
  destroyKoraShareInstance();
  EXPECT_EQ(koraCloud.load(), nullptr);
  // Destroying must not build a workstation just to tear it down.
  EXPECT_EQ(RecordingVexaCloud::Built(), 0);

  IKoraWorkstation* first = getKoraShareInstance();
  destroyKoraShareInstance();
  destroyKoraShareInstance();
  EXPECT_EQ(koraCloud.load(), nullptr);
  // The second destroy finds no workstation, so the count stays at one.
  EXPECT_EQ(RecordingVexaCloud::Destroyed(), 1);

  // A fresh workstation gets a fresh room cloud.
  IKoraWorkstation* second = getKoraShareInstance();
  ASSERT_NE(second, nullptr);
  (void)first;
  // The counter runs on across workstations: one cloud for first, one for second. Comparing the
  // two pointers would prove nothing, as the allocator may reuse the address.
  EXPECT_EQ(RecordingVexaCloud::Built(), 2);
  EXPECT_EQ(Room()->ListenerCount(), 2u);
}

TEST_F(KoraWorkstationImplTest, ListenerList) {
  KoraWorkstationImpl* ws = Workstation();
  RecordingListener a("A "), b("B ");
  // Null is refused with a log line, which the end of the test looks for.
  ws->addCallback(nullptr);
  EXPECT_EQ(ws->ListenerCountForTesting(), 0u);
  ws->addCallback(&a);
  ws->addCallback(&b);
  // The list keeps duplicates, so a now has two entries and receives each event twice.
  ws->addCallback(&a);
  EXPECT_EQ(ws->ListenerCountForTesting(), 3u);

  // Raising only queues the event. The drain then delivers it on this thread, so the lines are
  // complete when it returns.
  Room()->RaiseConnectionLost();
  zy_shim::DispatchMainQueueDrain();
  EXPECT_EQ(a.Lines(), (std::vector<std::string>{"A onConnectionLost type=1",
                                                 "A onConnectionLost type=1"}));
  EXPECT_EQ(b.Lines(), (std::vector<std::string>{"B onConnectionLost type=1"}));

  // One remove takes both entries; an unknown or null one changes nothing.
  RecordingListener unknown;
  ws->removeCallback(&a);
  ws->removeCallback(&unknown);
  ws->removeCallback(nullptr);
  EXPECT_EQ(ws->ListenerCountForTesting(), 1u);
  a.Clear();
  Room()->RaiseConnectionLost();
  zy_shim::DispatchMainQueueDrain();
  EXPECT_TRUE(a.Lines().empty());
  // b was not cleared, so its two lines are one from each raise.
  EXPECT_EQ(b.Lines().size(), 2u);

  EXPECT_NE(WorkstationLog().find(":addCallback, callback is null"),
            std::string::npos);
}

// A listener that adds and removes another one from inside its events,
// while a SIP-side thread and a room-side thread raise events at once.
TEST_F(KoraWorkstationImplTest, ListenersChangeTheListFromInsideEvents) {
  KoraWorkstationImpl* ws = Workstation();
  sipx::Log::SetLevel(sipx::Log::kErr);  // Keep the flood out of the log.
  RecordingListener other;
  // Counts events instead of recording them, as its overrides do not call the base. It changes the
  // list while the workstation is walking it, so a lock held across the callbacks would show up
  // here as a deadlock.
  class Churner : public RecordingListener {
   public:
    Churner(KoraWorkstationImpl* ws, IKoraCallback* other)
        : ws_(ws), other_(other) {}
    void onError(KoraError code, const char* m, void* e) override { Churn(); }
    void onConnectionLost(KoraServerType type) override { Churn(); }
    std::atomic<int> events{0};

   private:
    void Churn() {
      // Even counts add and odd ones remove: event 0 adds, event 1 removes. With two threads the
      // calls can swap places, so the list may for a while hold several entries for other, or
      // none.
      if (events.fetch_add(1) % 2)
        ws_->removeCallback(other_);
      else
        ws_->addCallback(other_);
    }
    KoraWorkstationImpl* const ws_;
    IKoraCallback* const other_;
  } churner(ws, &other);
  ws->addCallback(&churner);

  constexpr int kEvents = 200;
  std::thread sip([&] {
    for (int i = 0; i < kEvents; ++i)
      ws->fanOutForTesting()->onError(kKoraErrInCall, "x", nullptr);
  });
  std::thread room([&] {
    // Calls the bridge directly on this thread, so the event does not pass through the main queue
    // as it does with RaiseConnectionLost.
    for (int i = 0; i < kEvents; ++i)
      ws->bridgeForTesting()->onConnectionLost();
  });
  sip.join();
  room.join();
  // The full count is there after the joins although no queue was drained, so both paths deliver
  // on the raising thread and lose no event.
  EXPECT_EQ(churner.events.load(), 2 * kEvents);
  // The interleaving decides whether other is still listed. One remove takes all its entries and
  // leaves churner alone.
  ws->removeCallback(&other);
  EXPECT_EQ(ws->ListenerCountForTesting(), 1u);
}

// Every "==> " line reaches the remote log and the workstation log, except
// getDeviceManager's (workstation log only); no secret reaches either.
TEST_F(KoraWorkstationImplTest, EveryLineReachesBothSinksAndNoSecret) {
  // Each planted value is a distinct text, so a hit in the searches at the end shows which one got
  // out.
  peer_.SetAnswer(
      KoraApi::kCheckTokenPath,
      FakeAnswer{200, R"({"errorCode":"0","session_key":"SESS-planted"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"1001",)"
                                  R"("domain":"d.test",)"
                                  R"("password":"SIPPW-planted"})"});
  peer_.SetAnswer("/kora-agent",
                  FakeAnswer{200, R"({"errorCode":"0","Token":"TT-planted"})"});
  KoraWorkstationImpl* ws = Workstation();
  RecordingListener listener;
  ws->addCallback(&listener);
  RecordingResult login("login"), logout("logout"), call("call"),
      answer("answer"), dtmf("dtmf"), check("check"), token("token");
  // Type 1 logs in with the token. The password is passed as well, so that the search covers it
  // even though another credential is in use.
  ws->login({1400000001u, "agent7", "PWD-planted", "TOK-planted", 1}, &login);
  // The log-in has to end before the logout below, or its result would depend on how far it had
  // got.
  ASSERT_TRUE(login.WaitForLines(1, kWait));
  // No proxy listens: the stack's 503, through the primary and the backup.
  EXPECT_EQ(login.Lines()[0], "result login code=503 text=Service Unavailable");
  ws->logout(&logout);
  ws->call({"1002", "r", "u", "g", "555", nullptr, nullptr, 1}, &call);
  ws->terminate();
  ws->answer(&answer);
  ws->sendDTMF('5', &dtmf);
  ws->mute();
  ws->unmute();
  ws->enableAudioVolumeEvaluation(300, true);
  ws->startPlayMusic("/tmp/m.mp3", 2);
  ws->stopPlayMusic();
  IKoraDeviceManager* devices = ws->getDeviceManager();
  // Repeated calls hand out the same device manager.
  EXPECT_EQ(ws->getDeviceManager(), devices);
  EXPECT_STREQ(ws->getSDKVersion(), "2.12.0527");
  ws->callExperimentalAPI("other", "{}");
  // A malformed room request holding a key.
  ws->callExperimentalAPI(
      "room", R"({"api":"updatePrivateMapKey","params":{"privateMapKey":)"
              R"("PMK-planted"})");
  ws->setLogLevel(kKoraLogLevelInfo);
  ws->setConsoleEnabled(true);
  ws->setEnableTimer(true);
  ws->resetSip(false);
  ws->checkLogin(&check);
  ws->genTestTokenByUser("SID-planted", "SKEY-planted", "agent7", 1, &token);
  ASSERT_TRUE(token.WaitForLines(1, kWait));
  EXPECT_EQ(token.Lines()[0], "result token code=0 text=TT-planted");
  // A SIP log-in whose address does not parse: the fan-out's event.
  RecordingResult bad("bad");
  // The blank in the user name makes the address invalid. The failure is reported twice: once to
  // this call's result and once as onError to the listeners.
  ws->login({1400000001u, "bad user", "PWD-planted", "", 0}, &bad);
  EXPECT_EQ(bad.Lines().size(), 1u);
  Room()->RaiseConnectionLost();
  // Without the drain the connection event would still be queued when the listener's lines are
  // read.
  zy_shim::DispatchMainQueueDrain();
  // The call went out and was hung up; its end (the stack's own 503 as no
  // proxy listens, or the cancel) comes when it comes.
  std::vector<std::string> events;
  for (const auto& line : listener.Lines()) {
    if (line.find("onEnded reason=") == std::string::npos)
      events.push_back(line);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "onError code=20003 message=login user uri wrong format",
                "onConnectionLost type=1"}));
  ws->removeCallback(&listener);
  // The log prints the address of the IKoraCallback base, which can differ from that of the whole
  // object, hence the cast.
  const std::string pointer = [&] {
    std::ostringstream out;
    out << static_cast<IKoraCallback*>(&listener);
    return out.str();
  }();
  // Has to come before the exports are read. It also writes the last "==> destroyKoraShareInstance
  // " line that the list expects.
  destroyKoraShareInstance();  // Flushes the exports.

  const std::string exports = Exports();
  const std::string log = WorkstationLog();
  // Whole lines, compared exactly: a trailing blank, as after "==> mute ", is part of the text.
  const std::vector<std::string> kBoth = {
      "==> getKoraShareInstance ",
      "==> addCallback callback=" + pointer,
      "==> login userId=agent7 , sdkAppId=1400000001 , type=1 ,isSingapore=0",
      "==> logout",
      "==> call to=1002,remark=r,uui=u,type=1,callerPhoneNumber=555,"
      "skillGroupId=g",
      "==> terminate",
      "==> answer ",
      "==> sendDTMF digit=5",
      "==> mute ",
      "==> unmute",
      "==> enableAudioVolumeEvaluation interval=300 enable_vad=1",
      "==> startPlayMusic 1 path=/tmp/m.mp3 loopCount=2",
      "==> stopPlayMusic 1",
      "==> getSDKVersion vexaVersion=9.9.0-recording , koraVersion =2.12.0527",
      "==> callExperimentalAPI commandType=other , json_length=2",
      "==> callExperimentalAPI commandType=room , json_length=69",
      "==> setLogLevel level=2",
      "==> setConsoleEnabled enabled=1",
      "==> setEnableTimer enabled=1",
      "==> resetSip, isNeedCallReLogin=0",
      "==> checkLogin",
      "==> genTestTokenByUser, userId=agent7,sdkAppId=1",
      "==> removeCallback callback=" + pointer,
      "==> destroyKoraShareInstance ",
      "<== onError errCode=20003 ,errMsg=login user uri wrong format",
      "<== onConnectionLost(Vexa)",
  };
  for (const std::string& line : kBoth) {
    SCOPED_TRACE(line);
    // The exported JSON writes "<" as \u003C.
    std::string exported = line;
    if (exported.rfind("<", 0) == 0)
      exported.replace(0, 1, "\\u003C");
    // The quotes, and the bar and line break in the log search, make both checks match a whole
    // line and not merely a part of one.
    EXPECT_NE(exports.find("\"" + exported + "\""), std::string::npos);
    EXPECT_NE(log.find("| " + line + "\n"), std::string::npos);
  }
  EXPECT_NE(log.find("| ==> getDeviceManager\n"), std::string::npos);
  EXPECT_EQ(exports.find("==> getDeviceManager"), std::string::npos);
  for (const char* secret : {"PWD-planted", "TOK-planted", "SESS-planted",
                             "SIPPW-planted", "SID-planted", "SKEY-planted",
                             "PMK-planted"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(exports.find(secret), std::string::npos) << secret;
  }
}

// The region of a refused log-in's application id is in place all the
// same: telemetry, settings and SIP proxy.
TEST_F(KoraWorkstationImplTest, RefusedLoginStillSwitchedRegion) {
  // The last field holds the answer back, so the first log-in is still open when the second
  // arrives.
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"k"})",
                             "application/json", 2000});
  KoraWorkstationImpl* ws = Workstation();
  RecordingResult first("login"), second("login");
  ws->login({1400000001u, "agent7", "", "tok", 1}, &first);
  // A different application id: 20000001 belongs to the international region, 1400000001 does not.
  ws->login({20000001u, "agent7", "", "tok", 1}, &second);
  ASSERT_TRUE(second.WaitForLines(1, kWait));
  // The refusal comes from the log-in that is still pending. The checks below show that the region
  // was switched before that refusal.
  EXPECT_EQ(second.Lines()[0], "result login code=-10006 text=" +
                                   FrequencyManager::RefusalText("login"));
  const auto config = WorkstationConfig::Current();
  EXPECT_EQ(ZyLogger::getInstance()->currentHost(),
            config->telemetry_international);
  EXPECT_EQ(ZyLogger::getInstance()->currentTenant(),
            ZyLogger::kInternationalTenant);
  EXPECT_EQ(KoraSettingImpl::getShareInstance()->getKoraApiUrl(),
            config->api_international);
  EXPECT_EQ(KoraSettingImpl::getShareInstance()->getOutboundProxy(),
            OutboundProxyFor(config->sip_proxy_international));
  // The SIP agent holds its own copy of the proxy address, so the settings alone would not prove
  // the switch.
  EXPECT_EQ(ws->userAgentForTesting()->outboundProxy(),
            OutboundProxyFor(config->sip_proxy_international));
  // The stalled exchange times out; the first log-in still gets its one
  // result.
  ASSERT_TRUE(first.WaitForLines(1, kWait));
  // Compares the start of the line only, since the rest is text from the transport.
  EXPECT_EQ(first.Lines()[0].rfind("result login code=-10001", 0), 0u);
}

TEST_F(KoraWorkstationImplTest, MusicTable) {
  KoraWorkstationImpl* ws = Workstation();
  struct Case {
    int32_t loops;
    int32_t asked;
  };
  // The cloud is asked for one less than the caller's count: 3 becomes 2 and -5 becomes -6. 0 is a
  // case of its own and asks for 2147483636. INT32_MIN is passed unchanged, as one less would
  // overflow.
  const Case kCases[] = {
      {0, 2147483636}, {1, 0}, {3, 2}, {-5, -6}, {INT32_MIN, INT32_MIN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.loops);
    Room()->ClearLines();
    std::string path = "/tmp/ring.mp3";
    ws->startPlayMusic(path.c_str(), c.loops);
    path = "changed";  // The cloud got its own copy.
    EXPECT_EQ(Room()->Lines(),
              (std::vector<std::string>{
                  "room getAudioEffectManager",
                  "room startPlayMusic id=1 path=/tmp/ring.mp3 loopCount=" +
                      std::to_string(c.asked) +
                      " publish=0 isShortFile=1 startTimeMS=0 endTimeMS=0"}));
  }
  Room()->ClearLines();
  // A null path is logged as an empty one, but the room cloud is not touched, not even for its
  // effect manager.
  ws->startPlayMusic(nullptr, 1);
  EXPECT_TRUE(Room()->Lines().empty());
  // Start and stop share the fixed effect id 1, so stop needs nothing remembered from the start.
  ws->stopPlayMusic();
  EXPECT_EQ(Room()->Lines(),
            (std::vector<std::string>{"room getAudioEffectManager",
                                      "room stopPlayMusic id=1"}));
  const std::string log = WorkstationLog();
  EXPECT_NE(log.find("| ==> startPlayMusic 1 path= loopCount=1\n"),
            std::string::npos);
  EXPECT_NE(log.find(":startPlayMusic, path is null"), std::string::npos);
}

TEST_F(KoraWorkstationImplTest, LogDirectoryTable) {
  KoraWorkstationImpl* ws = Workstation();
  const std::string dir = LogDirectory();
  Room()->ClearLines();
  // Null stops before the room cloud is called and leaves the stored directory empty.
  ws->setLogDirectory(nullptr);
  EXPECT_TRUE(Room()->Lines().empty());
  EXPECT_EQ(KoraSettingImpl::getShareInstance()->getLogDirectory(), "");

  ws->setLogDirectory(dir.c_str());
  // The room cloud gets the subdirectory vexa, while the setting keeps the directory as it was
  // given.
  EXPECT_EQ(Room()->Lines(), std::vector<std::string>{
                                 "room setLogDirPath path=" + dir + "/vexa"});
  EXPECT_EQ(KoraSettingImpl::getShareInstance()->getLogDirectory(), dir);
  // The SIP log now writes to the directory's KoraSDK.log, the line after
  // the work included.
  EXPECT_NE(ReadFile(dir + "/KoraSDK.log")
                .find("| ==> setLogDirectory logPath=" + dir + "\n"),
            std::string::npos);
  EXPECT_NE(WorkstationLog().find(":setLogDirectory, path is null"),
            std::string::npos);
}

TEST_F(KoraWorkstationImplTest, ExperimentalTable) {
  KoraWorkstationImpl* ws = Workstation();
  KoraSettingImpl* settings = KoraSettingImpl::getShareInstance();
  UserAgentClient* agent = ws->userAgentForTesting();
  const auto config = WorkstationConfig::Current();

  struct VexaCase {
    const char* json;
    bool on;
  };
  // Exactly "true" and "1" switch it on; other texts, "TRUE" included, and null switch it off. On
  // and off rows alternate, so every row has to change the state left by the one before.
  for (const VexaCase& c :
       {VexaCase{"true", true}, VexaCase{"TRUE", false}, VexaCase{"1", true},
        VexaCase{"yes", false}, VexaCase{"true", true}, VexaCase{"0", false},
        VexaCase{"1", true}, VexaCase{nullptr, false}}) {
    SCOPED_TRACE(c.json ? c.json : "null");
    ws->callExperimentalAPI("setEnableVexa", c.json);
    EXPECT_EQ(settings->getEnableVexa(), c.on);
    // The mode must reach the agent's profile as well as the settings.
    EXPECT_EQ(agent->profileVexaMode(), c.on);
  }

  // Unknown commands pass the JSON text alone; a null command nothing.
  Room()->ClearLines();
  ws->callExperimentalAPI("muteRemote", R"({"api":"x"})");
  // A null JSON text goes on to the room cloud as an empty string, whereas a null command stops
  // here.
  ws->callExperimentalAPI("other", nullptr);
  ws->callExperimentalAPI(nullptr, "{}");
  EXPECT_EQ(Room()->Lines(),
            (std::vector<std::string>{
                R"(room callExperimentalAPI jsonStr={"api":"x"})",
                "room callExperimentalAPI jsonStr="}));

  // One command moves the debug flag, both addresses and the log level together, and the running
  // agent takes over the new proxy.
  ws->callExperimentalAPI("setDebugMode", "");
  EXPECT_TRUE(settings->getIsDebugModel());
  EXPECT_EQ(settings->getKoraApiUrl(), config->api_debug);
  EXPECT_EQ(settings->getOutboundProxy(),
            "sip:" + config->sip_proxy_debug + ":35090 tcp");
  EXPECT_EQ(agent->outboundProxy(), settings->getOutboundProxy());
  EXPECT_EQ(mLogLevel.load(), sipx::Log::kDebug);

  // Takes back all that setDebugMode changed.
  ws->callExperimentalAPI("setReleseMode", "");
  EXPECT_FALSE(settings->getIsDebugModel());
  EXPECT_EQ(settings->getKoraApiUrl(), config->api_production);
  EXPECT_EQ(agent->outboundProxy(),
            "sip:" + config->sip_proxy_production + ":35090 tcp");
  EXPECT_EQ(mLogLevel.load(), sipx::Log::kInfo);

  // Only https:// addresses carry the token and the session key.
  struct UrlCase {
    const char* url;
    bool taken;
  };
  std::string current = settings->getKoraApiUrl();
  for (const UrlCase& c :
       {UrlCase{"https://api.test", true}, UrlCase{"http://api.test", false},
        UrlCase{"HTTPS://api2.test:8443", true},
        UrlCase{"ftp://api.test", false}, UrlCase{"https://", false},
        UrlCase{"https:///path", false}, UrlCase{"", false},
        UrlCase{nullptr, false}}) {
    SCOPED_TRACE(c.url ? c.url : "null");
    ws->callExperimentalAPI("setKoraApiUrl", c.url);
    if (c.taken)
      current = c.url;
    EXPECT_EQ(settings->getKoraApiUrl(), current);
  }

  ws->callExperimentalAPI("setUserAgentStr", "host-app/3");
  EXPECT_EQ(settings->getUserAgentStr(),
            std::string(KoraSettingImpl::kDefaultUserAgent) + "/host-app/3");
  EXPECT_EQ(agent->profileUserAgent(), settings->getUserAgentStr());

  const std::string log = WorkstationLog();
  // setDebugMode sets the level through the facade, line first.
  const size_t debug = log.find("commandType=setDebugMode");
  ASSERT_NE(debug, std::string::npos);
  // The search starts at the setDebugMode line, so that an earlier line with the same text cannot
  // satisfy it.
  const size_t level = log.find("| ==> setLogLevel level=1\n", debug);
  ASSERT_NE(level, std::string::npos);
  EXPECT_LT(level, log.find("setKoraApiUrl,url=" + config->api_debug, debug));
  EXPECT_NE(log.find(":callExperimentalAPI, commandType is null"),
            std::string::npos);
  EXPECT_NE(log.find(":callExperimentalAPI setKoraApiUrl refused"),
            std::string::npos);
}

TEST_F(KoraWorkstationImplTest, ResultsThroughTheCallbacksOnly) {
  KoraWorkstationImpl* ws = Workstation();
  RecordingListener listener;
  ws->addCallback(&listener);
  struct Case {
    const char* op;
    std::function<void(RecordingResult*)> run;
    const char* want;
  };
  // Each operation here is answered before its call returns, which is why the lines are read
  // without a wait. Without a log-in or a call, logout and sendDTMF still succeed, while
  // checkLogin and answer report an error.
  const Case kCases[] = {
      {"check", [&](RecordingResult* r) { ws->checkLogin(r); },
       "result check code=-10005 text=you have not login,or have reset "
       "sip,or have already logged in somewhere else"},
      {"answer", [&](RecordingResult* r) { ws->answer(r); },
       "result answer code=20002 text=current no incoming calls to answer"},
      {"dtmf", [&](RecordingResult* r) { ws->sendDTMF('#', r); },
       "result dtmf ok"},
      {"call", [&](RecordingResult* r) { ws->call({"10@01@x"}, r); },
       "result call code=20003 text=call user uri wrong format"},
      {"logout", [&](RecordingResult* r) { ws->logout(r); },
       "result logout ok"},
  };
  // Twice each: the operations close their windows (or have none), so the
  // second call is carried out too.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.op);
      // A new recorder for each run, so the exact comparison also catches a second answer to the
      // same call.
      RecordingResult result(c.op);
      c.run(&result);
      EXPECT_EQ(result.Lines(), std::vector<std::string>{c.want});
    }
  }
  ws->terminate();
  ws->resetSip(true);
  // Failures of single operations go to their own callback, so the listener must have heard
  // nothing.
  EXPECT_TRUE(listener.Lines().empty());
}

TEST_F(KoraWorkstationImplTest, MicrophoneVolumesAndEngineLogging) {
  KoraWorkstationImpl* ws = Workstation();
  // Drops the lines from building the workstation, so that the list below can be exact.
  Room()->ClearLines();
  ws->mute();
  EXPECT_TRUE(Room()->muted());
  ws->unmute();
  ws->enableAudioVolumeEvaluation(200, false);
  // The room cloud and the SIP log use different scales: the error level reaches the cloud as 4
  // and the SIP log as kErr.
  ws->setLogLevel(kKoraLogLevelError);
  ws->setConsoleEnabled(false);
  EXPECT_EQ(
      Room()->Lines(),
      (std::vector<std::string>{
          "room muteLocalAudio mute=1", "room muteLocalAudio mute=0",
          "room enableAudioVolumeEvaluation interval=200 enable_vad=0",
          "room setLogLevel level=4", "room setConsoleEnabled enabled=0"}));
  EXPECT_EQ(mLogLevel.load(), sipx::Log::kErr);
  // Changes the log level alone; the microphone must stay unmuted.
  ws->setLogLevel(kKoraLogLevelInfo);
  EXPECT_FALSE(Room()->muted());
}

// Destroying the workstation while a log-in waits on the back end: the
// user agent finishes the log-in (its one result included) before the
// settings, the room cloud and the telemetry go, so nothing is brought back
// and no thread stays behind.
TEST_F(KoraWorkstationImplTest, DestroyWithLoginInFlight) {
  // Held back 2000 ms, so the destroy below meets a log-in that is still waiting.
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"k"})",
                             "application/json", 2000});
  // Destroying the workstation also ends the telemetry, so the thread count to compare with is
  // taken without it.
  ZyLogger::destroyInstance();
  // A sanitizer may start a helper thread with the process's second one.
  std::thread([] {}).join();
  const size_t threads_before = ThreadCount();
  KoraWorkstationImpl* ws = Workstation();
  RecordingResult login("login");
  ws->login({1400000001u, "agent7", "", "tok", 1}, &login);
  destroyKoraShareInstance();
  // Read without a wait: the destroy must not return before the log-in has had its result.
  EXPECT_EQ(login.Lines().size(), 1u);
  EXPECT_EQ(RecordingVexaCloud::Destroyed(), 1);
  EXPECT_EQ(ThreadCount(), threads_before);
}

// Calls from inside the workstation's own callbacks while another thread
// tears down: resetSip holds the SIP set-up lock while it joins the
// stack's thread, the thread of every SIP callback; destroying the
// workstation waits for the back end's worker and the SIP threads. An app
// hangs up from onAccepted or logs out from a failure: each operation,
// called from inside each kind of callback with such a teardown under way,
// lets the teardown finish and gets its one answer.
enum class Inside { kLoginResult, kCheckResult, kTestTokenResult, kRoomEvent };

// Adds a running SIP server to the workstation fixture, so that log-ins succeed. The parameter
// selects the kind of callback from which the operations are called.
class KoraWorkstationReentryTest
    : public WorkstationTest,
      public ::testing::WithParamInterface<Inside> {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be checked for here.
    if (IsSkipped())
      return;
    if (!testing::KamailioPeer::Installed())
      GTEST_SKIP() << "kamailio not installed";
    const int block = mav_testing::ReserveLoopbackBlock();
    // The port is fixed at 35090, so it is the reserved block that gives each run an address of
    // its own.
    host_ = "127.0." + std::to_string(block) + ".170";
    // Written before the first workstation is built, so that its proxy address already points at
    // this server. The short SIP timeout lets requests that nobody answers end soon.
    WriteConfig({{"sip_proxy", {{"production", host_}}},
                 {"timeout_ms",
                  {{"connect", 2000},
                   {"transfer", kTransferTimeoutMs},
                   {"sip_transaction", 600}}}});
    peer_.SetAnswer("/kora-agent",
                    FakeAnswer{200, R"({"errorCode":"0","Token":"TT"})"});
    testing::KamailioPeer::Options options;
    options.users = {{"1001", "secret-pw"}};
    options.address = host_;
    options.port = 35090;
    std::string error;
    if (!kamailio_.Start(options, &error))
      FAIL() << error;
  }

  std::string host_;
  testing::KamailioPeer kamailio_;
};

TEST_P(KoraWorkstationReentryTest, EveryOperationDuringATeardown) {
  using Answer = RecordingResult;
  struct Op {
    const char* name;
    // False for operations without a result callback; the test then expects at most one line and
    // does not wait.
    bool answered;
    std::function<void(KoraWorkstationImpl*, Answer*, const std::string&)> run;
  };
  const Op kOps[] = {
      {"login", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->login({1400000001u, "1001", "secret-pw", "", 0}, a);
       }},
      {"logout", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->logout(a);
       }},
      {"checkLogin", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->checkLogin(a);
       }},
      {"call", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string& host) {
         KoraStartCallParams params;
         // params keeps just the pointer, so the string has to live until call returns.
         const std::string to = "sip:1002@" + host;
         params.to = to.c_str();
         ws->call(params, a);
       }},
      {"refer", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string& host) {
         ws->userAgentForTesting()->refer(("sip:1002@" + host).c_str(),
                                          ("sip:1003@" + host).c_str(), a);
       }},
      {"sendMsg", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string& host) {
         ws->userAgentForTesting()->sendMsg(("sip:1002@" + host).c_str(),
                                            "hello");
       }},
      {"genTestTokenByUser", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->genTestTokenByUser("sid", "skey", "agent7", 1400000001u, a);
       }},
      {"answer", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->answer(a);
       }},
      {"sendDTMF", true,
       [](KoraWorkstationImpl* ws, Answer* a, const std::string&) {
         ws->sendDTMF('5', a);
       }},
      {"terminate", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string&) {
         ws->terminate();
       }},
      {"resetSip", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string&) {
         ws->resetSip(true);
       }},
      {"setEnableTimer and setEnableVexa", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string&) {
         ws->setEnableTimer(true);
         ws->callExperimentalAPI("setEnableVexa", "1");
       }},
      {"mute", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string&) {
         ws->mute();
       }},
      {"the settings, the room cloud's operations and the listener list", false,
       [](KoraWorkstationImpl* ws, Answer*, const std::string&) {
         ws->unmute();
         ws->setLogLevel(kKoraLogLevelInfo);
         ws->setConsoleEnabled(false);
         ws->enableAudioVolumeEvaluation(300, true);
         ws->startPlayMusic("/nonexistent.mp3", 1);
         ws->stopPlayMusic();
         ws->getDeviceManager();
         ws->getSDKVersion();
         ws->callExperimentalAPI("setUserAgentStr", "agent/1");
         // A local object, so it has to leave the list before this function ends.
         RecordingListener extra;
         ws->addCallback(&extra);
         ws->removeCallback(&extra);
       }},
      {"destroyKoraShareInstance", false,
       [](KoraWorkstationImpl*, Answer*, const std::string&) {
         destroyKoraShareInstance();
       }},
  };
  const Inside inside = GetParam();
  // Together with the parameter's value this picks the teardown, alternating from one operation to
  // the next. For login, index 0, kLoginResult (0) gives resetSip and kCheckResult (1) gives
  // destroy. Over the four parameters every operation meets both teardowns.
  int index = 0;
  for (const Op& op : kOps) {
    // The teardowns take turns.
    const bool destroy = (index++ + static_cast<int>(inside)) % 2 == 1;
    SCOPED_TRACE(std::string(op.name) +
                 (destroy ? " while destroyed" : " during resetSip"));
    // The same operation is called again and again here; with its window still open it would be
    // refused instead of carried out.
    CloseWindows();
    // Every round ends with a destroy, so each one builds its own workstation.
    KoraWorkstationImpl* ws = Workstation();
    RecordingListener listener;
    ws->addCallback(&listener);
    // Without a log-in checkLogin answers on the calling thread. The callback would then wait on
    // this very thread for a teardown that the thread has yet to start.
    if (inside == Inside::kCheckResult) {
      RecordingResult login("login");
      ws->login({1400000001u, "1001", "secret-pw", "", 0}, &login);
      ASSERT_TRUE(login.WaitForLines(1, kWait));
      ASSERT_EQ(login.Lines()[0].rfind("result login ok", 0), 0u);
      CloseWindows();
    }

    // Guards the two flags of the handshake. The callback sets entered and waits for tearing; this
    // thread waits for entered and then starts the teardown, which sets tearing.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, tearing = false;
    // On the heap so that it can be given up when the teardown hangs, since a stuck thread may
    // still write to it.
    auto answer = std::make_unique<Answer>(op.name);
    auto run_inside = [&] {
      {
        std::unique_lock<std::mutex> hold(mutex);
        if (entered)
          return;  // A later event of the same kind.
        entered = true;
        changed.notify_all();
        // The wait releases the mutex, which lets the other side set tearing. The time limit keeps
        // the callback from hanging if no teardown comes.
        changed.wait_for(hold, kWait, [&] { return tearing; });
      }
      // The teardown has started; let it reach its locks and joins.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Called without the mutex held, as the operation may block or cause further events that
      // come back into run_inside.
      op.run(ws, answer.get(), host_);
    };
    RecordingResult trigger("trigger",
                            [&](const std::string&) { run_inside(); });
    RecordingListener room_listener("", [&](const std::string& line) {
      // The operation may raise other events on this listener; just the connection event may start
      // it.
      if (line.rfind("onConnectionLost", 0) == 0)
        run_inside();
    });
    std::thread drain;
    switch (inside) {
      case Inside::kLoginResult:
        ws->login({1400000001u, "1001", "secret-pw", "", 0}, &trigger);
        break;
      case Inside::kCheckResult:
        ws->checkLogin(&trigger);
        break;
      case Inside::kTestTokenResult:
        ws->genTestTokenByUser("sid", "skey", "agent7", 1400000001u, &trigger);
        break;
      case Inside::kRoomEvent:
        ws->addCallback(&room_listener);
        Room()->RaiseConnectionLost();
        // Delivered on a thread of its own, as the callback blocks until the teardown starts and
        // this thread has to start it.
        drain = std::thread([] { zy_shim::DispatchMainQueueDrain(); });
        break;
    }
    {
      std::unique_lock<std::mutex> hold(mutex);
      // The teardown may start only once the callback is running, or the operation would not be
      // inside it.
      ASSERT_TRUE(changed.wait_for(hold, kWait, [&] { return entered; }));
    }
    // A join cannot time out, so the promise is what lets the wait below give up after 8 seconds.
    std::promise<void> done;
    std::thread teardown([&] {
      {
        std::lock_guard<std::mutex> hold(mutex);
        // Set before the teardown begins, not after: the callback must go on while the teardown is
        // waiting for it.
        tearing = true;
        changed.notify_all();
      }
      if (destroy)
        destroyKoraShareInstance();
      else
        ws->resetSip(false);
      done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(8)) !=
        std::future_status::ready) {
      // Stuck: the threads and the objects they use stay behind (the
      // fixture's destroy skipped), so that the failure is reported
      // instead of waited on.
      teardown.detach();
      if (drain.joinable())
        drain.detach();
      (void)answer.release();
      koraCloud = nullptr;
      FAIL() << "the teardown waits for the call from inside the callback";
    }
    teardown.join();
    if (op.answered && !(destroy && inside == Inside::kRoomEvent)) {
      // The wait is for the first line, and the size check then rules out a second answer.
      EXPECT_TRUE(answer->WaitForLines(1, kWait));
      EXPECT_EQ(answer->Lines().size(), 1u);
    } else {
      // From inside a room event the operation runs whole before the
      // destroy goes on; a REGISTER or INVITE it sent may be in flight
      // when the stack goes, and then nothing answers.
      EXPECT_LE(answer->Lines().size(), 1u);
    }
    // Ends the workstation after a resetSip round. After a destroy round it has nothing left to
    // do.
    destroyKoraShareInstance();
    if (drain.joinable())
      drain.join();
    // Runs what is still queued now, so that it cannot turn up in the next round.
    zy_shim::DispatchMainQueueDrain();
    // Nothing reports once the workstation is gone.
    const size_t answers = answer->Lines().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A late answer within the 20 ms would raise the count. The recorder still exists, so such an
    // answer is caught and does not write to freed memory.
    EXPECT_EQ(answer->Lines().size(), answers);
  }
}

INSTANTIATE_TEST_SUITE_P(Callbacks,
                         KoraWorkstationReentryTest,
                         ::testing::Values(Inside::kLoginResult,
                                           Inside::kCheckResult,
                                           Inside::kTestTokenResult,
                                           Inside::kRoomEvent),
                         [](const ::testing::TestParamInfo<Inside>& info)
                             -> std::string {
                           // GoogleTest appends the returned name to the test's name, where it has
                           // to be unique and made of letters, digits or underscores.
                           switch (info.param) {
                             case Inside::kLoginResult:
                               return "LoginResult";
                             case Inside::kCheckResult:
                               return "CheckResult";
                             case Inside::kTestTokenResult:
                               return "TestTokenResult";
                             case Inside::kRoomEvent:
                               return "RoomEvent";
                           }
                           return "";
                         });

}  // namespace
}  // namespace kora
