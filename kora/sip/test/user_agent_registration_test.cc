// The user agent's log-in, registration, check-login and log-out against
// real peers: kamailio as the registrar (digest) and sipp for the answers
// kamailio will not give. Every peer listens at port 35090 (the proxy texts
// carry it) on its own 127.0.x.1yy address; no host holds another's text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kora/core/frequency_manager.h"
#include "kora/core/kora_api.h"
#include "kora/core/kora_setting_impl.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/basic_registration_listener.h"
#include "kora/sip/user_agent_client.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/recording_listener.h"
#include "testing/peer_process.h"

namespace kora {
namespace user_agent_registration_test {
namespace {

using testing::FakeAnswer;
using testing::KamailioPeer;
using testing::RecordingListener;

constexpr auto kWait = std::chrono::seconds(10);
constexpr int kRetryUnitMs = 20;

// One address block per test process, so that parallel runs do not meet.
std::string Host(int last) {
  const int block = mav_testing::ReserveLoopbackBlock();
  return "127.0." + std::to_string(block) + "." + std::to_string(last);
}

// A log-in or plain result with its values, waited for.
class Result : public IZyValueCallback<KoraLoginInfo>, public IZyCallback {
 public:
  void OnSuccess(const KoraLoginInfo& info) override {
    Add("ok", info.userId, info.userAor, info.otherInfo);
  }
  void OnSuccess() override { Add("ok", "", "", ""); }
  void OnError(KoraError code, const char* message) override {
    Add("code=" + std::to_string(code) + " text=" + (message ? message : ""),
        "", "", "");
  }
  struct Entry {
    std::string outcome, user, aor, call_id;
  };
  bool Wait(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, kWait, [&] { return entries_.size() >= count; });
  }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
  }
  std::string First() {
    auto e = Entries();
    return e.empty() ? "" : e[0].outcome;
  }

 private:
  void Add(const std::string& outcome,
           const char* user,
           const char* aor,
           const char* call_id) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back({outcome, user ? user : "", aor ? aor : "",
                        call_id ? call_id : ""});
    cv_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
};

// A sipp UAS answering REGISTERs as its scenario says.
class SippPeer {
 public:
  ~SippPeer() { mav_testing::StopPeer(&pid_); }
  // `answers`: one status line per REGISTER, e.g. "408 Request Timeout";
  // a 2xx echoes the contact with an expiry.
  bool Start(const std::string& dir,
             const std::string& host,
             const std::vector<std::string>& answers,
             bool udp = false) {
    const std::string path = dir + "/uas_" + std::to_string(count_++) + ".xml";
    std::ofstream xml(path);
    xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
           "<scenario name=\"reg\">\n";
    for (const auto& answer : answers) {
      // "STATUS REASON" alone, or with header lines after it (then the
      // contact is not echoed).
      const size_t eol = answer.find('\n');
      const std::string status = answer.substr(0, eol);
      const std::string extra =
          eol == std::string::npos ? "" : answer.substr(eol + 1) + "\n";
      const bool ok = answer[0] == '2' && extra.empty();
      xml << "<recv request=\"REGISTER\"/>\n<send><![CDATA[\n\n"
             "SIP/2.0 "
          << status
          << "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]T\n"
             "[last_Call-ID:]\n[last_CSeq:]\n"
          << (ok ? "[last_Contact:];expires=150\n" : "") << extra
          << "Content-Length: 0\n\n]]></send>\n";
    }
    xml << "<recv request=\"REGISTER\" timeout=\"10000\" ontimeout=\"end\"/>\n"
           "<label id=\"end\"/>\n</scenario>\n";
    xml.close();
    log_ = dir + "/sipp_" + std::to_string(count_) + ".log";
    pid_ = mav_testing::SpawnPeer(
        {"/usr/bin/sipp", "-sf", path, "-i", host, "-p", "35090", "-t",
         udp ? "u1" : "t1", "-m", "1", "-nostdin", "-trace_msg",
         "-message_file", log_},
        dir + "/sipp_out.log");
    if (pid_ < 0)
      return false;
    if (udp) {
      usleep(300 * 1000);
      return true;
    }
    return mav_testing::WaitForTcpPort(host.c_str(), 35090, 5000);
  }
  std::string Messages() const { return mav_testing::ReadFile(log_); }

