/*
 * Drives the ffi_ functions against a fake workstation and a fake Dart VM. A test calls an
 * operation or installs the listener, makes the fake workstation report, and then compares the
 * messages taken from a port, the lines on standard output and the calls the workstation recorded.
 * The fixture binds the VM and makes the instance before each test, and after it checks that no
 * message object is left alive.
 */
#include "platform/flutter/ffi/kora_ffi.h"

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/flutter/ffi/dart_type_converter.h"
#include "platform/kora_c_api.h"
#include "platform/test/fake_kora_workstation.h"
#include "testing/fake_dart_vm.h"

namespace kora {
namespace {

using mav_testing::FakeDartMessage;
using mav_testing::FakeDartVm;

constexpr int64_t kListenerPort = 1;

// Turns messages into text so that name, code, text and their order are compared in one step.
std::vector<std::string> Json(const std::vector<FakeDartMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(m.value.ToJson());
  return out;
}

class KoraFfiTest : public ::testing::Test {
 protected:
  // The fake workstation is reset first, so a test starts without the calls of an earlier one. The
  // ASSERTs stop a test whose VM or instance is not there.
  void SetUp() override {
    FakeKora_Reset();
    vm_ = std::make_unique<FakeDartVm>();
    ASSERT_EQ(0, ffi_initDartApiDL(vm_->InitData()));
    ASSERT_NE(nullptr, ffi_getKoraInstance());
  }

  // The live count is read after the destroy, when the workstation has nothing more to report. The
  // VM object is released only after the last ffi_initDartApiDL call.
  void TearDown() override {
    ffi_removeCallback();
    ffi_destroyKoraInstance();
    // Every message made was released, posted or not.
    EXPECT_EQ(0, DartTypeConverter::LiveObjectCountForTesting());
    ffi_initDartApiDL(nullptr);
    vm_.reset();
    FakeKora_Reset();
  }

  // Runs `body`, returning what it printed on standard output.
  static std::string Stdout(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    // Only output written while `body` runs is returned, so set-up that prints must stay outside
    // it.
    body();
    return ::testing::internal::GetCapturedStdout();
  }

