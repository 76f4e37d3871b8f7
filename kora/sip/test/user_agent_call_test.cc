// Calls of the user agent against sipp as the far end, reached as the
// outbound proxy on its own 127.0.x.1yy address: the outgoing INVITE, the
// room entered on the first dialog-creating response, the answer, DTMF as
// INFO, hang-up in each state and the end texts; incoming calls ringing,
// answered into the room, and cancelled by the caller.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kora/core/kora_setting_impl.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/basic_invite_session_lister.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/sipx/stack.h"
#include "kora/sip/user_agent_client.h"
#include "kora/testing/recording_listener.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "testing/peer_process.h"

namespace kora {
namespace user_agent_call_test {
namespace {

using mavel::testing::RecordingVexaCloud;
using testing::RecordingListener;

std::string Host(int last) {
  const int block = mav_testing::ReserveLoopbackBlock();
  return "127.0." + std::to_string(block) + "." + std::to_string(last);
}

// The answer lines of a response to the last request.
constexpr char kEcho[] =
    "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]T\n[last_Call-ID:]\n"
    "[last_CSeq:]\nContact: <sip:[local_ip]:[local_port];transport=tcp>\n";
constexpr char kRoom[] =
    "X-Vexa-SDKAPPID: 1234\nX-Vexa-USERID: agent7\n"
    "X-Vexa-USERSIG: sig-secret-1\nX-Vexa-ROOMID: 8848\n";

constexpr char kRecvInvite[] = "<recv request=\"INVITE\"/>\n";
// The INVITE's 487 after a CANCEL, which carries the INVITE's Via and
// CSeq number.
constexpr char kSend487[] =
    "<send><![CDATA[\n\nSIP/2.0 487 Request Terminated\n[last_Via:]\n"
    "[last_From:]\n[last_To:];tag=[pid]T\n[last_Call-ID:]\n"
    "CSeq: [last_cseq_number] INVITE\nContent-Length: 0\n\n]]></send>\n"
    "<recv request=\"ACK\"/>\n";

class Result : public IZyCallback {
 public:
  void OnSuccess() override { Add("ok"); }
  void OnError(KoraError code, const char* message) override {
    Add("code=" + std::to_string(code) + " text=" + (message ? message : ""));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class UserAgentCallTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    if (IsSkipped())
      return;
    if (!mav_testing::ProgramExists("sipp"))
      GTEST_SKIP() << "sipp not installed";
    far_ = Host(160);
    WriteConfig({{"sip_proxy", {{"production", far_}}},
                 {"dtmf_tone_url", dir() + "/DTMF.mp3"},
                 {"timeout_ms", {{"connect", 2000}, {"sip_transaction", 2000}}}});
    cloud_ = static_cast<RecordingVexaCloud*>(
        mavel::IVexaCloud::getVexaShareInstance());
    agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
    agent_->setCallback(&listener_);
    agent_->addVexaRoomCallback(cloud_);
    const std::string proxy = OutboundProxyFor(far_);
    KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());
    agent_->setOutboundProxy(proxy);
  }
  void TearDown() override {
    agent_.reset();
    mav_testing::StopPeer(&sipp_);
    zy_shim::DispatchMainQueueDrain();
    mavel::IVexaCloud::destroyVexaShareInstance();
    WorkstationTest::TearDown();
  }

