// Both faces on the real workstation, with the loopback back end: an agent
// log-in runs the back end's token check and SIP account request and stops
// where the REGISTER would go out (the user agent has no SIP stack yet);
// the log-out and the listener take their usual paths.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/kora_api.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/testing/kamailio_peer.h"
#include "platform/flutter/ffi/dart_type_converter.h"
#include "platform/flutter/ffi/kora_ffi.h"
#include "platform/kora_c_api.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "testing/fake_dart_vm.h"
#include "testing/peer_process.h"

namespace kora {
namespace {

using testing::FakeAnswer;

constexpr auto kWait = std::chrono::seconds(10);

// What the C functions were called with, from any thread.
class Seen {
 public:
  static Seen& Get() {
    static Seen* seen = new Seen;
    return *seen;
  }
  void Add(const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  // The lines once there are `count`, or what there is after kWait.
  std::vector<std::string> Take(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, kWait, [&] { return lines_.size() >= count; });
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

std::string Or(const char* text) {
  return text ? text : "null";
}

void OnLogin(int code,
             const char* message,
             const char* userId,
             const char* userAor,
             const char* otherInfo) {
  Seen::Get().Add("onLogin " + std::to_string(code) + " '" + Or(message) +
                  "' " + Or(userId) + " " + Or(userAor) + " " + Or(otherInfo));
}

void OnResult(int code, const char* message) {
  Seen::Get().Add("result " + std::to_string(code) + " '" + Or(message) + "'");
}

void OnError(int code, const char* message, void* extra) {
  Seen::Get().Add("onError " + std::to_string(code) + " " + Or(message));
}

// The registrar's address: port 35090 (the proxy texts carry it) on an
// address of this process's own block.
std::string RegistrarHost() {
  return "127.0." + std::to_string(mav_testing::ReserveLoopbackBlock()) +
         ".170";
}

class KoraCApiWorkstationTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    if (IsSkipped())
      return;
    if (!testing::KamailioPeer::Installed())
      GTEST_SKIP() << "kamailio not installed";
    host_ = RegistrarHost();
    WriteConfig({{"sip_proxy", {{"production", host_}}}});
    testing::KamailioPeer::Options options;
    options.users = {{"1001", "SIPPW-planted"}};
    options.address = host_;
    options.port = 35090;
    std::string error;
    ASSERT_TRUE(kamailio_.Start(options, &error)) << error;
    account_ = FakeAnswer{200, R"({"errorCode":"0","username":"1001",)"
                               R"("domain":")" + host_ +
                                   R"(","password":"SIPPW-planted"})"};
  }
  // The Call-ID of the last REGISTER kamailio saw.
  std::string LastCallId() const {
    const auto registers = kamailio_.Registers();
    return registers.empty() ? "" : registers.back().call_id;
  }
  testing::KamailioPeer kamailio_;
  std::string host_;
  FakeAnswer account_;

  void TearDown() override {
    Kora_DestroyKoraInstance();
    ffi_initDartApiDL(nullptr);
    WorkstationTest::TearDown();
  }

  void AnswerLogIn(const FakeAnswer& token, const FakeAnswer& account) {
    peer_.SetAnswer(KoraApi::kCheckTokenPath, token);
    peer_.SetAnswer(KoraApi::kSeatSipInfoPath, account);
  }
};

const FakeAnswer kTokenTaken{200,
                             R"({"errorCode":"0","session_key":"SK-planted"})"};

TEST_F(KoraCApiWorkstationTest, CLogInRegisterAndLogOut) {
  struct Case {
    const char* title;
    FakeAnswer token;
    FakeAnswer account;
    const char* want;
  };
  const Case kCases[] = {
      {"token refused",
       {200, R"({"errorCode":"401","msg":"expired"})"},
       account_,
       "onLogin -10002 '[401]expired' null null null"},
      {"account refused",
       kTokenTaken,
       {200, R"({"errorCode":"7","msg":"no seat"})"},
       "onLogin -10003 '[7]no seat' null null null"},
      // Last: the user agent keeps an account it got for the same token.
      {"accepted", kTokenTaken, account_, nullptr},
  };
  ASSERT_NE(nullptr, Kora_GetKoraInstance());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    CloseWindows();
    AnswerLogIn(c.token, c.account);
    Kora_Login("agent7", "TOK-planted", 1400000001u, 1, OnLogin);
    const auto seen = Seen::Get().Take(1);
    const std::string want =
        c.want ? c.want
               : "onLogin 200 '' 1001 1001@" + host_ + " " + LastCallId();
    EXPECT_EQ(std::vector<std::string>{want}, seen);
  }
  Kora_Logout(OnResult);
  EXPECT_EQ(std::vector<std::string>{"result 200 ''"}, Seen::Get().Take(1));
  // A user that is no SIP address fails at once, and the listener hears it.
  Kora_AddCallback(OnError, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
  CloseWindows();
  Kora_Login("bad user", "PW-planted", 1400000001u, 0, OnLogin);
  EXPECT_EQ((std::vector<std::string>{
                "onLogin 20003 'login user uri wrong format' null null null",
                "onError 20003 login user uri wrong format"}),
            Seen::Get().Take(2));
  Kora_RemoveCallback();
  Kora_GetDeviceManager();
  EXPECT_EQ(0, TDEVICE_SetAudioRoute(2));
  EXPECT_STREQ("2.12.0527", Kora_GetSDKVersion());
  const std::string log = WorkstationLog();
  EXPECT_EQ(std::string::npos, log.find("TOK-planted"));
  EXPECT_EQ(std::string::npos, log.find("SIPPW-planted"));
}