 private:
  pid_t pid_ = -1;
  int count_ = 0;
  std::string log_;
};

class UserAgentRegistrationTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    if (IsSkipped())
      return;
    if (!KamailioPeer::Installed() || !mav_testing::ProgramExists("sipp"))
      GTEST_SKIP() << "kamailio or sipp not installed";
    primary_ = Host(150);
    backup_ = Host(151);
    custom_ = Host(152);
    WriteConfig({{"sip_proxy",
                  {{"production", primary_},
                   {"production_backup", backup_},
                   {"debug", Host(153)},
                   {"debug_backup", Host(154)},
                   {"international", custom_}}},
                 {"timeout_ms",
                  {{"connect", 2000},
                   {"transfer", kTransferTimeoutMs},
                   {"sip_transaction", 600},
                   {"sip_retry_unit", kRetryUnitMs}}}});
    agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
    agent_->setCallback(&listener_);
  }
  void TearDown() override {
    agent_.reset();
    WorkstationTest::TearDown();
  }

  bool StartKamailio(KamailioPeer* peer, const std::string& host) {
    KamailioPeer::Options options;
    options.users = {{"1001", "secret-pw"}, {"1002", "other-pw"}};
    options.address = host;
    options.port = 35090;
    std::string error;
    if (!peer->Start(options, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }
  // Points the settings and the stack at `host`.
  void UseProxy(const std::string& host) {
    const std::string proxy = OutboundProxyFor(host);
    KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());
    agent_->setOutboundProxy(proxy);
  }
  std::string Login(const std::string& user,
                    const std::string& secret,
                    int type,
                    Result* result) {
    agent_->login({1400000001u, user.c_str(), secret.c_str(), "", type},
                  result);
    EXPECT_TRUE(result->Wait(1));
    return result->First();
  }
  static std::string Header(const std::string& text, const std::string& name) {
    const std::string key = "\n" + name + ": ";
    const size_t b = text.find(key);
    if (b == std::string::npos)
      return "<none>";
    const size_t from = b + key.size();
    return text.substr(from, text.find_first_of("\r\n", from) - from);
  }
  // The request's extension headers "X-..." in order.
  static std::vector<std::string> KoraHeaders(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = text.find("\nX-", pos)) != std::string::npos) {
      ++pos;
      out.push_back(text.substr(pos, text.find_first_of("\r\n", pos) - pos));
    }
    return out;
  }
  SipRegState RegState() {
    auto l = agent_->regListenerForTesting();
    return l ? l->getSipRegState() : Reg_Undefined;
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  }

  std::string primary_, backup_, custom_;
  RecordingListener listener_;
  std::unique_ptr<UserAgentClient> agent_;
};