  // sipp runs `body` (scenario elements) `calls` times, as a server on
  // far_.
  bool StartSipp(const std::string& body, int calls = 1) {
    mav_testing::StopPeer(&sipp_);
    const std::string path = dir() + "/call.xml";
    std::ofstream xml(path);
    xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
           "<scenario name=\"call\">\n"
        << body << "</scenario>\n";
    xml.close();
    messages_ = dir() + "/sipp_msg.log";
    sipp_ = mav_testing::SpawnPeer(
        {"/usr/bin/sipp", "-sf", path, "-i", far_, "-p", "35090", "-t", "t1",
         "-m", std::to_string(calls), "-nostdin", "-trace_msg", "-message_file", messages_},
        dir() + "/sipp_out.log");
    return sipp_ > 0 &&
           mav_testing::WaitForTcpPort(far_.c_str(), 35090, 5000);
  }
  static std::string Send(const std::string& status,
                          const std::string& extra = "",
                          const std::string& body = "") {
    std::string text = "<send><![CDATA[\n\nSIP/2.0 " + status + "\n" + kEcho +
                       extra;
    if (body.empty())
      text += "Content-Length: 0\n\n";
    else
      text += "Content-Type: application/vexa\nContent-Length: [len]\n\n" +
              body;
    return text + "]]></send>\n";
  }
  // Waits for `done` while the main queue (the room's events) is drained.
  bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
    for (int i = 0; i < ms / 10 && !done(); ++i) {
      zy_shim::DispatchMainQueueDrain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  bool HasLine(const std::string& prefix) {
    for (const auto& line : listener_.Lines())
      if (line.rfind(prefix, 0) == 0)
        return true;
    return false;
  }
  std::string Messages() { return mav_testing::ReadFile(messages_); }
  std::string dir() const { return peer_.dir(); }

  std::string far_;
  pid_t sipp_ = -1;
  std::string messages_;
  RecordingListener listener_;
  RecordingVexaCloud* cloud_ = nullptr;
  std::unique_ptr<UserAgentClient> agent_;
};

// 180 with the room, the room's 120, the 200, a DTMF digit and the agent's
// hang-up: the events come in that order and the messages carry the room
// body, the call headers and the digit.
TEST_F(UserAgentCallTest, OutgoingCallEnterRoomDtmfAndHangUp) {
  ASSERT_TRUE(StartSipp(
      "<recv request=\"INVITE\"/>\n" + Send("180 Ringing", kRoom) +
      "<pause milliseconds=\"400\"/>\n" +
      Send("200 OK", "", "v = 0\n ") +
      "<recv request=\"ACK\"/>\n<recv request=\"INFO\"/>\n" + Send("200 OK") +
      "<recv request=\"BYE\"/>\n" + Send("200 OK")));
  cloud_->SetEnterRoomResult(120);
  const std::string to = "1001@" + far_;
  KoraStartCallParams params;
  params.to = to.c_str();
  params.remark = "";
  params.uui = "ab";
  params.skillGroupId = "7";
  Result call;
  agent_->startCall(params, &call);
  ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }));
  EXPECT_EQ(call.Lines(), std::vector<std::string>{"ok"});

  // While the call is up a second one is refused.
  Result second;
  agent_->startCall(params, &second);
  EXPECT_EQ(second.Lines(),
            std::vector<std::string>{
                "code=-10004 text=Currently in a call, it is forbidden to "
                "start call now"});

