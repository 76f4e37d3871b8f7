// Calls of the logged-in user agent through kamailio as registrar and
// record-routing proxy: sipp calls the agent's registered address (ringing,
// the answer into the call's room, the caller's CANCEL, requests in the
// dialog, the caller's BYE), and the agent calls a sipp callee that
// kamailio reaches by its destination URI.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kora/core/kora_setting_impl.h"
#include "kora/core/test/workstation_fixture.h"
#include "kora/core/workstation_sip_host.h"
#include "kora/sip/sipx/log.h"
#include "kora/sip/user_agent_client.h"
#include "kora/telemetry/zy_logger.h"
#include "kora/testing/kamailio_peer.h"
#include "kora/testing/recording_listener.h"
#include "nlohmann/json.hpp"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"
#include "testing/peer_process.h"

namespace kora {
namespace {

using mavel::testing::RecordingVexaCloud;
using testing::KamailioPeer;
using testing::RecordingListener;
using testing::RecordingResult;

constexpr char kPassword[] = "pw-secret-1001";

// The caller's INVITE to the agent (1001), carrying the call's room, on a
// branch its CANCEL can repeat.
constexpr char kCallerInvite[] =
    "<send><![CDATA[\n\n"
    "INVITE sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
    "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-[pid]-inv\n"
    "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
    "To: <sip:1001@[remote_ip]:[remote_port]>\n"
    "Call-ID: [call_id]\nCSeq: 1 INVITE\n"
    "Contact: <sip:3003@[local_ip]:[local_port];transport=tcp>\n"
    "Max-Forwards: 70\n"
    "X-Vexa-SDKAPPID: 1234\nX-Vexa-USERID: agent7\n"
    "X-Vexa-USERSIG: sig-secret-1\nX-Vexa-ROOMID: 8848\n"
    "X-Vexa-PRIVATEMAPKEY: map-secret-2\n"
    "Content-Length: 0\n\n]]></send>\n"
    "<recv response=\"100\" optional=\"true\"/>\n"
    "<recv response=\"180\"/>\n";

// A request of the caller in the dialog, along its route.
std::string InDialog(const std::string& method,
                     int cseq,
                     const std::string& extra = "",
                     const std::string& body = "") {
  std::string text =
      "<send><![CDATA[\n\n" + method +
      " [next_url] SIP/2.0\n"
      "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=[branch]\n"
      "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
      "To: <sip:1001@[remote_ip]:[remote_port]>[peer_tag_param]\n"
      "[routes]\nCall-ID: [call_id]\nCSeq: " +
      std::to_string(cseq) + " " + method + "\nMax-Forwards: 70\n" + extra;
  text += body.empty() ? "Content-Length: 0\n\n"
                       : "Content-Length: [len]\n\n" + body;
  return text + "]]></send>\n";
}

// The callee's 200 to the last request, echoing its dialog headers.
constexpr char kOkToLast[] =
    "<send><![CDATA[\n\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
    "[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n"
    "]]></send>\n";

// The callee's answers to the agent's INVITE: 180 with the call's room,
// then 200 with the room body, along kamailio's Record-Route.
std::string CalleeAnswers() {
  const std::string echo =
      "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]T\n[last_Call-ID:]\n"
      "[last_CSeq:]\n[last_Record-Route:]\n"
      "Contact: <sip:[local_ip]:[local_port];transport=tcp>\n";
  return "<recv request=\"INVITE\"/>\n<send><![CDATA[\n\nSIP/2.0 180 "
         "Ringing\n" +
         echo +
         "X-Vexa-SDKAPPID: 1234\nX-Vexa-USERID: agent7\n"
         "X-Vexa-USERSIG: sig-secret-1\nX-Vexa-ROOMID: 8848\n"
         "Content-Length: 0\n\n]]></send>\n"
         "<pause milliseconds=\"200\"/>\n"
         "<send><![CDATA[\n\nSIP/2.0 200 OK\n" +
         echo +
         "Content-Type: application/vexa\nContent-Length: [len]\n\n"
         "v = 0\n ]]></send>\n"
         "<recv request=\"ACK\"/>\n";
}

class UserAgentRoutedCallTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    if (IsSkipped())
      return;
    if (!KamailioPeer::Installed() || !mav_testing::ProgramExists("sipp"))
      GTEST_SKIP() << "kamailio or sipp not installed";
    const int block = mav_testing::ReserveLoopbackBlock();
    proxy_host_ = "127.0." + std::to_string(block) + ".170";
    sipp_host_ = "127.0." + std::to_string(block) + ".171";
    WriteConfig(
        {{"sip_proxy", {{"production", proxy_host_}}},
         {"dtmf_tone_url", dir() + "/DTMF.mp3"},
         {"timeout_ms", {{"connect", 2000}, {"sip_transaction", 2000}}}});
    KamailioPeer::Options options;
    options.users = {{"1001", kPassword}};
    options.address = proxy_host_;
    options.port = 35090;
    options.route_calls = true;
    options.callee = "sip:" + sipp_host_ + ":35092;transport=tcp";
    std::string error;
    ASSERT_TRUE(kamailio_.Start(options, &error)) << error;