// 401 then 200: the record names the user, the address and the Call-ID
// kamailio saw; the headers follow the log-in type; a second log-in only
// refreshes; check-login and log-out follow the registration.
TEST_F(UserAgentRegistrationTest, SipLoginRefreshCheckAndLogout) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  Result check_before;
  agent_->checkLogin(&check_before);
  ASSERT_TRUE(check_before.Wait(1));
  EXPECT_EQ(check_before.First(),
            std::string("code=-10005 text=") +
                UserAgentClient::kNotLoggedInText);

  Result login;
  EXPECT_EQ(Login("1001", "secret-pw", 2, &login), "ok");
  const auto entry = login.Entries()[0];
  EXPECT_EQ(entry.user, "1001");
  EXPECT_EQ(entry.aor, "1001@" + primary_);
  auto regs = kamailio.Registers();
  ASSERT_EQ(regs.size(), 2u);  // Challenged, then answered.
  EXPECT_EQ(entry.call_id, regs[1].call_id);
  EXPECT_EQ(regs[0].call_id, regs[1].call_id);
  EXPECT_EQ(KoraHeaders(regs[1].text),
            (std::vector<std::string>{"X-Vexa: 1", "X-Kora-DRELIX: 1",
                                      "X-Kora-REG-ACTION: Login"}));
  EXPECT_EQ(Header(regs[1].text, "Expires"), "150");
  EXPECT_NE(WorkstationLog().find(":doSipLogin, new callId before send,callID=" +
                                  entry.call_id),
            std::string::npos);
  // The handler sets its state just after the log-in's callback.
  EXPECT_TRUE(WaitFor([&] { return RegState() == Reg_Success; }));

  // A second log-in of another type refreshes: same Call-ID, the headers
  // of the first.
  Result again;
  EXPECT_EQ(Login("1001", "secret-pw", 0, &again), "ok");
  regs = kamailio.Registers();
  ASSERT_GE(regs.size(), 3u);
  EXPECT_EQ(regs.back().call_id, entry.call_id);
  EXPECT_EQ(KoraHeaders(regs.back().text), KoraHeaders(regs[1].text));

  Result check;
  agent_->checkLogin(&check);
  ASSERT_TRUE(check.Wait(1));
  EXPECT_EQ(check.First(), "ok");

  const size_t before_logout = kamailio.Registers().size();
  Result logout;
  agent_->logout(&logout);
  ASSERT_TRUE(logout.Wait(1));
  EXPECT_EQ(logout.First(), "ok");
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& r : kamailio.Registers()) {
      if (r.contact == "*")
        return true;
    }
    return false;
  }));
  bool expires_zero = false;
  const auto all = kamailio.Registers();
  for (size_t i = before_logout; i < all.size(); ++i) {
    const auto& r = all[i];
    if (Header(r.text, "X-Kora-REG-ACTION") == "Logout") {
      expires_zero = Header(r.text, "Expires") == "0";
      EXPECT_EQ(KoraHeaders(r.text),
                (std::vector<std::string>{"X-Vexa: 1",
                                          "X-Kora-REG-ACTION: Logout"}));
    }
  }
  EXPECT_TRUE(expires_zero);
  // The handler moves its state just after it reports.
  ASSERT_TRUE(WaitFor([&] {
    return agent_->regListenerForTesting()->getSipUnRegState() ==
           UnReg_Success;
  }));
  Result check_after;
  agent_->checkLogin(&check_after);
  ASSERT_TRUE(check_after.Wait(1));
  EXPECT_EQ(check_after.First(), "code=-10005 text=you have logged out");
  // No secret in any line.
  EXPECT_EQ(WorkstationLog().find("secret-pw"), std::string::npos);
}

// A log-in with another user while the first is registered only refreshes
// the first binding; the log-out's un-REGISTERs (Expires 0) then name that
// binding, not the address the refresh never registered.
TEST_F(UserAgentRegistrationTest, LogoutRemovesTheBindingARefreshKept) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  Result first, second;
  ASSERT_EQ(Login("1001", "secret-pw", 0, &first), "ok");
  ASSERT_TRUE(WaitFor([&] { return RegState() == Reg_Success; }));
  ASSERT_EQ(Login("1002", "other-pw", 0, &second), "ok");
  const size_t before_logout = kamailio.Registers().size();
  EXPECT_EQ(Header(kamailio.Registers().back().text, "To"),
            "<sip:1001@" + primary_ + ">");

  Result logout;
  agent_->logout(&logout);
  ASSERT_TRUE(logout.Wait(1));
  auto removals = [&] {
    std::vector<std::string> to;
    const auto all = kamailio.Registers();
    for (size_t i = before_logout; i < all.size(); ++i) {
      const std::string& text = all[i].text;
      if (Header(text, "Expires") == "0" ||
          text.find(";expires=0") != std::string::npos)
        to.push_back(Header(text, "X-Kora-REG-ACTION") + " " +
                     Header(text, "To"));
    }
    return to;
  };
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& r : removals()) {
      if (r.rfind("Logout ", 0) == 0)
        return true;
    }
    return false;
  })) << ::testing::PrintToString(removals());
  for (const auto& r : removals())
    EXPECT_NE(r.find(" <sip:1001@" + primary_ + ">"), std::string::npos) << r;
}