  Result dtmf;
  agent_->sendDTMF('5', &dtmf);
  ASSERT_TRUE(WaitFor([&] { return !dtmf.Lines().empty(); }));
  agent_->terminate();
  ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }));

  const std::vector<std::string> events = listener_.Lines();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].rfind("onNewSession", 0), 0u) << events[0];
  EXPECT_NE(events[0].find("1001"), std::string::npos) << events[0];
  EXPECT_EQ(events[1].rfind("onAccepted", 0), 0u) << events[1];
  EXPECT_NE(events.back().find("ended locally via BYE ,sip status code =200 "
                               ", SipReason=OK"),
            std::string::npos)
      << events.back();

  const std::string wire = Messages();
  const size_t invite = wire.find("INVITE sip:1001@");
  ASSERT_NE(invite, std::string::npos) << wire;
  const size_t vexa = wire.find("X-Vexa: 1", invite);
  const size_t seat = wire.find("X-Kora-FORM-SEATUSERID", invite);
  EXPECT_LT(vexa, seat);
  EXPECT_NE(wire.find("User-to-User: 6162;encoding=hex", invite),
            std::string::npos);
  EXPECT_NE(wire.find("User-to-User: ;purpose=kora;content=remark", invite),
            std::string::npos);
  EXPECT_NE(wire.find("User-to-User: 7;purpose=kora;content=skillGroupID",
                      invite),
            std::string::npos);
  EXPECT_NE(wire.find("Content-Length: 8", invite), std::string::npos)
      << wire.substr(invite, 1200);
  EXPECT_NE(wire.find("Session-Expires: 90", invite), std::string::npos);
  EXPECT_NE(wire.find("Signal=5\r\nDuration=150\r\n"), std::string::npos);
  EXPECT_NE(wire.find("application/dtmf-relay"), std::string::npos);

  // The room: audio, the entry with the headers' values, then the exit in
  // its order.
  std::vector<std::string> room;
  for (const auto& line : cloud_->Lines()) {
    if (line.find("Music") == std::string::npos &&
        (!room.empty() || line.find("startLocalAudio") != std::string::npos))
      room.push_back(line);
  }
  ASSERT_GE(room.size(), 6u);
  EXPECT_EQ(room[0], "room startLocalAudio quality=1");
  EXPECT_EQ(room[1].rfind("room enterRoom sdkAppId=1234 userId=agent7 "
                          "roomId=8848", 0),
            0u)
      << room[1];
  EXPECT_NE(room[1].find("role=20 scene=2"), std::string::npos);
  const std::vector<std::string> exit(room.end() - 4, room.end());
  EXPECT_EQ(exit, (std::vector<std::string>{
                      "room stopLocalAudio", "room stopLocalPreview",
                      "room stopScreenCapture", "room exitRoom"}));
  EXPECT_FALSE(agent_->sipStackForTesting() == nullptr);
}

// A room entry that fails ends the outgoing call with its error, and the
// peer's 486 gives the rejection text with the status suffix.
TEST_F(UserAgentCallTest, RoomFailureAndRejection) {
  struct Case {
    int room;
    std::string answers;
    std::vector<std::string> want_prefixes;
  };
  const std::vector<Case> cases = {
      {-1,
       kRecvInvite + Send("180 Ringing", kRoom) +
           "<recv request=\"CANCEL\"/>\n" + Send("200 OK") + kSend487,
       {"onError code=-1 message=onNewSession error,vexa enter room failed,"
        "send 603",
        "onEnded reason=5 message=ended locally via CANCEL ,sip status code "
        "=487 , SipReason=Request Terminated"}},
      {120, kRecvInvite + Send("486 Busy Here") + "<recv request=\"ACK\"/>\n",
       {"onEnded reason=7 message=received a rejection from peer ,sip status "
        "code =486 , SipReason=Busy Here"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    listener_.Clear();
    ASSERT_TRUE(StartSipp(c.answers));
    cloud_->SetEnterRoomResult(c.room);
    const std::string to = "1001@" + far_;
    KoraStartCallParams params;
    params.to = to.c_str();
    Result call;
    agent_->startCall(params, &call);
    ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }))
        << ::testing::PrintToString(listener_.Lines())
        << mav_testing::ReadFile(dir() + "/sipp_out.log") << Messages();
    const auto lines = listener_.Lines();
    ASSERT_EQ(lines.size(), c.want_prefixes.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.want_prefixes[i], 0), 0u) << lines[i];
    if (c.room < 0) {
      // The CANCEL says why.
      const std::string wire = Messages();
      const size_t cancel = wire.find("CANCEL sip:");
      ASSERT_NE(cancel, std::string::npos) << wire;
      EXPECT_NE(wire.find("Reason: SIP;text=\"vexa enter room failed\xEF\xBC"
                          "\x8C" "errorCode=-1\"",
                          cancel),
                std::string::npos)
          << wire.substr(cancel, 600);
    }
  }
}