    // Every line and message, so that the secrets check below has the
    // most to look at.
    log_level_ = sipx::Log::GetLevel();
    sipx::Log::SetLevel(sipx::Log::kStack);
    cloud_ = static_cast<RecordingVexaCloud*>(
        mavel::IVexaCloud::getVexaShareInstance());
    agent_ = std::make_unique<UserAgentClient>(WorkstationSipHost::Get());
    agent_->setCallback(&listener_);
    agent_->addVexaRoomCallback(cloud_);
    const std::string proxy = OutboundProxyFor(proxy_host_);
    KoraSettingImpl::getShareInstance()->setOutboundProxy(proxy.c_str());
    agent_->setOutboundProxy(proxy);
    RecordingResult login("login");
    agent_->login({1400000001u, "1001", kPassword, "", 2}, &login);
    ASSERT_TRUE(login.WaitForLines(1, std::chrono::seconds(8)));
    ASSERT_EQ(login.Lines()[0].rfind("result login ok", 0), 0u)
        << login.Lines()[0];
  }
  void TearDown() override {
    agent_.reset();
    sipx::Log::SetLevel(log_level_);
    mav_testing::StopPeer(&sipp_);
    mav_testing::StopPeer(&second_sipp_);
    kamailio_.Stop();
    zy_shim::DispatchMainQueueDrain();
    mavel::IVexaCloud::destroyVexaShareInstance();
    WorkstationTest::TearDown();
  }

