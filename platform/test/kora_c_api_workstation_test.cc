// Both faces on the real workstation, with the loopback back end: an agent
// log-in runs the back end's token check and SIP account request and stops
// where the REGISTER would go out (the user agent has no SIP stack yet);
// the log-out and the listener take their usual paths.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kora/core/kora_api.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/testing/kamailio_peer.h"
#include "platform/flutter/ffi/dart_type_converter.h"
#include "platform/flutter/ffi/kora_ffi.h"
#include "platform/kora_c_api.h"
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

}  // namespace
}  // namespace kora