// The agent hangs up before any answer: the CANCEL waits for the callee's
// late 180 and goes out just after it; whatever the callee answers then
// (487, or a 200 that crossed the CANCEL and so gets ACK and BYE), the call
// ends as cancelled (reason 5), with no onNewSession and no room.
TEST_F(UserAgentCallTest, HangUpBeforeAnyAnswer) {
  // The INVITE's final answer after the CANCEL, from the CANCEL's Via.
  const std::string ok_after_cancel =
      "<send><![CDATA[\n\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
      "[last_To:];tag=[pid]T\n[last_Call-ID:]\n"
      "CSeq: [last_cseq_number] INVITE\n"
      "Contact: <sip:[local_ip]:[local_port];transport=tcp>\n"
      "Content-Length: 0\n\n]]></send>\n";
  struct Case {
    const char* name;
    std::string after_cancel;
    std::string want;
  };
  const Case kCases[] = {
      {"487", kSend487,
       "onEnded reason=5 message=ended locally via CANCEL ,sip status code "
       "=487 , SipReason=Request Terminated"},
      {"crossing 200",
       ok_after_cancel + "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" +
           Send("200 OK"),
       "onEnded reason=5 message=ended locally via CANCEL ,sip status code "
       "=200 , SipReason=OK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    listener_.Clear();
    cloud_->ClearLines();
    ASSERT_TRUE(StartSipp(kRecvInvite + std::string("<pause milliseconds=\"500\"/>\n") +
                          Send("180 Ringing", kRoom) +
                          "<recv request=\"CANCEL\"/>\n" + Send("200 OK") +
                          c.after_cancel));
    cloud_->SetEnterRoomResult(120);
    const std::string to = "1001@" + far_;
    KoraStartCallParams params;
    params.to = to.c_str();
    Result call;
    agent_->startCall(params, &call);
    agent_->terminate();
    ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }))
        << ::testing::PrintToString(listener_.Lines())
        << mav_testing::ReadFile(dir() + "/sipp_out.log") << Messages();
    EXPECT_EQ(listener_.Lines().size(), 1u)
        << ::testing::PrintToString(listener_.Lines());
    EXPECT_EQ(listener_.Lines().back().rfind(c.want, 0), 0u)
        << listener_.Lines().back();
    for (const auto& line : cloud_->Lines())
      EXPECT_EQ(line.find("enterRoom"), std::string::npos) << line;
    const std::string wire = Messages();
    const size_t ringing = wire.find("SIP/2.0 180");
    const size_t cancel = wire.find("CANCEL sip:");
    ASSERT_NE(cancel, std::string::npos) << wire;
    EXPECT_LT(ringing, cancel);
    EXPECT_NE(wire.find("Reason: SIP;text=\"by user terminate\"", cancel),
              std::string::npos);
    if (c.after_cancel != kSend487) {
      const size_t bye = wire.find("BYE sip:");
      ASSERT_NE(bye, std::string::npos) << wire;
      EXPECT_NE(wire.find("Reason: SIP;text=\"by user terminate\"", bye),
                std::string::npos);
    }
  }
}