  // sipp runs `body` once: as the caller through kamailio, or (`callee`)
  // as the callee kamailio sends the agent's calls to. A second caller
  // runs as `second_sipp_` from its own port.
  bool StartSipp(const std::string& body, bool callee, bool second = false) {
    pid_t* pid = second ? &second_sipp_ : &sipp_;
    mav_testing::StopPeer(pid);
    const std::string tag = second ? "2" : "";
    const std::string path = dir() + "/call" + tag + ".xml";
    std::ofstream xml(path);
    xml << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
           "<scenario name=\"call\">\n"
        << body << "</scenario>\n";
    xml.close();
    const std::string messages = dir() + "/sipp_msg" + tag + ".log";
    if (!second)
      messages_ = messages;
    unlink(messages.c_str());
    std::vector<std::string> args = {
        "/usr/bin/sipp",
        "-sf",
        path,
        "-i",
        sipp_host_,
        "-p",
        callee ? "35092" : (second ? "35093" : "35091"),
        "-t",
        "t1",
        "-m",
        "1",
        "-nostdin",
        "-timeout",
        "20s",
        "-timeout_error",
        "-trace_msg",
        "-message_file",
        messages};
    if (sipp_answers_info_)
      args.push_back("-aa");
    if (!callee)
      args.push_back(proxy_host_ + ":35090");
    *pid = mav_testing::SpawnPeer(args, dir() + "/sipp_out" + tag + ".log");
    if (*pid <= 0)
      return false;
    return !callee ||
           mav_testing::WaitForTcpPort(sipp_host_.c_str(), 35092, 5000);
  }
  // sipp's exit code once it ended by itself (0: its call passed); -1
  // when it is still running after `ms`.
  int SippExit(int ms = 8000, pid_t* pid = nullptr) {
    if (!pid)
      pid = &sipp_;
    for (int i = 0; i < ms / 10; ++i) {
      int status = 0;
      if (waitpid(*pid, &status, WNOHANG) == *pid) {
        *pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      zy_shim::DispatchMainQueueDrain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
    for (int i = 0; i < ms / 10 && !done(); ++i) {
      zy_shim::DispatchMainQueueDrain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::string Line(const std::string& prefix) {
    for (const auto& line : listener_.Lines())
      if (line.rfind(prefix, 0) == 0)
        return line;
    return "";
  }
  std::vector<std::string> RoomCalls() {
    std::vector<std::string> out;
    for (const auto& line : cloud_->Lines()) {
      for (const char* op :
           {"startLocalAudio", "enterRoom", "stopLocalAudio",
            "stopLocalPreview", "stopScreenCapture", "exitRoom"}) {
        if (line.rfind(std::string("room ") + op + " ", 0) == 0 ||
            line == std::string("room ") + op)
          out.push_back(line.substr(0, line.find(" roomId")));
      }
    }
    return out;
  }
  std::string Diagnostics() {
    return ::testing::PrintToString(listener_.Lines()) +
           mav_testing::ReadFile(dir() + "/sipp_out.log") +
           mav_testing::ReadFile(messages_) + kamailio_.LogText();
  }
  std::string Messages() { return mav_testing::ReadFile(messages_); }
  std::string dir() const { return peer_.dir(); }

  // Ends the agent and the telemetry (which sends what it holds), then
  // gives the events of each span name the back end received.
  // With `attributes`, also "name key=value" for each span attribute.
  std::map<std::string, std::vector<std::string>> FinishAndReadSpans(
      std::map<std::string, std::string>* attributes = nullptr) {
    agent_.reset();
    ZyLogger::destroyInstance();
    std::map<std::string, std::vector<std::string>> spans;
    for (const auto& r : peer_.Requests()) {
      if (r.path != "/v1/traces")
        continue;
      const auto doc = nlohmann::json::parse(r.body);
      for (const auto& rs : doc["resource_spans"])
        for (const auto& ss : rs["scope_spans"])
          for (const auto& span : ss["spans"]) {
            auto& events = spans[span["name"]];
            for (const auto& e : span["events"])
              events.push_back(e["name"]);
            if (!attributes || !span.contains("attributes"))
              continue;
            for (const auto& a : span["attributes"])
              (*attributes)[std::string(span["name"]) + " " +
                            std::string(a["key"])] =
                  a["value"]["string_value"];
          }
    }
    return spans;
  }
  // The attribute `key` of the remote log record whose text holds `part`
  // ("<none>" without the attribute, "<no record>" without the record).
  std::string LogAttribute(const std::string& part, const std::string& key) {
    for (const auto& r : peer_.Requests()) {
      if (r.path != "/v1/logs")
        continue;
      const auto doc = nlohmann::json::parse(r.body);
      for (const auto& rl : doc["resource_logs"])
        for (const auto& sl : rl["scope_logs"])
          for (const auto& record : sl["log_records"]) {
            const std::string body = record["body"]["string_value"];
            if (body.find(part) == std::string::npos)
              continue;
            for (const auto& a : record["attributes"])
              if (a["key"] == key)
                return a["value"]["string_value"];
            return "<none>";
          }
    }
    return "<no record>";
  }

  int32_t log_level_ = sipx::Log::GetLevel();
  std::string proxy_host_;
  std::string sipp_host_;
  KamailioPeer kamailio_;
  pid_t sipp_ = -1;
  pid_t second_sipp_ = -1;
  // sipp answers INFO requests by itself (-aa), wherever they come.
  bool sipp_answers_info_ = false;
  std::string messages_;
  RecordingListener listener_;
  RecordingVexaCloud* cloud_ = nullptr;
  std::unique_ptr<UserAgentClient> agent_;
};

// The caller's INVITE rings (180, onNewSession direction 0); the answer
// enters the INVITE's room and only then sends 200 with the room body.
// INFO and MESSAGE in the dialog get 200, REFER 603 (no transfers), and the
// caller's BYE ends the call with reason 4 after the room was left.
TEST_F(UserAgentRoutedCallTest, IncomingCallAnsweredThenEndedByTheCaller) {
  ASSERT_TRUE(StartSipp(
      kCallerInvite + std::string("<recv response=\"200\" rrs=\"true\"/>\n") +
          InDialog("ACK", 1) + "<pause milliseconds=\"100\"/>\n" +
          InDialog("INFO", 2, "Content-Type: application/dtmf-relay\n",
                   "Signal=1\r\nDuration=100\r\n") +
          "<recv response=\"200\"/>\n" +
          InDialog("MESSAGE", 3, "Content-Type: text/plain\n", "hello") +
          "<recv response=\"200\"/>\n" +
          InDialog("REFER", 4, "Refer-To: <sip:4004@[local_ip]>\n") +
          "<recv response=\"603\"/>\n<pause milliseconds=\"100\"/>\n" +
          InDialog("BYE", 5) + "<recv response=\"200\"/>\n",
      false));
  ASSERT_TRUE(WaitFor([&] { return !Line("onNewSession").empty(); }))
      << Diagnostics();
  const std::string ringing = Line("onNewSession");
  EXPECT_NE(ringing.find("fromUserID=3003 toUserID=1001 sessionDirection=0"),
            std::string::npos)
      << ringing;
  // Nothing of the room before the answer.
  EXPECT_TRUE(RoomCalls().empty());

  cloud_->SetEnterRoomResult(120);
  RecordingResult answer("answer");
  agent_->answer(&answer);
  ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
      << Diagnostics();
  EXPECT_EQ(answer.Lines(), std::vector<std::string>{"result answer ok"});
  EXPECT_EQ(SippExit(), 0) << Diagnostics();

  const std::string call_id =
      ringing.substr(ringing.find("sessionID=") + 10,
                     ringing.find(' ', ringing.find("sessionID=")) -
                         ringing.find("sessionID=") - 10);
  EXPECT_EQ(Line("onEnded"),
            "onEnded reason=4 message=received a BYE from "
            "peer sessionId=" +
                call_id);
  // The room: entered with the INVITE's values, left by the end.
  EXPECT_EQ(RoomCalls(), (std::vector<std::string>{
                             "room startLocalAudio quality=1",
                             "room enterRoom sdkAppId=1234 userId=agent7",
                             "room stopLocalAudio", "room stopLocalPreview",
                             "room stopScreenCapture", "room exitRoom"}));

  const std::string wire = Messages();
  const size_t ok = wire.find("SIP/2.0 200 OK");
  ASSERT_NE(ok, std::string::npos) << wire;
  const std::string answer_text = wire.substr(ok, wire.find("\n\n", ok) - ok);
  EXPECT_NE(wire.find("Content-Type: application/vexa", ok), std::string::npos);
  EXPECT_NE(answer_text.find("Record-Route:"), std::string::npos)
      << answer_text;
  EXPECT_NE(wire.find("SIP/2.0 603"), std::string::npos);
  // The secrets of the call and of the log-in stay out of the SIP log,
  // which holds the messages themselves at this level.
  const std::string log = WorkstationLog();
  EXPECT_NE(log.find("onNewSession(CallIn)"), std::string::npos);
  EXPECT_NE(log.find("X-Vexa-ROOMID"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find("sig-secret-1"), std::string::npos);
  EXPECT_EQ(log.find("map-secret-2"), std::string::npos);

  std::map<std::string, std::string> attributes;
  const auto spans = FinishAndReadSpans(&attributes);
  EXPECT_EQ(attributes["enterVexaRoom client.vexaSDKAppID"], "1234");
  EXPECT_EQ(attributes["enterVexaRoom client.vexaUserId"], "agent7");
  const std::map<std::string, std::vector<std::string>> want = {
      {"User Answer", {"User Accept Click", "vexa return"}},
      {"vexaRoomCallback", {"vexa enter room success", "accept and send 200"}},
      {"enterVexaRoom", {"vexa startLocalAudio", "vexa start enterRoom"}},
  };
  for (const auto& [name, events] : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(spans.count(name), 1u);
    EXPECT_EQ(spans.at(name), events);
  }
  // The entry's cost is an attribute of its own log line only.
  EXPECT_EQ(LogAttribute("onEnterRoom success, cost = 120", "client.VexaCost"),
            "120");
  EXPECT_EQ(LogAttribute(":accept callId=", "client.VexaCost"), "<none>");
}

// The caller gives up while the agent's phone rings: CANCEL gets 487 and
// the call ends with reason 6; answering afterwards finds nothing.
TEST_F(UserAgentRoutedCallTest, CallerCancelsBeforeTheAnswer) {
  ASSERT_TRUE(StartSipp(
      kCallerInvite + std::string("<pause milliseconds=\"300\"/>\n") +
          "<send><![CDATA[\n\n"
          "CANCEL sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
          "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-[pid]-inv\n"
          "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
          "To: <sip:1001@[remote_ip]:[remote_port]>\n"
          "Call-ID: [call_id]\nCSeq: 1 CANCEL\nMax-Forwards: 70\n"
          "Content-Length: 0\n\n]]></send>\n"
          "<recv response=\"200\"/>\n<recv response=\"487\"/>\n"
          "<send><![CDATA[\n\n"
          "ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
          "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-[pid]-inv\n"
          "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
          "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
          "Content-Length: 0\n\n]]></send>\n",
      false));
  ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
      << Diagnostics();
  EXPECT_EQ(SippExit(), 0) << Diagnostics();
  EXPECT_NE(Line("onNewSession").find("sessionDirection=0"), std::string::npos);
  EXPECT_EQ(Line("onEnded").rfind("onEnded reason=6 message=received a "
                                  "CANCEL from peer sessionId=",
                                  0),
            0u)
      << Line("onEnded");
  RecordingResult answer("answer");
  agent_->answer(&answer);
  ASSERT_TRUE(answer.WaitForLines(1, std::chrono::seconds(2)));
  EXPECT_EQ(answer.Lines()[0],
            "result answer code=20002 text=current no incoming calls to "
            "answer");
}

// A room that cannot be entered (an error, or 0: no entry either) fails
// the answer with 20002 and declines the caller with 603; the caller is
// never left ringing.
TEST_F(UserAgentRoutedCallTest, AnswerWhoseRoomFailsDeclinesTheCaller) {
  for (int room : {-1, 0}) {
    SCOPED_TRACE(room);
    listener_.Clear();
    ASSERT_TRUE(
        StartSipp(kCallerInvite + std::string("<recv response=\"603\"/>\n") +
                      "<send><![CDATA[\n\n"
                      "ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
                      "Via: SIP/2.0/TCP [local_ip]:[local_port];"
                      "branch=z9hG4bK-[pid]-inv\n"
                      "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
                      "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\n"
                      "Max-Forwards: 70\nContent-Length: 0\n\n]]></send>\n",
                  false));
    ASSERT_TRUE(WaitFor([&] { return !Line("onNewSession").empty(); }))
        << Diagnostics();
    cloud_->SetEnterRoomResult(room);
    RecordingResult answer("answer");
    agent_->answer(&answer);
    ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
        << Diagnostics();
    EXPECT_EQ(SippExit(), 0) << Diagnostics();
    EXPECT_EQ(answer.Lines(),
              std::vector<std::string>{
                  "result answer code=20002 text=accept call by vexa error"});
    EXPECT_EQ(Line("onEnded").rfind("onEnded reason=7 message=received a "
                                    "rejection from peer ,sip status code "
                                    "=603 , SipReason=Decline",
                                    0),
              0u)
        << Line("onEnded");
  }
}

// The agent hangs up an incoming call: while it rings the caller gets 603;
// once answered the agent's BYE carries the hang-up's Reason (reason 3).
TEST_F(UserAgentRoutedCallTest, AgentHangsUpAnIncomingCall) {
  const std::string ack_final =
      "<send><![CDATA[\n\n"
      "ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
      "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=z9hG4bK-[pid]-inv\n"
      "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
      "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
      "Content-Length: 0\n\n]]></send>\n";
  const std::string answer_bye =
      "<send><![CDATA[\n\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
      "[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n"
      "]]></send>\n";
  struct Case {
    bool answer;
    std::string after_ringing;
    std::string want;
  };
  const Case kCases[] = {
      {false, "<recv response=\"603\"/>\n" + ack_final,
       "onEnded reason=7 message=received a rejection from peer ,sip status "
       "code =603 , SipReason=Decline"},
      {true,
       "<recv response=\"200\" rrs=\"true\"/>\n" + InDialog("ACK", 1) +
           "<recv request=\"BYE\"/>\n" + answer_bye,
       "onEnded reason=3 message=ended locally via BYE ,sip status code =200 "
       ", SipReason=OK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    listener_.Clear();
    ASSERT_TRUE(StartSipp(kCallerInvite + c.after_ringing, false));
    ASSERT_TRUE(WaitFor([&] { return !Line("onNewSession").empty(); }))
        << Diagnostics();
    if (c.answer) {
      cloud_->SetEnterRoomResult(120);
      RecordingResult answer("answer");
      agent_->answer(&answer);
      ASSERT_TRUE(WaitFor([&] { return !answer.Lines().empty(); }));
      ASSERT_EQ(answer.Lines()[0], "result answer ok");
    }
    agent_->terminate();
    ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
        << Diagnostics();
    EXPECT_EQ(SippExit(), 0) << Diagnostics();
    EXPECT_EQ(Line("onEnded").rfind(c.want, 0), 0u) << Line("onEnded");
    if (c.answer) {
      const std::string wire = Messages();
      const size_t bye = wire.find("BYE sip:");
      ASSERT_NE(bye, std::string::npos) << wire;
      EXPECT_NE(wire.find("Reason: SIP;text=\"by user terminate\"", bye),
                std::string::npos);
    }
  }
}

// A second caller while the answered call is up hears 486 and the agent a
// warning naming both calls; the live call goes on (its DTMF INFO reaches
// the first caller, whose BYE then ends it).
TEST_F(UserAgentRoutedCallTest, SecondCallerIsBusyWhileACallIsUp) {
  ASSERT_TRUE(StartSipp(
      kCallerInvite + std::string("<recv response=\"200\" rrs=\"true\"/>\n") +
          InDialog("ACK", 1) +
          "<recv request=\"INFO\" timeout=\"10000\"/>\n"
          "<send><![CDATA[\n\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
          "[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n"
          "]]></send>\n" +
          InDialog("BYE", 2) + "<recv response=\"200\"/>\n",
      false));
  ASSERT_TRUE(WaitFor([&] { return !Line("onNewSession").empty(); }))
      << Diagnostics();
  cloud_->SetEnterRoomResult(120);
  RecordingResult answer("answer");
  agent_->answer(&answer);
  ASSERT_TRUE(WaitFor([&] { return !answer.Lines().empty(); }));
  ASSERT_EQ(answer.Lines()[0], "result answer ok");

  // The refused INVITE: no 180, the 486 at once.
  std::string refused = kCallerInvite;
  refused.erase(refused.find("<recv response=\"180\"/>"));
  ASSERT_TRUE(StartSipp(refused + "<recv response=\"486\"/>\n" +
                            "<send><![CDATA[\n\n"
                            "ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
                            "Via: SIP/2.0/TCP [local_ip]:[local_port];"
                            "branch=z9hG4bK-[pid]-inv\n"
                            "From: <sip:3003@[local_ip]:[local_port]>;"
                            "tag=[pid]F\n[last_To:]\nCall-ID: [call_id]\n"
                            "CSeq: 1 ACK\nMax-Forwards: 70\n"
                            "Content-Length: 0\n\n]]></send>\n",
                        false, true));
  EXPECT_EQ(SippExit(8000, &second_sipp_), 0) << Diagnostics();
  const std::string warning = Line("onWarning");
  EXPECT_EQ(warning.rfind("onWarning code=90001 message=The last session is "
                          "not over. new callID=",
                          0),
            0u)
      << warning;

  RecordingResult dtmf("dtmf");
  agent_->sendDTMF('7', &dtmf);
  ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
      << Diagnostics();
  EXPECT_EQ(SippExit(), 0) << Diagnostics();
  EXPECT_EQ(Line("onEnded").rfind("onEnded reason=4 ", 0), 0u);
  // One call rang; the refused one never reached the listener.
  int sessions = 0;
  for (const auto& line : listener_.Lines())
    sessions += line.rfind("onNewSession", 0) == 0;
  EXPECT_EQ(sessions, 1);
  const std::string first = Line("onNewSession");
  const size_t at = first.find("sessionID=") + 10;
  const std::string call_id = first.substr(at, first.find(' ', at) - at);
  EXPECT_NE(warning.find(", last callId=" + call_id), std::string::npos)
      << warning;
  EXPECT_NE(Messages().find("Signal=7"), std::string::npos);
}

// The app answers, sends DTMF and hangs up from inside the events and the
// result callbacks, on the stack's own thread: each operation is carried
// out after the callback that asked for it, and the call runs to its end.
// Incoming: onNewSession answers, the answer's success sends a digit, the
// digit's success hangs up. Outgoing: onNewSession answers (nothing rings:
// 20002 at once), onAccepted sends the digit, its success hangs up.
TEST_F(UserAgentRoutedCallTest, CallOperationsFromInsideTheCallbacks) {
  // The DTMF may reach sipp before it has sent its ACK (the agent sends it
  // as soon as its 200 is out, which the dialog allows), where a scenario
  // step cannot take it: sipp answers the INFO itself wherever it comes,
  // and the agent's wire shows what was sent.
  sipp_answers_info_ = true;
  const std::string then_bye =
      "<recv request=\"BYE\"/>\n" + std::string(kOkToLast);
  struct Case {
    const char* name;
    bool incoming;
    std::string scenario;
    std::string answer;
  };
  const Case kCases[] = {
      {"incoming", true,
       kCallerInvite + std::string("<recv response=\"200\" rrs=\"true\"/>\n") +
           InDialog("ACK", 1) + then_bye,
       "result answer ok"},
      {"outgoing", false, CalleeAnswers() + then_bye,
       "result answer code=20002 text=current no incoming calls to answer"},
  };
  cloud_->SetEnterRoomResult(120);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingResult dtmf("dtmf",
                         [&](const std::string&) { agent_->terminate(); });
    RecordingResult answer("answer", [&](const std::string& line) {
      if (line == "result answer ok")
        agent_->sendDTMF('4', &dtmf);
    });
    RecordingListener acting("", [&](const std::string& line) {
      if (line.rfind("onNewSession ", 0) == 0)
        agent_->answer(&answer);
      else if (line.rfind("onAccepted ", 0) == 0)
        agent_->sendDTMF('4', &dtmf);
    });
    agent_->setCallback(&acting);
    ASSERT_TRUE(StartSipp(c.scenario, !c.incoming));
    RecordingResult call("call");
    if (!c.incoming) {
      const std::string to = "2002@" + proxy_host_;
      KoraStartCallParams params;
      params.to = to.c_str();
      agent_->startCall(params, &call);
    }
    auto ended = [&] {
      for (const auto& line : acting.Lines()) {
        if (line.rfind("onEnded ", 0) == 0)
          return line;
      }
      return std::string();
    };
    const bool done = WaitFor([&] { return !ended().empty(); });
    agent_->setCallback(&listener_);
    ASSERT_TRUE(done) << ::testing::PrintToString(acting.Lines())
                      << Diagnostics();
    EXPECT_EQ(SippExit(), 0) << Diagnostics();
    EXPECT_EQ(answer.Lines(), std::vector<std::string>{c.answer});
    EXPECT_EQ(dtmf.Lines(), std::vector<std::string>{"result dtmf ok"});
    EXPECT_EQ(
        ended().rfind("onEnded reason=3 message=ended locally via BYE", 0), 0u)
        << ended();
    const std::string wire = Messages();
    EXPECT_NE(wire.find("Signal=4\r\nDuration=150"), std::string::npos) << wire;
  }
}

// The room's completion of an answer or an outgoing call runs at the
// room's first onEnterRoom only: a second one, while the call is up,
// neither answers again nor raises a second onNewSession.
TEST_F(UserAgentRoutedCallTest, ASecondRoomEntryRunsNoCompletion) {
  struct Case {
    const char* name;
    bool incoming;
    std::string scenario;
  };
  const Case kCases[] = {
      {"incoming", true,
       kCallerInvite + std::string("<recv response=\"200\" rrs=\"true\"/>\n") +
           InDialog("ACK", 1) + "<pause milliseconds=\"300\"/>\n" +
           InDialog("BYE", 2) + "<recv response=\"200\"/>\n"},
      {"outgoing", false,
       CalleeAnswers() + "<recv request=\"BYE\"/>\n" + kOkToLast},
  };
  cloud_->SetEnterRoomResult(120);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    listener_.Clear();
    ASSERT_TRUE(StartSipp(c.scenario, !c.incoming));
    RecordingResult answer("answer"), call("call");
    if (c.incoming) {
      ASSERT_TRUE(WaitFor([&] { return !Line("onNewSession").empty(); }))
          << Diagnostics();
      agent_->answer(&answer);
      ASSERT_TRUE(WaitFor([&] { return !answer.Lines().empty(); }));
    } else {
      const std::string to = "2002@" + proxy_host_;
      KoraStartCallParams params;
      params.to = to.c_str();
      agent_->startCall(params, &call);
      ASSERT_TRUE(WaitFor([&] { return !Line("onAccepted").empty(); }))
          << Diagnostics();
    }
    cloud_->RaiseEnterRoom(120);
    zy_shim::DispatchMainQueueDrain();
    // The room's event reached the stack's thread before this task.
    std::promise<void> passed;
    agent_->sipStackForTesting()->post([&] { passed.set_value(); });
    ASSERT_EQ(passed.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);
    if (c.incoming) {
      ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
          << Diagnostics();
    } else {
      agent_->terminate();
      ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
          << Diagnostics();
    }
    EXPECT_EQ(SippExit(), 0) << Diagnostics();
    EXPECT_EQ(answer.Lines(), c.incoming ? std::vector<std::string>{"result "
                                                                    "answer ok"}
                                         : std::vector<std::string>{});
    int sessions = 0;
    for (const auto& line : listener_.Lines())
      sessions += line.rfind("onNewSession", 0) == 0;
    EXPECT_EQ(sessions, 1) << ::testing::PrintToString(listener_.Lines());
  }
}

// The agent's call to a number kamailio routes by destination: the
// callee's answer carries kamailio's Record-Route, and the agent's ACK and
// BYE go back along it with the hang-up's Reason.
TEST_F(UserAgentRoutedCallTest, OutgoingCallFollowsTheRecordRoute) {
  ASSERT_TRUE(StartSipp(
      CalleeAnswers() + "<recv request=\"BYE\"/>\n" + kOkToLast, true));
  cloud_->SetEnterRoomResult(120);
  const std::string to = "2002@" + proxy_host_;
  KoraStartCallParams params;
  params.to = to.c_str();
  RecordingResult call("call");
  agent_->startCall(params, &call);
  ASSERT_TRUE(WaitFor([&] { return !Line("onAccepted").empty(); }))
      << Diagnostics();
  agent_->terminate();
  ASSERT_TRUE(WaitFor([&] { return !Line("onEnded").empty(); }))
      << Diagnostics();
  EXPECT_EQ(SippExit(), 0) << Diagnostics();
  EXPECT_EQ(Line("onEnded").rfind("onEnded reason=3 message=ended locally "
                                  "via BYE ,sip status code =200",
                                  0),
            0u)
      << Line("onEnded");
  const std::string log = kamailio_.LogText();
  EXPECT_NE(log.find("KREQ INVITE sip:2002@"), std::string::npos) << log;
  EXPECT_NE(log.find("KREQ ACK"), std::string::npos) << log;
  EXPECT_NE(log.find("KREQ BYE"), std::string::npos) << log;
  const std::string wire = Messages();
  const size_t bye = wire.find("BYE sip:");
  ASSERT_NE(bye, std::string::npos) << wire;
  EXPECT_NE(wire.find("Reason: SIP;text=\"by user terminate\"", bye),
            std::string::npos)
      << wire.substr(bye, 800);

  const auto spans = FinishAndReadSpans();
  const std::map<std::string, std::vector<std::string>> want = {
      {"onNewSession(CallOut)", {"onNewSession(180) come in", "vexa return"}},
      {"vexaRoomCallback",
       {"vexa enter room success", "send onNewSession(CallOut)"}},
      {"enterVexaRoom", {"vexa startLocalAudio", "vexa start enterRoom"}},
  };
  for (const auto& [name, events] : want) {
    SCOPED_TRACE(name);
    ASSERT_EQ(spans.count(name), 1u);
    EXPECT_EQ(spans.at(name), events);
  }
}

}  // namespace
}  // namespace kora