// resetSip(true) registers again on the rebuilt stack with its own action.
TEST_F(UserAgentRegistrationTest, ResetSipLogsInAgain) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  Result login;
  EXPECT_EQ(Login("1001", "secret-pw", 0, &login), "ok");
  EXPECT_EQ(KoraHeaders(kamailio.Registers().back().text),
            (std::vector<std::string>{"X-Vexa: 1",
                                      "X-Kora-REG-ACTION: Login"}));
  agent_->resetSip(true);
  ASSERT_TRUE(WaitFor([&] { return RegState() == Reg_Success; }));
  const auto regs = kamailio.Registers();
  EXPECT_EQ(Header(regs.back().text, "X-Kora-REG-ACTION"), "resetSipLogin");
  EXPECT_NE(regs.back().call_id, login.Entries()[0].call_id);
}

// A reset asked for from inside a result callback, on the stack's own
// thread, runs once the callback has returned: the stack is rebuilt and the
// stored address registers again.
TEST_F(UserAgentRegistrationTest, ResetSipFromInsideACheckResult) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  Result login;
  ASSERT_EQ(Login("1001", "secret-pw", 0, &login), "ok");
  testing::RecordingResult check(
      "check", [&](const std::string&) { agent_->resetSip(true); });
  agent_->checkLogin(&check);
  ASSERT_TRUE(check.WaitForLines(1, kWait));
  EXPECT_EQ(check.Lines()[0], "result check ok");
  ASSERT_TRUE(WaitFor([&] {
    const auto regs = kamailio.Registers();
    return !regs.empty() &&
           Header(regs.back().text, "X-Kora-REG-ACTION") == "resetSipLogin" &&
           RegState() == Reg_Success;
  }));
  EXPECT_NE(kamailio.Registers().back().call_id, login.Entries()[0].call_id);
}

// A log-in asked for from inside a log-in's result while another thread
// tears the stack down (resetSip holds the set-up lock while it joins the
// stack's thread, the thread of the callback): the teardown finishes, and
// the log-in runs after it, on the rebuilt stack.
TEST_F(UserAgentRegistrationTest, LoginFromInsideAResultDuringATeardown) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, tearing = false;
  Result again;
  testing::RecordingResult first("login", [&](const std::string&) {
    {
      std::unique_lock<std::mutex> hold(mutex);
      entered = true;
      changed.notify_all();
      changed.wait_for(hold, kWait, [&] { return tearing; });
    }
    // The teardown logs its start just before it takes the lock.
    for (int i = 0; i < 100 && WorkstationLog().find("::resetSip ,initSip") ==
                                   std::string::npos;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    agent_->login({1400000001u, "1001", "secret-pw", "", 0}, &again);
  });
  agent_->login({1400000001u, "1001", "secret-pw", "", 0}, &first);
  {
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_for(hold, kWait, [&] { return entered; }));
  }
  std::promise<void> done;
  std::thread teardown([&] {
    agent_->resetSip(false);
    done.set_value();
  });
  {
    std::lock_guard<std::mutex> hold(mutex);
    tearing = true;
    changed.notify_all();
  }
  if (done.get_future().wait_for(std::chrono::seconds(8)) !=
      std::future_status::ready) {
    // Stuck: the threads and the agent stay behind, so that the failure is
    // reported instead of waited on.
    teardown.detach();
    (void)agent_.release();
    FAIL() << "the teardown waits for the log-in of the callback";
  }
  teardown.join();
  ASSERT_TRUE(again.Wait(1));
  EXPECT_EQ(again.First(), "ok");
  EXPECT_EQ(first.Lines()[0].rfind("result login ok", 0), 0u);
  EXPECT_EQ(Header(kamailio.Registers().back().text, "X-Kora-REG-ACTION"),
            "Login");
}