// The call's session timer (90 s, the agent refreshes): sofia's clock is
// moved on, and the refresh re-INVITE goes out around half the interval
// (sofia spreads it over a few seconds about 45 s), not at 35 s; the call
// stays up.
TEST_F(UserAgentCallTest, SessionRefreshAtHalfTheInterval) {
  const std::string timer =
      "Session-Expires: 90;refresher=uac\nRequire: timer\n"
      "Supported: timer\n";
  ASSERT_TRUE(StartSipp(
      kRecvInvite + Send("180 Ringing", kRoom) +
      Send("200 OK", timer, "v = 0\n ") + "<recv request=\"ACK\"/>\n" +
      "<recv request=\"INVITE\"/>\n" + Send("200 OK", timer, "v = 0\n ") +
      "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" +
      Send("200 OK")));
  cloud_->SetEnterRoomResult(120);
  const std::string to = "1001@" + far_;
  KoraStartCallParams params;
  params.to = to.c_str();
  Result call;
  agent_->startCall(params, &call);
  ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }));
  auto invites = [&] {
    const std::string wire = Messages();
    int count = 0;
    for (size_t at = wire.find("\nINVITE sip:"); at != std::string::npos;
         at = wire.find("\nINVITE sip:", at + 1))
      ++count;
    return count;
  };
  sipx::Stack* stack = agent_->sipStackForTesting();
  ASSERT_NE(stack, nullptr);
  sipx::Stack::SetClockOffsetForTesting(35);
  stack->nudgeForTesting();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(invites(), 1);
  sipx::Stack::SetClockOffsetForTesting(51);
  stack->nudgeForTesting();
  const bool refreshed = WaitFor([&] { return invites() == 2; }, 3000);
  sipx::Stack::SetClockOffsetForTesting(0);
  ASSERT_TRUE(refreshed) << Messages();
  // The refresh is in the call's dialog and keeps its interval.
  const std::string wire = Messages();
  const size_t refresh = wire.rfind("\nINVITE sip:");
  const std::string request =
      wire.substr(refresh, wire.find("\n\n", refresh) - refresh);
  const size_t to_line = request.find("\nTo:");
  ASSERT_NE(to_line, std::string::npos) << request;
  EXPECT_NE(request.substr(to_line, request.find('\n', to_line + 1) - to_line)
                .find(";tag="),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("Session-Expires: 90"), std::string::npos) << request;
  EXPECT_FALSE(HasLine("onEnded"));
  agent_->terminate();
  ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }));
  EXPECT_NE(listener_.Lines().back().find("ended locally via BYE"),
            std::string::npos);
}

// The customer answers before the room has reported the entry (its event
// waits on the main queue until the 200 is acknowledged): the app still
// hears onNewSession first and onAccepted after it, once each.
TEST_F(UserAgentCallTest, AnAnswerBeforeTheRoomEntryIsReportedAfterIt) {
  ASSERT_TRUE(StartSipp(kRecvInvite + Send("180 Ringing", kRoom) +
                        Send("200 OK", "", "v = 0\n ") +
                        "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" +
                        Send("200 OK")));
  cloud_->SetEnterRoomResult(120);
  const std::string to = "1001@" + far_;
  KoraStartCallParams params;
  params.to = to.c_str();
  params.remark = "";
  params.uui = "ab";
  params.skillGroupId = "7";
  Result call;
  agent_->startCall(params, &call);
  // The main queue is not served until the answer has been acknowledged.
  for (int i = 0; i < 300 && Messages().find("ACK sip:") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(Messages().find("ACK sip:"), std::string::npos) << Messages();
  EXPECT_FALSE(HasLine("onAccepted"));
  ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }));
  agent_->terminate();
  ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }));
  const std::vector<std::string> events = listener_.Lines();
  ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0].rfind("onNewSession", 0), 0u) << events[0];
  EXPECT_EQ(events[1].rfind("onAccepted", 0), 0u) << events[1];
  EXPECT_EQ(events[2].rfind("onEnded", 0), 0u) << events[2];
}