  // A pointer, so that a test can replace the VM with one of another API version.
  std::unique_ptr<FakeDartVm> vm_;
};

// Only the major version decides: 2.99 is taken, while 1.3 and 3.0 are refused.
TEST_F(KoraFfiTest, InitTakesMajorVersionTwoOnly) {
  struct Case {
    int major;
    int minor;
    intptr_t want;
  };
  const Case kCases[] = {{2, 0, 0}, {2, 99, 0}, {1, 3, -1}, {3, 0, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.major);
    // Releases the old VM before the next is made; assigning directly would construct the new one
    // while the old one still exists.
    vm_.reset();
    vm_ = std::make_unique<FakeDartVm>(c.major, c.minor);
    EXPECT_EQ(c.want, ffi_initDartApiDL(vm_->InitData()));
  }
  // This failure also leaves no API bound, which the post below depends on.
  EXPECT_EQ(-1, ffi_initDartApiDL(nullptr));

  // Nothing bound: a post is released and said to be dropped.
  const std::string out = Stdout([] { ffi_nativeAsyncExecute(7, "x"); });
  EXPECT_EQ("Dart API DL not initialized, message dropped: ++TEST kArray++\n",
            out);
  EXPECT_EQ(0u, vm_->KeptCount());
}

// Runs each operation twice over: `call` registers port 104 and reaches the workstation, then
// `complete` reports the result. The refused log-in passes null for the user texts, which shows
// that they are not touched unless the code is 200.
TEST_F(KoraFfiTest, ResultsGoToTheirPortsWithTheirLines) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::function<void()> complete;
    const char* want_message;
    const char* want_stdout;
  };
  const Case kCases[] = {
      {"login ok", [] { ffi_login("1001", "TOKEN-secret", 7, 104); },
       [] { FakeKora_CompleteLogin(200, "", "1001", "1001@d", "cid"); },
       "[\"onLogin\",200,\"1001\"]", "FFI: onLogin err_code=200,err_msg=\n"},
      {"login refused", [] { ffi_login("a b", "TOKEN-secret", 7, 104); },
       [] {
         FakeKora_CompleteLogin(20003, "login user uri wrong format", nullptr,
                                nullptr, nullptr);
       },
       "[\"onLogin\",20003,\"login user uri wrong format\"]",
       "FFI: onLogin err_code=20003,err_msg=login user uri wrong format\n"},
      {"logout", [] { ffi_logout(104); },
       [] { FakeKora_Complete("logout", 200, ""); }, "[\"onLogout\",200,\"\"]",
       "FFI: onLogout err_code=200,err_msg=\n"},
      {"call", [] { ffi_Call("1002", "u2u", 2, 104); },
       [] { FakeKora_Complete("call", 503, "SIP stack not built"); },
       "[\"onStartCall\",503,\"SIP stack not built\"]", ""},
      {"answer", [] { ffi_answer(104); },
       [] {
         FakeKora_Complete("answer", 20002,
                           "current no incoming calls to answer");
       },
       "[\"onAnswer\",20002,\"current no incoming calls to answer\"]", ""},
      {"dtmf", [] { ffi_sendDTMF(0x135, 104); },
       [] { FakeKora_Complete("sendDTMF", 200, ""); },
       "[\"onSendDTMF\",200,\"\"]", ""},
      {"token", [] { ffi_genTestTokenByUser("SID", "SKEY", "1001", 7, 104); },
       [] { FakeKora_Complete("genTestTokenByUser", 0, "TOKEN-minted"); },
       "[\"onGenTestTokenByUser\",0,\"TOKEN-minted\"]",
       "FFI: onGenTestTokenByUser err_code=0,err_msg=***\n"},
      {"no token",
       [] { ffi_genTestTokenByUser("SID", "SKEY", "1001", 7, 104); },
       [] {
         FakeKora_Complete("genTestTokenByUser", 20003, "can not get token");
       },
       "[\"onGenTestTokenByUser\",20003,\"can not get token\"]",
       "FFI: onGenTestTokenByUser err_code=20003,err_msg=can not get token\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.call();
    // Captures the completion alone; anything printed by the call itself is not compared.
    const std::string out = Stdout(c.complete);
    EXPECT_EQ(c.want_stdout, out);
    // Every token in the table begins with TOKEN, so finding that word in the output means one was
    // printed. For the minted token this fails if OnGenTestTokenResult stops writing ***.
    EXPECT_EQ(std::string::npos, out.find("TOKEN"));
    // Comparing with a list of one also catches a result posted twice. The port is shared by all
    // cases, so each must leave it empty for the next.
    EXPECT_EQ(std::vector<std::string>{c.want_message}, Json(vm_->Take(104)));
  }
  // The record shows what was passed down: the token serves as password and token alike, the call
  // fields that ffi_Call leaves unset are null, and digit 0x135 arrives as 5.
  EXPECT_EQ(
      "login app=7 user=1001 password=TOKEN-secret token=TOKEN-secret type=1\n"
      "login app=7 user=a b password=TOKEN-secret token=TOKEN-secret type=1\n"
      "logout\n"
      "call to=1002 remark=(null) uui=u2u skillGroupId=(null) "
      "callerPhoneNumber=(null) phoneEncodeType=(null) "
      "servingNumberGroupIds=(null) type=2\n"
      "answer\nsendDTMF digit=5\n"
      "genTestTokenByUser secretId=SID secretKey_len=4 user=1001 app=7\n"
      "genTestTokenByUser secretId=SID secretKey_len=4 user=1001 app=7",
      std::string(FakeKora_TakeCalls()));
}

// Twelve events are raised and nine arrive. Network quality and statistics are registered as null
// functions, and the remote user joining has no function in Kora_AddCallback at all. The custom
// header given to the new session is missing from its message.
TEST_F(KoraFfiTest, ListenerEventsAsMessages) {
  ffi_addCallback(kListenerPort);
  KoraStatistics statistics;
  const std::string out = Stdout([&] {
    FakeKora_RaiseError(-3301, "bad room");
    FakeKora_RaiseWarning(90001, "second call");
    FakeKora_RaiseNewSession("cid-1", 1, "1002", "1001", "{\"h\":1}");
    FakeKora_RaiseAccepted("cid-1");
    FakeKora_RaiseEnded(4, "received a BYE from peer", "cid-1");
    FakeKora_RaiseAudioVolume("1002", 37);
    FakeKora_RaiseNetworkQuality("local", 3, "r", 2);
    FakeKora_RaiseStatistics(&statistics);
    FakeKora_RaiseConnection("lost", 1);
    FakeKora_RaiseConnection("reconnect", 1);
    FakeKora_RaiseConnection("recovery", 1);
    FakeKora_RaiseRemoteUserJoin("r");
  });
  // Events print nothing when delivered, unlike the log-in, log-out and token results.
  EXPECT_EQ("", out);
  EXPECT_EQ((std::vector<std::string>{
                "[\"onError\",-3301,\"bad room\"]",
                "[\"onWarning\",90001,\"second call\"]",
                "[\"onNewSession\",\"cid-1\",1,\"1002\",\"1001\"]",
                "[\"onAccepted\",\"cid-1\"]",
                "[\"onEnded\",4,\"received a BYE from peer\",\"cid-1\"]",
                "[\"onAudioVolume\",37,\"1002\"]",
                "[\"onConnectionLost\",1,\"\"]",
                "[\"onTryToReconnect\",1,\"\"]",
                "[\"onConnectionRecovery\",1,\"\"]",
            }),
            Json(vm_->Take(kListenerPort)));
}

// Each way of losing a message has its own trace: a refused post prints a line with the port and
// the message's name, while an event with no listener installed leaves none.
TEST_F(KoraFfiTest, DropsSayWhy) {
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* want_stdout;
  };
  const Case kCases[] = {
      // The listener is on the workstation only between ffi_addCallback
      // and ffi_removeCallback, so events outside reach nobody.
      {"event before addCallback", [] { FakeKora_RaiseError(1, "early"); }, ""},
      {"refused port",
       [] {
         ffi_logout(105);
         FakeKora_Complete("logout", 200, "");
       },
       "FFI: onLogout err_code=200,err_msg=\n"
       "Dart_PostCObject_DL failed, port=105, message dropped: onLogout\n"},
      // Also an event whose walk of the listeners began before.
      {"event after removeCallback",
       [] {
         // Removes the listener as a delivery is about to reach it. Had onConnectionLost still got
         // through to _sendKoraToDart, it would have printed that no port was found, so the empty
         // output shows that the event stopped before that.
         ffi_addCallback(kListenerPort);
         FakeKora_BeforeNextDelivery([](void*) { ffi_removeCallback(); },
                                     nullptr);
         FakeKora_RaiseConnection("lost", 1);
         FakeKora_RaiseEnded(3, "ended locally via BYE", "cid");
       },
       ""},
  };
  vm_->RefusePort(105);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want_stdout, Stdout(c.action));
    EXPECT_TRUE(vm_->Take(kListenerPort).empty());
    EXPECT_TRUE(vm_->Take(105).empty());
    vm_->Take(104);
  }
  // Only the log-out result was sent to the refusing port.
  EXPECT_EQ(1u, vm_->RefusedCount());
}