// An agent log-in registers the fetched account with the agent's id; a
// second one with the same token reuses it without a request.
TEST_F(UserAgentRegistrationTest, AgentLoginAndReuse) {
  KamailioPeer kamailio;
  ASSERT_TRUE(StartKamailio(&kamailio, primary_));
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"SK"})"});
  peer_.SetAnswer(KoraApi::kSeatSipInfoPath,
                  FakeAnswer{200, R"({"errorCode":"0","username":"1001",)"
                                  R"("domain":")" +
                                      primary_ + R"(","password":"secret-pw"})"});
  Result login;
  agent_->login({1400000001u, "agent7", "", "TOK", 1}, &login);
  ASSERT_TRUE(login.Wait(1));
  EXPECT_EQ(login.First(), "ok");
  EXPECT_EQ(KoraHeaders(kamailio.Registers().back().text),
            (std::vector<std::string>{"X-Vexa: 1", "X-Kora-SEATUSERID: agent7",
                                      "X-Kora-REG-ACTION: Login"}));
  auto backend_requests = [&] {
    size_t n = 0;
    for (const auto& r : peer_.Requests())
      n += r.path.rfind("/v1/", 0) != 0;
    return n;
  };
  const size_t requests = backend_requests();
  // Logged out elsewhere: the registration is gone, so it is made anew.
  Result logout;
  agent_->logout(&logout);
  ASSERT_TRUE(logout.Wait(1));
  agent_->login({1400000001u, "agent7", "", "TOK", 1}, &login);
  ASSERT_TRUE(login.Wait(2));
  EXPECT_EQ(login.Entries()[1].outcome, "ok");
  // Log-out forgot the account: fetched again.
  EXPECT_EQ(backend_requests(), requests + 2);
  Result reuse;
  agent_->resetSip(false);
  agent_->login({1400000001u, "agent7", "", "TOK", 1}, &reuse);
  ASSERT_TRUE(reuse.Wait(1));
  EXPECT_EQ(reuse.First(), "ok");
  EXPECT_EQ(backend_requests(), requests + 2);
  EXPECT_NE(WorkstationLog().find("this Agent user had login,not do http "
                                  "request"),
            std::string::npos);
}