// The outgoing INVITE in room mode carries X-Vexa first, every
// User-to-User line the call's parameters give, and the 8-byte room body;
// with room mode off it carries the stub SDP and none of the call headers,
// and the answered call reports onAccepted without onNewSession.
TEST_F(UserAgentCallTest, OutgoingInviteWithAndWithoutRoomMode) {
  for (bool room : {true, false}) {
    SCOPED_TRACE(room);
    listener_.Clear();
    KoraSettingImpl::getShareInstance()->setEnableVexa(room);
    agent_->setVexaEanble(room);
    ASSERT_TRUE(StartSipp(kRecvInvite + Send("180 Ringing") +
                          Send("200 OK", "", "v = 0\n ") +
                          "<recv request=\"ACK\"/>\n<recv request=\"BYE\"/>\n" +
                          Send("200 OK")));
    const std::string to = "1001@" + far_;
    KoraStartCallParams params;
    params.to = to.c_str();
    params.uui = "ab";
    params.remark = "r1";
    params.phoneEncodeType = "p2";
    params.callerPhoneNumber = "c3";
    params.skillGroupId = "s4";
    params.servingNumberGroupIds = "g5";
    cloud_->SetEnterRoomResult(120);
    Result call;
    agent_->startCall(params, &call);
    ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }))
        << ::testing::PrintToString(listener_.Lines()) << Messages();
    if (room) {
      ASSERT_TRUE(WaitFor([&] { return HasLine("onNewSession"); }));
    }
    agent_->terminate();
    ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }));
    EXPECT_EQ(HasLine("onNewSession"), room);

    const std::string wire = Messages();
    const size_t at = wire.find("INVITE sip:1001@");
    ASSERT_NE(at, std::string::npos) << wire;
    const std::string invite = wire.substr(at, wire.find("\n\n", at) - at);
    std::vector<std::string> uui;
    for (size_t p = invite.find("\nUser-to-User: "); p != std::string::npos;
         p = invite.find("\nUser-to-User: ", p + 1))
      uui.push_back(invite.substr(p + 15, invite.find('\n', p + 1) - p - 15));
    for (auto& line : uui)
      line.erase(line.find_last_not_of("\r") + 1);
    if (room) {
      EXPECT_EQ(uui, (std::vector<std::string>{
                         "6162;encoding=hex", "r1;purpose=kora;content=remark",
                         "p2;purpose=kora;content=phoneEncodeType",
                         "c3;purpose=kora;content=servingNumber",
                         "s4;purpose=kora;content=skillGroupID",
                         "g5;purpose=kora;content=servingNumberGroupIDs"}));
      EXPECT_NE(invite.find("X-Vexa: 1"), std::string::npos);
      EXPECT_LT(invite.find("X-Vexa: 1"), invite.find("User-to-User"));
      EXPECT_NE(invite.find("Content-Type: application/vexa"),
                std::string::npos);
      EXPECT_NE(invite.find("Content-Length: 8"), std::string::npos);
    } else {
      EXPECT_TRUE(uui.empty()) << invite;
      EXPECT_EQ(invite.find("X-Vexa"), std::string::npos) << invite;
      EXPECT_NE(invite.find("Content-Type: application/sdp"),
                std::string::npos)
          << invite;
      EXPECT_NE(invite.find("Content-Length: 266"), std::string::npos)
          << invite;
    }
  }
  KoraSettingImpl::getShareInstance()->setEnableVexa(true);
}

