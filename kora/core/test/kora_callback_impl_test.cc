#include "kora/core/kora_callback_impl.h"

#include <functional>
#include <string>
#include <vector>

#include "kora/core/test/back_end_fixture.h"
#include "kora/testing/recording_listener.h"

namespace kora {
namespace {

using testing::RecordingListener;

class KoraCallbackImplTest : public BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    if (IsSkipped())
      return;
    log_ = LogToFile(sipx::Log::kInfo);
  }
  std::string log_;
};

// Each event: its line (at its level) and what the listeners get, in
// registration order, a listener added twice twice.
TEST_F(KoraCallbackImplTest, LinesAndPassOn) {
  RecordingListener a("A "), b("B ");
  KoraCallbackList list = {&a, &b, &a};
  KoraCallbackImpl fan_out(&list);
  KoraSessionInfo out;
  out.sessionID = "s1";
  out.fromUserID = "1001";
  out.toUserID = "1002";
  out.sessionDirection = kKoraSessionOutgoing;
  KoraSessionInfo in = out;
  in.sessionDirection = kKoraSessionIncoming;
  in.toUserID = nullptr;
  struct Case {
    std::function<void()> raise;
    std::string line;
    std::string event;
  };
  const Case kCases[] = {
      {[&] { fan_out.onError(kKoraErrInCall, "busy", nullptr); }, "ERR | ",
       "onError code=-10004 message=busy"},
      {[&] { fan_out.onWarning(90001, nullptr, nullptr); }, "WARNING | ",
       "onWarning code=90001 message="},
      {[&] { fan_out.onNewSession(out); }, "INFO | ",
       "onNewSession sessionID=s1 fromUserID=1001 toUserID=1002 "
       "sessionDirection=1"},
      {[&] { fan_out.onNewSession(in); }, "INFO | ",
       "onNewSession sessionID=s1 fromUserID=1001 toUserID= "
       "sessionDirection=0"},
      {[&] { fan_out.onEnded(IKoraCallback::kEndedRemoteBye, "bye", "s1"); },
       "INFO | ", "onEnded reason=4 message=bye sessionId=s1"},
      {[&] { fan_out.onAccepted("s1"); }, "INFO | ", "onAccepted sessionId=s1"},
      {[&] { fan_out.onConnectionLost(IKoraCallback::kServerVexa); }, "ERR | ",
       "onConnectionLost type=1"},
      {[&] { fan_out.onTryToReconnect(IKoraCallback::kServerVexa); }, "ERR | ",
       "onTryToReconnect type=1"},
      {[&] { fan_out.onConnectionRecovery(IKoraCallback::kServerOther); },
       "INFO | ", "onConnectionRecovery type=0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.event);
    a.Clear();
    b.Clear();
    c.raise();
    EXPECT_EQ(a.Lines(),
              (std::vector<std::string>{"A " + c.event, "A " + c.event}));
    EXPECT_EQ(b.Lines(), std::vector<std::string>{"B " + c.event});
  }
  const std::string log = ReadFile(log_);
  const std::vector<std::string> kLines = {
      "<== onError errCode=-10004 ,errMsg=busy",
      "<== onWarning warningCode=90001 ,warningMsg=",
      "<== onNewSession(CallOut) sessionId=s1 ,from=1001 , to =1002,"
      "sessionDirection=1",
      "<== onNewSession(CallIn) sessionId=s1 ,from=1001 , to =,"
      "sessionDirection=0",
      "<== onEnded sessionEndType=4 ,reasonMessage=bye , sessionId =s1",
      "<== onAccepted  sessionId =s1",
      "<== onConnectionLost  serverType =1",
      "<== onTryToReconnect  serverType =1",
      "<== onConnectionRecovery  serverType =0",
  };
  size_t from = 0;
  for (size_t i = 0; i < kLines.size(); ++i) {
    SCOPED_TRACE(kLines[i]);
    const size_t at = log.find("| " + kLines[i] + "\n", from);
    ASSERT_NE(at, std::string::npos);
    // The line carries its event's level.
    const size_t line_start = log.rfind('\n', at) + 1;
    const std::string head = log.substr(line_start, at - line_start);
    EXPECT_EQ(head.rfind(kCases[i].line, 0), 0u) << head;
    EXPECT_NE(head.find("| APP | kora_callback_impl.cc:"), std::string::npos)
        << head;
    from = at;
  }
}

// Room events do not pass here, and with no listener only the line stays.
TEST_F(KoraCallbackImplTest, RoomEventsAndNoListener) {
  RecordingListener a;
  KoraCallbackList list = {&a};
  KoraCallbackImpl fan_out(&list);
  KoraVolumeInfo volume{"u", 3};
  fan_out.onAudioVolume(&volume);
  fan_out.onNetworkQuality({"u", 1}, nullptr, 0);
  fan_out.onStatistics(KoraStatistics());
  fan_out.onRemoteUserJoin("u");
  fan_out.onRemoteUserLeave("u", 0);
  EXPECT_TRUE(a.Lines().empty());

  list.clear();
  fan_out.onAccepted("s9");
  KoraCallbackImpl detached(nullptr);
  detached.onAccepted("s10");
  EXPECT_TRUE(a.Lines().empty());
  const std::string log = ReadFile(log_);
  EXPECT_NE(log.find("<== onAccepted  sessionId =s9"), std::string::npos);
  EXPECT_NE(log.find("<== onAccepted  sessionId =s10"), std::string::npos);
}

}  // namespace
}  // namespace kora