// An account answer without a user name or a domain, and an address that
// does not parse, each give the caller one result and close the window.
TEST_F(UserAgentRegistrationTest, AccountAndAddressFailures) {
  struct Case {
    std::string account;
    std::string want;
  } cases[] = {
      {R"({"errorCode":"0","username":"","domain":"d","password":"p"})",
       "code=-10003 text=cann't get sip info"},
      {R"({"errorCode":"0","username":"1001","domain":"","password":"p"})",
       "code=-10003 text=sipUserId and sipDomain is null, not do sip "
       "registration"},
      {R"({"errorCode":"0","username":"a b","domain":"d","password":"p"})",
       "code=20003 text=login user uri wrong format"},
      {R"({"errorCode":"0","username":"10:01","domain":"d","password":"p"})",
       std::string("code=20003 text=") + UserAgentClient::kColonInUserText},
  };
  peer_.SetAnswer(KoraApi::kCheckTokenPath,
                  FakeAnswer{200, R"({"errorCode":"0","session_key":"SK"})"});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    peer_.SetAnswer(KoraApi::kSeatSipInfoPath, FakeAnswer{200, c.account});
    Result login;
    EXPECT_FALSE(FrequencyManager::getInstance()->isOverLimit(
        "login", true, static_cast<IZyValueCallback<KoraLoginInfo>*>(&login)));
    const std::string token = "TOK" + std::to_string(n++);
    agent_->login({1400000001u, "agent7", "", token.c_str(), 1}, &login);
    ASSERT_TRUE(login.Wait(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(login.Entries().size(), 1u);
    EXPECT_EQ(login.First(), c.want);
    EXPECT_FALSE(FrequencyManager::getInstance()->isOverLimit(
        "login", false, static_cast<IZyCallback*>(nullptr)));
  }
  Result bad;
  EXPECT_EQ(Login("10@01@x", "p", 0, &bad),
            "code=20003 text=login user uri wrong format");
}

// The stack's 503 through the primary: one retry, then the backup with
// "LoginByNewDomain"; a backup that fails too is reported with its line.
TEST_F(UserAgentRegistrationTest, PrimaryUnreachableMovesToBackup) {
  KamailioPeer backup;
  ASSERT_TRUE(StartKamailio(&backup, backup_));
  Result login;
  EXPECT_EQ(Login("1001", "secret-pw", 0, &login), "ok");
  EXPECT_EQ(login.Entries()[0].aor, "1001@" + primary_);
  ASSERT_FALSE(backup.Registers().empty());
  EXPECT_EQ(Header(backup.Registers().back().text, "X-Kora-REG-ACTION"),
            "LoginByNewDomain");
  const std::string log = WorkstationLog();
  EXPECT_NE(log.find(", after 2 seconds try again"), std::string::npos);
  EXPECT_NE(log.find("Start To Do Sip Login By New Domain sip:" + backup_),
            std::string::npos);
  EXPECT_EQ(KoraSettingImpl::getShareInstance()->getOutboundProxy(),
            OutboundProxyFor(backup_));

  // Both closed: the backup's failure reaches the caller.
  backup.Stop();
  agent_->logout(nullptr);
  UseProxy(primary_);
  agent_->resetSip(false);
  Result failed;
  EXPECT_EQ(Login("1001", "secret-pw", 0, &failed).substr(0, 8), "code=503");
  EXPECT_EQ(failed.Entries().size(), 1u);
  EXPECT_NE(WorkstationLog().find("now is bak domain login,error_code =503"),
            std::string::npos);
}

// Answers of sipp: a peer's 503 through a custom proxy is reported at
// once; 408 twice fails; 408 then 200 succeeds; counters end at 0.
TEST_F(UserAgentRegistrationTest, PeerAnswersToTheLogin) {
  struct Case {
    std::vector<std::string> answers;
    std::string want;
    SipRegState state;
    bool retried;
  } cases[] = {
      {{"503 Service Unavailable"}, "code=503 text=Service Unavailable",
       Reg_Faild, false},
      {{"408 Request Timeout", "408 Request Timeout"},
       "code=408 text=Request Timeout", Reg_Faild, true},
      {{"408 Request Timeout", "200 OK"}, "ok", Reg_Success, true},
  };
  UseProxy(custom_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    agent_->resetSip(false);
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start(peer_.dir(), custom_, c.answers));
    const size_t log_size = WorkstationLog().size();
    Result login;
    EXPECT_EQ(Login("1001", "pw", 0, &login), c.want);
    EXPECT_EQ(login.Entries().size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return RegState() == c.state; }));
    const std::string log = WorkstationLog().substr(log_size);
    EXPECT_EQ(log.find("after 2 seconds try again") != std::string::npos,
              c.retried);
    auto l = agent_->regListenerForTesting();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->transientRetriesForTesting(), 0);
    if (c.state == Reg_Success) {
      EXPECT_EQ(l->retryDelayForTesting(), 0);
    }
  }
}

// Refreshes answered by sipp after a 200: 403 fails the state and tells
// the listener; 603 is told as 606 with the state kept; a 408 is retried
// after 15 to 29 units.
TEST_F(UserAgentRegistrationTest, RefreshAnswers) {
  struct Case {
    std::vector<std::string> answers;
    std::string check;
    std::string event;
    SipRegState state;
  } cases[] = {
      {{"200 OK", "403 Forbidden"},
       "code=403 text=You have already logged in somewhere else.",
       "onError code=403 message=You have already logged in somewhere else.",
       Reg_Faild},
      {{"200 OK", "603 Decline"},
       "code=606 text=You may be frequently calling login and server "
       "Rejected.",
       "onError code=606 message=You may be frequently calling login and "
       "server Rejected.",
       Reg_Success},
      {{"200 OK", "408 Request Timeout", "200 OK"}, "ok", "", Reg_Success},
  };
  UseProxy(custom_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    agent_->resetSip(false);
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start(peer_.dir(), custom_, c.answers));
    const size_t events = listener_.Lines().size();
    const size_t log_size = WorkstationLog().size();
    Result login;
    ASSERT_EQ(Login("1001", "pw", 0, &login), "ok");
    Result check;
    agent_->checkLogin(&check);
    ASSERT_TRUE(check.Wait(1));
    EXPECT_EQ(check.First(), c.check);
    EXPECT_TRUE(WaitFor([&] { return RegState() == c.state; }));
    const auto lines = listener_.Lines();
    if (c.event.empty()) {
      EXPECT_EQ(lines.size(), events);
      const std::string log = WorkstationLog().substr(log_size);
      const std::string key = ": - onRequestRetry try ";
      const size_t at = log.find(key);
      ASSERT_NE(at, std::string::npos);
      const int seconds = atoi(log.c_str() + at + key.size());
      EXPECT_GE(seconds, 15);
      EXPECT_LE(seconds, 29);
    } else {
      ASSERT_EQ(lines.size(), events + 1);
      EXPECT_EQ(lines.back(), c.event);
    }
  }
}