// A refresh the callee refuses ends the call as an error, with the text of
// the callee's X-Kora-FAILEDREASON alone; a DTMF INFO the callee refuses
// gives onError 20004 and the call goes on.
TEST_F(UserAgentCallTest, RefusedRefreshAndRefusedDtmf) {
  const int32_t level = sipx::Log::GetLevel();
  sipx::Log::SetLevel(sipx::Log::kInfo);
  const std::string timer =
      "Session-Expires: 90;refresher=uac\nRequire: timer\n"
      "Supported: timer\n";
  ASSERT_TRUE(StartSipp(
      kRecvInvite + Send("180 Ringing", kRoom) +
      Send("200 OK", timer, "v = 0\n ") + "<recv request=\"ACK\"/>\n" +
      "<recv request=\"INFO\"/>\n" + Send("500 Server Internal Error") +
      "<recv request=\"INVITE\"/>\n" +
      Send("500 Server Internal Error",
           "X-Kora-FAILEDREASON: refresh refused\n") +
      "<recv request=\"ACK\"/>\n<recv request=\"BYE\" timeout=\"3000\" "
      "ontimeout=\"end\"/>\n" +
      Send("200 OK") + "<label id=\"end\"/>\n"));
  cloud_->SetEnterRoomResult(120);
  const std::string to = "1001@" + far_;
  KoraStartCallParams params;
  params.to = to.c_str();
  Result call;
  agent_->startCall(params, &call);
  ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }));
  Result dtmf;
  agent_->sendDTMF('3', &dtmf);
  ASSERT_TRUE(WaitFor([&] { return HasLine("onError"); }));
  EXPECT_EQ(dtmf.Lines(), std::vector<std::string>{"ok"});
  EXPECT_TRUE(HasLine("onError code=20004 message=send TDMF failure"))
      << ::testing::PrintToString(listener_.Lines());
  EXPECT_FALSE(HasLine("onEnded"));

  sipx::Stack* stack = agent_->sipStackForTesting();
  ASSERT_NE(stack, nullptr);
  sipx::Stack::SetClockOffsetForTesting(51);
  stack->nudgeForTesting();
  const bool ended = WaitFor([&] { return HasLine("onEnded"); }, 3000);
  sipx::Stack::SetClockOffsetForTesting(0);
  ASSERT_TRUE(ended) << ::testing::PrintToString(listener_.Lines())
                     << Messages();
  EXPECT_EQ(listener_.Lines().back().rfind(
                "onEnded reason=0 message=refresh refused sessionId=", 0),
            0u)
      << listener_.Lines().back();
  // The refused refresh is followed by the call's BYE.
  const std::string wire = Messages();
  const size_t refresh = wire.rfind("\nINVITE sip:");
  ASSERT_NE(refresh, std::string::npos);
  EXPECT_NE(wire.find("\nBYE sip:", refresh), std::string::npos)
      << wire.substr(refresh);
  // The handler heard the refusal of its offer.
  EXPECT_NE(WorkstationLog().find(":onOfferRejected 500 "), std::string::npos);
  sipx::Log::SetLevel(level);
}