TEST_F(KoraCApiWorkstationTest, FfiLogInRegisterAndLogOut) {
  mav_testing::FakeDartVm vm;
  ASSERT_EQ(0, ffi_initDartApiDL(vm.InitData()));
  ASSERT_NE(nullptr, ffi_getKoraInstance());
  ffi_addCallback(1);
  AnswerLogIn(kTokenTaken, account_);
  ::testing::internal::CaptureStdout();
  ffi_login("agent7", "TOK-planted", 1400000001u, 104);
  ASSERT_TRUE(vm.WaitFor(104, 1, kWait));
  ffi_logout(105);
  ASSERT_TRUE(vm.WaitFor(105, 1, kWait));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The dialog sets mark their lives on standard output too.
  std::string ffi_lines;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FFI: ", 0) == 0)
      ffi_lines += line + "\n";
  }
  EXPECT_EQ(
      "FFI: onLogin err_code=200,err_msg=\n"
      "FFI: onLogout err_code=200,err_msg=\n",
      ffi_lines);
  EXPECT_EQ("[\"onLogin\",200,\"1001\"]", vm.Take(104)[0].value.ToJson());
  EXPECT_EQ("[\"onLogout\",200,\"\"]", vm.Take(105)[0].value.ToJson());
  EXPECT_TRUE(vm.Take(1).empty());
  ffi_removeCallback();
  ffi_destroyKoraInstance();
  EXPECT_EQ(0, DartTypeConverter::LiveObjectCountForTesting());
}

// The C face from inside its own function pointers while another thread
// tears down (Kora_ResetSip, or Kora_DestroyKoraInstance): each function,
// called from inside a log-in result (the SIP stack's thread), a test-token
// result (the back end's worker) or a room event (the main queue), lets the
// teardown finish and gets its one answer.
enum class CInside { kLoginResult, kTestTokenResult, kRoomEvent };

// What the C function pointers run: the test's step from inside, and the
// answers of the calls made there.
std::mutex g_inside_mutex;
std::function<void()> g_inside;  // Guarded by g_inside_mutex.

void RunInside() {
  std::function<void()> inside;
  {
    std::lock_guard<std::mutex> hold(g_inside_mutex);
    inside.swap(g_inside);  // Once: later events of the kind pass.
  }
  if (inside)
    inside();
}
void TriggerLogin(int, const char*, const char*, const char*, const char*) {
  RunInside();
}
void TriggerResult(int, const char*) {
  RunInside();
}
void TriggerConnectionLost(int) {
  RunInside();
}
void InnerLogin(int code, const char*, const char*, const char*, const char*) {
  Seen::Get().Add("inner " + std::to_string(code));
}
void InnerResult(int code, const char*) {
  Seen::Get().Add("inner " + std::to_string(code));
}

class KoraCApiReentryTest : public KoraCApiWorkstationTest,
                            public ::testing::WithParamInterface<CInside> {};