// A check is always answered when the registration it asks about ends
// under it: after a failed log-in, whose usage is still removing its binding
// (the registrar holds the un-REGISTER with a 100), and while its refresh
// waits (held the same way) and a log-out ends the registration.
TEST_F(UserAgentRegistrationTest, CheckAnsweredWhenTheRegistrationEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string login;
    bool logout;
    std::string check;
  } cases[] = {
      {"after a failed log-in",
       {"503 Service Unavailable", "100 Trying"},
       "code=503 text=Service Unavailable",
       false,
       std::string("code=-10005 text=") + UserAgentClient::kNotLoggedInText},
      {"log-out during the refresh",
       {"200 OK", "100 Trying"},
       "ok",
       true,
       "code=-10005 text=you have logged out"},
  };
  UseProxy(custom_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent_->resetSip(false);
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start(peer_.dir(), custom_, c.answers));
    Result login;
    ASSERT_EQ(Login("1001", "pw", 0, &login), c.login);
    if (!c.logout) {
      // The failed usage's un-REGISTER is on its way and held.
      ASSERT_TRUE(WaitFor([&] {
        return sipp.Messages().find("100 Trying") != std::string::npos;
      }));
    }
    Result check, logout;
    agent_->checkLogin(&check);
    if (c.logout) {
      // The refresh is held before the log-out ends the registration.
      ASSERT_TRUE(WaitFor([&] {
        return sipp.Messages().find("100 Trying") != std::string::npos;
      }));
      agent_->logout(&logout);
    }
    ASSERT_TRUE(check.Wait(1));
    EXPECT_EQ(check.First(), c.check);
    // The log-out reports (its un-REGISTER goes unanswered) before its
    // callback goes away.
    if (c.logout) {
      EXPECT_TRUE(logout.Wait(1));
    }
  }
}

// Answers that are outside data gone wrong: a failure through the
// handler's paths, never a success, a crash or a loop.
TEST_F(UserAgentRegistrationTest, BadAnswers) {
  struct Case {
    std::string answer;
    std::string want_prefix;
  } cases[] = {
      {"401 Unauthorized\nWWW-Authenticate: Digest realm=\"r\"",
       "code=401"},
      {"401 Unauthorized\nWWW-Authenticate: Digest realm=\"r\", "
       "nonce=\"n\", algorithm=SHA-999",
       "code=401"},
      {"200 OK\nContact: <sip:a@b@c>;expires=150", "code="},
      {"200 OK\n[last_Contact:];expires=99999999999999999999", "code="},
  };
  UseProxy(custom_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    agent_->resetSip(false);
    SippPeer sipp;
    ASSERT_TRUE(sipp.Start(peer_.dir(), custom_, {c.answer}));
    Result login;
    const std::string got = Login("1001", "pw", 0, &login);
    EXPECT_EQ(got.substr(0, c.want_prefix.size()), c.want_prefix) << got;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(login.Entries().size(), 1u);
  }
  // A proxy that never answers: the stack's 408, retried once.
  const std::string silent = Host(155);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(35090);
  inet_pton(AF_INET, silent.c_str(), &addr.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const std::string proxy = "sip:" + silent + ":35090 udp";
  KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());
  agent_->setOutboundProxy(proxy);
  const size_t log_size = WorkstationLog().size();
  Result login;
  EXPECT_EQ(Login("1001", "pw", 0, &login).substr(0, 8), "code=408");
  EXPECT_NE(WorkstationLog().find("after 2 seconds try again", log_size),
            std::string::npos);
  close(fd);
}

}  // namespace
}  // namespace user_agent_registration_test
}  // namespace kora