// The callee's requests within an answered call: a re-INVITE without a
// body is answered with the handler's offer (the room body in room mode,
// the stub SDP outside it), a MESSAGE with 200 and a REFER with 603; each
// is in the SIP log.
TEST_F(UserAgentCallTest, CalleesRequestsWithinTheCall) {
  const int32_t level = sipx::Log::GetLevel();
  sipx::Log::SetLevel(sipx::Log::kInfo);
  // The callee's requests go to the agent's Contact, from the callee's
  // side of the dialog.
  const std::string remember =
      "<recv request=\"INVITE\"><action>"
      "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" "
      "assign_to=\"agent\"/>"
      "<ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" "
      "assign_to=\"callee\"/>"
      "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" "
      "assign_to=\"contact\"/></action></recv>\n";
  auto request = [](const std::string& method, int cseq,
                    const std::string& extra, const std::string& body) {
    std::string text =
        "<send><![CDATA[\n\n" + method +
        " [$contact] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: [$callee];tag=[pid]T\nTo: [$agent]\n[last_Call-ID:]\n"
        "CSeq: " +
        std::to_string(cseq) + " " + method +
        "\n"
        "Contact: <sip:[local_ip]:[local_port];transport=tcp>\n"
        "Max-Forwards: 70\n" +
        extra;
    text += body.empty() ? "Content-Length: 0\n\n"
                         : "Content-Type: application/vexa\n"
                           "Content-Length: [len]\n\n" +
                               body;
    return text + "]]></send>\n";
  };
  struct Case {
    bool room;
    const char* offer;  // what the 200 of the re-INVITE carries
  } const kCases[] = {
      {true, "Content-Type: application/vexa"},
      {false, "m=audio 8000 RTP/AVP"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.room);
    listener_.Clear();
    KoraSettingImpl::getShareInstance()->setEnableVexa(c.room);
    agent_->setVexaEanble(c.room);
    ASSERT_TRUE(StartSipp(
        remember + Send("180 Ringing", kRoom) + Send("200 OK", "", "v = 0\n ") +
        "<recv request=\"ACK\"/>\n" + request("INVITE", 1, "", "") +
        "<recv response=\"100\" optional=\"true\"/>\n"
        "<recv response=\"200\"><action><ereg regexp=\"" +
        c.offer +
        "\" search_in=\"msg\" check_it=\"true\" assign_to=\"o\"/></action>"
        "</recv>\n<Reference variables=\"o,agent,callee\"/>\n" +
        request("ACK", 1, "", "v = 0\n ") + request("MESSAGE", 2, "", "hi") +
        "<recv response=\"200\"/>\n" +
        request("REFER", 3, "Refer-To: <sip:5005@127.0.0.1>\n", "") +
        "<recv response=\"603\"/>\n<recv request=\"BYE\"/>\n" +
        Send("200 OK")));
    cloud_->SetEnterRoomResult(120);
    const std::string to = "1001@" + far_;
    KoraStartCallParams params;
    params.to = to.c_str();
    Result call;
    agent_->startCall(params, &call);
    ASSERT_TRUE(WaitFor([&] { return HasLine("onAccepted"); }))
        << ::testing::PrintToString(listener_.Lines()) << Messages();
    ASSERT_TRUE(WaitFor([&] {
      return Messages().find("SIP/2.0 603") != std::string::npos;
    })) << Messages();
    agent_->terminate();
    ASSERT_TRUE(WaitFor([&] { return HasLine("onEnded"); }));
    int status = -1;
    waitpid(sipp_, &status, 0);
    sipp_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Messages();
    // One acceptance: the re-INVITE's answer in the ACK is not another.
    const auto lines = listener_.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.rfind("onAccepted", 0) == 0;
                            }),
              1)
        << ::testing::PrintToString(lines);
    const std::string log = WorkstationLog();
    for (const char* event : {":onOfferRequired INVITE ", ":onMessage MESSAGE ",
                              ":onRefer REFER "}) {
      EXPECT_NE(log.find(event), std::string::npos) << event;
    }
  }
  KoraSettingImpl::getShareInstance()->setEnableVexa(true);
  sipx::Log::SetLevel(level);
}

// REFER and MESSAGE outside a call: both go to the proxy with the
// addresses given, the REFER's caller hears of its hand-over.
TEST_F(UserAgentCallTest, ReferAndMessageOutsideACall) {
  ASSERT_TRUE(StartSipp(
      "<recv request=\"REFER\" optional=\"true\" next=\"refer\"/>\n"
      "<recv request=\"MESSAGE\"/>\n" +
          Send("200 OK") +
          "<nop next=\"done\"/>\n<label id=\"refer\"/>\n" +
          Send("202 Accepted") + "<label id=\"done\"/>\n",
      2));
  const std::string target = "sip:4004@" + far_;
  const std::string refer_to = "sip:5005@" + far_;
  Result refer;
  agent_->refer(target.c_str(), refer_to.c_str(), &refer);
  EXPECT_EQ(refer.Lines(), std::vector<std::string>{"ok"});
  agent_->sendMsg(target.c_str(), "hello there");
  ASSERT_TRUE(WaitFor([&] {
    const std::string wire = Messages();
    return wire.find("SIP/2.0 202") != std::string::npos &&
           wire.find("hello there") != std::string::npos;
  })) << Messages();
  const std::string wire = Messages();
  const size_t request = wire.find("REFER sip:4004@");
  ASSERT_NE(request, std::string::npos) << wire;
  EXPECT_NE(wire.find("Refer-To: <sip:5005@", request), std::string::npos)
      << wire.substr(request, 800);
  const size_t message = wire.find("MESSAGE sip:4004@");
  ASSERT_NE(message, std::string::npos) << wire;
  EXPECT_NE(wire.find("Content-Type: text/plain", message), std::string::npos);
  EXPECT_TRUE(listener_.Lines().empty());
}

}  // namespace
}  // namespace user_agent_call_test
}  // namespace kora