TEST_P(KoraCApiReentryTest, EveryFunctionDuringATeardown) {
  struct Op {
    const char* name;
    bool answered;
    std::function<void(const std::string& host)> run;
  };
  const Op kOps[] = {
      {"Kora_Login", true,
       [](const std::string&) {
         Kora_Login("1001", "SIPPW-planted", 1400000001u, 0, InnerLogin);
       }},
      {"Kora_Logout", true,
       [](const std::string&) { Kora_Logout(InnerResult); }},
      {"Kora_CheckLogin", true,
       [](const std::string&) { Kora_CheckLogin(InnerResult); }},
      {"Kora_Call", true,
       [](const std::string& host) {
         const std::string to = "sip:1002@" + host;
         KoraStartCallParams params;
         params.to = to.c_str();
         Kora_Call(&params, InnerResult);
       }},
      {"Kora_GenTestTokenByUser", true,
       [](const std::string&) {
         Kora_GenTestTokenByUser("sid", "skey", "agent7", 1400000001u,
                                 InnerResult);
       }},
      {"Kora_Answer", true,
       [](const std::string&) { Kora_Answer(InnerResult); }},
      {"Kora_SendDTMF", true,
       [](const std::string&) { Kora_SendDTMF('5', InnerResult); }},
      {"Kora_Terminate", false, [](const std::string&) { Kora_Terminate(); }},
      {"Kora_ResetSip", false, [](const std::string&) { Kora_ResetSip(true); }},
      {"Kora_Mute and Kora_CallExperimentalAPI", false,
       [](const std::string&) {
         Kora_Mute();
         Kora_CallExperimentalAPI("setEnableVexa", "1");
       }},
      {"Kora_DestroyKoraInstance", false,
       [](const std::string&) { Kora_DestroyKoraInstance(); }},
  };
  peer_.SetAnswer("/kora-agent",
                  FakeAnswer{200, R"({"errorCode":"0","Token":"TT"})"});
  const CInside inside = GetParam();
  int index = 0;
  for (const Op& op : kOps) {
    const bool destroy = (index++ + static_cast<int>(inside)) % 2 == 1;
    SCOPED_TRACE(std::string(op.name) +
                 (destroy ? " while destroyed" : " during Kora_ResetSip"));
    CloseWindows();
    ASSERT_NE(nullptr, Kora_GetKoraInstance());
    Seen::Get().Take(0);

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, tearing = false;
    {
      std::lock_guard<std::mutex> hold(g_inside_mutex);
      g_inside = [&] {
        {
          std::unique_lock<std::mutex> hold(mutex);
          entered = true;
          changed.notify_all();
          changed.wait_for(hold, kWait, [&] { return tearing; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        op.run(host_);
      };
    }
    std::thread drain;
    switch (inside) {
      case CInside::kLoginResult:
        Kora_Login("1001", "SIPPW-planted", 1400000001u, 0, TriggerLogin);
        break;
      case CInside::kTestTokenResult:
        Kora_GenTestTokenByUser("sid", "skey", "agent7", 1400000001u,
                                TriggerResult);
        break;
      case CInside::kRoomEvent:
        Kora_AddCallback(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, TriggerConnectionLost, nullptr,
                         nullptr);
        mavel::testing::RecordingVexaCloud::Current()->RaiseConnectionLost();
        drain = std::thread([] { zy_shim::DispatchMainQueueDrain(); });
        break;
    }
    {
      std::unique_lock<std::mutex> hold(mutex);
      ASSERT_TRUE(changed.wait_for(hold, kWait, [&] { return entered; }));
    }
    std::promise<void> done;
    std::thread teardown([&] {
      {
        std::lock_guard<std::mutex> hold(mutex);
        tearing = true;
        changed.notify_all();
      }
      if (destroy)
        Kora_DestroyKoraInstance();
      else
        Kora_ResetSip(false);
      done.set_value();
    });
    if (done.get_future().wait_for(std::chrono::seconds(8)) !=
        std::future_status::ready) {
      // Stuck: everything stays behind (the fixture's destroy skipped), so
      // that the failure is reported instead of waited on.
      teardown.detach();
      if (drain.joinable())
        drain.detach();
      koraCloud = nullptr;
      FAIL() << "the teardown waits for the call from inside the callback";
    }
    teardown.join();
    const size_t want = op.answered ? 1 : 0;
    if (destroy && inside == CInside::kRoomEvent) {
      // The call ran whole before the destroy went on, which joined every
      // thread that could answer; a request it sent may have been in
      // flight when the stack went.
      EXPECT_LE(Seen::Get().Take(0).size(), want);
    } else {
      EXPECT_EQ(Seen::Get().Take(want).size(), want);
    }
    std::vector<std::string> answers;
    Kora_DestroyKoraInstance();
    if (drain.joinable())
      drain.join();
    zy_shim::DispatchMainQueueDrain();
    // Nothing reports once the workstation is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answers = Seen::Get().Take(0);
    for (const std::string& line : answers)
      EXPECT_EQ(line.rfind("inner", 0), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Callbacks,
                         KoraCApiReentryTest,
                         ::testing::Values(CInside::kLoginResult,
                                           CInside::kTestTokenResult,
                                           CInside::kRoomEvent),
                         [](const ::testing::TestParamInfo<CInside>& info)
                             -> std::string {
                           switch (info.param) {
                             case CInside::kLoginResult:
                               return "LoginResult";
                             case CInside::kTestTokenResult:
                               return "TestTokenResult";
                             case CInside::kRoomEvent:
                               return "RoomEvent";
                           }
                           return "";
                         });

}  // namespace
}  // namespace kora