// The second log-in replaces port 104 with 106 under the same name, so the first result goes to
// 106 and uses up the entry. The second result is still printed, since OnLoginResult prints before
// it looks for the port, and is then dropped.
TEST_F(KoraFfiTest, SecondLoginResultWithoutARegistrationIsDropped) {
  ffi_login("1001", "t", 7, 104);
  ffi_login("1001", "t", 7, 106);
  const std::string out = Stdout([] {
    FakeKora_CompleteLogin(200, "", "1001", "a", "o");
    FakeKora_CompleteLogin(-10002, "[1]refused", nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(
      "FFI: onLogin err_code=200,err_msg=\n"
      "FFI: onLogin err_code=-10002,err_msg=[1]refused\n"
      "not find sendPort by function name:onLogin\n",
      out);
  EXPECT_TRUE(vm_->Take(104).empty());
  EXPECT_EQ(std::vector<std::string>{"[\"onLogin\",200,\"1001\"]"},
            Json(vm_->Take(106)));
}

// The second ffi_addCallback changes only the port. The listener count stays at one, so event "b"
// arrives once, at port 2.
TEST_F(KoraFfiTest, SecondListenerPortTakesLaterEvents) {
  ffi_addCallback(kListenerPort);
  FakeKora_RaiseAccepted("a");
  ffi_addCallback(2);
  FakeKora_RaiseAccepted("b");
  EXPECT_EQ(1, FakeKora_ListenerCount());
  EXPECT_EQ(std::vector<std::string>{"[\"onAccepted\",\"a\"]"},
            Json(vm_->Take(kListenerPort)));
  EXPECT_EQ(std::vector<std::string>{"[\"onAccepted\",\"b\"]"},
            Json(vm_->Take(2)));
}

// The result arrives while the instance is being destroyed, after the ports were cleared. The test
// would hang if ffi_destroyKoraInstance still held the port lock at that moment, because the
// result takes the same lock.
TEST_F(KoraFfiTest, DestroyForgetsOutstandingResults) {
  ffi_logout(105);
  FakeKora_CompleteOnDestroy("logout", 200, "");
  const std::string out = Stdout([] { ffi_destroyKoraInstance(); });
  EXPECT_EQ(
      "FFI: onLogout err_code=200,err_msg=\n"
      "not find sendPort by function name:onLogout\n",
      out);
  EXPECT_TRUE(vm_->Take(105).empty());
  // A fresh instance serves new calls.
  ASSERT_NE(nullptr, ffi_getKoraInstance());
  ffi_logout(106);
  FakeKora_Complete("logout", 200, "");
  EXPECT_EQ(std::vector<std::string>{"[\"onLogout\",200,\"\"]"},
            Json(vm_->Take(106)));
}

// Covers a text of 600 characters, ill-formed bytes and a null text; items[2] is the text element
// of [name, code, text].
TEST_F(KoraFfiTest, TextsArriveWholeAndAsUtf8) {
  ffi_addCallback(kListenerPort);
  const std::string long_text(600, 'x');
  FakeKora_RaiseError(-1, long_text.c_str());
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  // The stray \xff and the cut-short \xe2\x82 each become one U+FFFD.
  FakeKora_RaiseError(-2,
                      "a\xff"
                      "b\xe2\x82");
  FakeKora_RaiseError(-3, nullptr);
  const auto got = vm_->Take(kListenerPort);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(long_text, got[0].value.items[2].as_string);
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b\xEF\xBF\xBD",
      got[1].value.items[2].as_string);
  EXPECT_EQ("", got[2].value.items[2].as_string);
}

TEST_F(KoraFfiTest, BindingTests) {
  EXPECT_EQ(5, native_add(2, 3));
  EXPECT_EQ(INT32_MIN, native_add(INT32_MAX, 1));
  ffi_nativeAsyncExecute(9, "not used");
  EXPECT_EQ(std::vector<std::string>{"[\"++TEST kArray++\",32]"},
            Json(vm_->Take(9)));
  EXPECT_STREQ("2.12.0527", ffi_getSDKVersion());
  ffi_mute();
  ffi_unmute();
  ffi_terminate();
  ffi_callExperimentalAPI("setEnableVexa", "0");
  // The addition and the test post leave no entry here: neither reaches the workstation.
  EXPECT_EQ(
      "getSDKVersion\nmute\nunmute\nterminate\n"
      "callExperimentalAPI type=setEnableVexa json=0",
      std::string(FakeKora_TakeCalls()));
}

// Four threads raise 50 events each while the port switches between 1 and 2. How the 200 split
// depends on timing, so only the sum is checked. None may be lost, because ffi_addCallback
// replaces one port with the other without passing through kNoPort.
TEST_F(KoraFfiTest, EventsFromManyThreadsWhileThePortChanges) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 50;
  ffi_addCallback(kListenerPort);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEvents; ++i)
        FakeKora_RaiseAccepted("cid");
    });
  }
  for (int i = 0; i < 20; ++i)
    ffi_addCallback(i % 2 ? kListenerPort : 2);
  for (auto& thread : threads)
    thread.join();
  // Counted after the joins, when every event has been posted.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEvents),
            vm_->Take(kListenerPort).size() + vm_->Take(2).size());
}

}  // namespace
}  // namespace kora
