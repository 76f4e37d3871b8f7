#include "kora/sip/sipx/invite_session.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kora/sip/sipx/dialog_set.h"
#include "kora/sip/sipx/message.h"
#include "kora/sip/sipx/profile.h"
#include "kora/sip/sipx/stack.h"
#include "kora/testing/https_fake_peer.h"
#include "kora/testing/peer_process.h"

namespace kora {
namespace sipx {
namespace {

constexpr char kSipp[] = "/usr/bin/sipp";

std::string Message200(const char* body_lines) {
  return std::string(
             "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
             "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>;tag=2\r\nCall-ID: c\r\n"
             "CSeq: 1 INVITE\r\n") +
         body_lines;
}

TEST(InviteSessionOfferAnswerTest, BodyOrRoomStub) {
  const Message bodiless = Message::Parse(Message200("Content-Length: 0\r\n\r\n"));
  const Message sdp = Message::Parse(Message200(
      "Content-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n"));
  const Message vexa = Message::Parse(Message200(
      "Content-Type: application/vexa\r\nContent-Length: 8\r\n\r\nv = 0\r\n "));
  ASSERT_FALSE(bodiless.invalid());
  auto stub = InviteSession::OfferAnswerOf(bodiless, true);
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(stub->contentType(), "application/vexa");
  EXPECT_EQ(stub->data(), std::string("v = 0\r\n ", 8));
  EXPECT_EQ(InviteSession::OfferAnswerOf(bodiless, false), nullptr);
  for (bool room : {true, false}) {
    auto body = InviteSession::OfferAnswerOf(sdp, room);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->contentType(), "application/sdp");
    auto room_body = InviteSession::OfferAnswerOf(vexa, room);
    ASSERT_NE(dynamic_cast<VexaContents*>(room_body.get()), nullptr);
    EXPECT_EQ(room_body->encode(), std::string("v = 0\r\n ", 8));
  }
  EXPECT_STREQ(InviteSession::ReasonText(InviteSession::kRemoteBye),
               "received a BYE from peer");
  EXPECT_STREQ(InviteSession::ReasonText(InviteSession::kReferred),
               "ended due to being referred");
  EXPECT_STREQ(InviteSession::ReasonText(9), "");

  // The Reason header of a BYE or CANCEL keeps its text one quoted string.
  const struct {
    const char* text;
    const char* value;
  } kReasons[] = {
      {"by user terminate", "SIP;text=\"by user terminate\""},
      {"say \"no\"\\", "SIP;text=\"say \\\"no\\\"\\\\\""},
      {"two\r\nlines\x01", "SIP;text=\"twolines\""},
      {"", "SIP;text=\"\""},
  };
  for (const auto& c : kReasons)
    EXPECT_EQ(InviteSession::ReasonHeaderValue(c.text), c.value) << c.text;
}

// Records events; a client session is ended once connected, a server
// session rings and takes the offer with a room answer.
class CallHandler : public InviteSessionHandler {
 public:
  void onNewSession(InviteSession& s, const Message&) override {
    Add("new");
    if (!s.isClient())
      s.provisional(180);
  }
  void onProvisional(InviteSession&, const Message& m) override {
    Add("provisional " + std::to_string(m.statusCode()));
  }
  void onConnected(InviteSession& s, const Message&) override {
    Add("connected");
    if (s.isClient())
      s.end();
  }
  void onFailure(InviteSession&, const Message& m) override {
    Add("failure " + std::to_string(m.statusCode()));
  }
  void onOffer(InviteSession& s, const Message&, const Contents& o) override {
    Add("offer " + o.contentType() + " " + o.data());
    VexaContents answer("answer=1");
    s.accept(&answer);        // The INVITE's.
    s.provideAnswer(answer);  // A re-INVITE's.
  }
  void onAnswer(InviteSession&, const Message&, const Contents& a) override {
    Add("answer " + a.contentType() + " " + a.data());
  }
  void onTerminated(InviteSession&, int reason, const Message&) override {
    Add("terminated " + std::to_string(reason));
  }
  void onInfo(InviteSession&, const Message&) override { Add("info"); }
  void onInfoSuccess(InviteSession&, const Message&) override {}
  void onInfoFailure(InviteSession&, const Message&) override {}
  void onTrying(InviteSession&, const Message&) override { Add("trying"); }
  void onEarlyMedia(InviteSession&,
                    const Message&,
                    const Contents& body) override {
    Add("early media " + body.contentType());
  }
  void onStaleCallTimeout(InviteSession&) override { Add("stale"); }
  void onRedirected(InviteSession&, const Message& m) override {
    Add("redirected " + std::to_string(m.statusCode()));
  }
  void onForkDestroyed(InviteSession&) override { Add("fork destroyed"); }
  void onOfferRequired(InviteSession& s, const Message&) override {
    Add("offer required");
    s.provideOffer(VexaContents("offer=2"));
  }
  void onOfferRejected(InviteSession&, const Message*) override {
    Add("offer rejected");
  }
  void onMessage(InviteSession&, const Message& m) override {
    Add("message " + (m.contents() ? m.contents()->data() : ""));
  }
  void onRefer(InviteSession&, const Message&) override { Add("refer"); }
  void onReferNoSub(InviteSession&, const Message&) override {
    Add("refer without subscription");
  }

  bool WaitFor(const std::string& event, int ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
      for (const std::string& e : events_) {
        if (e.rfind(event, 0) == 0)
          return true;
      }
      return false;
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  void Add(const std::string& event) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(event);
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// sipp on 127.0.0.1 with a scenario of the test's, stopped by its pid.
class Sipp {
 public:
  Sipp() {
    char dir[] = "/tmp/kora_sippXXXXXX";
    if (mkdtemp(dir))
      dir_ = dir;
  }
  ~Sipp() {
    testing::StopPeer(&pid_);
    testing::RunQuiet("rm -rf '" + dir_ + "'");
  }
  // Runs `scenario` `calls` times from `port`, calling `target` when given.
  bool Start(const std::string& scenario, int port, const std::string& target,
             int calls) {
    const std::string file = dir_ + "/scenario.xml";
    std::ofstream(file) << scenario;
    std::vector<std::string> args = {kSipp,
                                     "-sf",
                                     file,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-m",
                                     std::to_string(calls),
                                     "-nostdin",
                                     "-timeout",
                                     "20s",
                                     "-timeout_error",
                                     "-trace_msg",
                                     "-message_file",
                                     dir_ + "/messages.log"};
    if (!target.empty())
      args.push_back(target);
    pid_ = testing::SpawnPeer(args, dir_ + "/sipp.out", dir_);
    return pid_ > 0;
  }
  // What sipp sent and received, and what it printed.
  std::string Log() const {
    std::ifstream messages(dir_ + "/messages.log"), out(dir_ + "/sipp.out");
    std::stringstream text;
    text << messages.rdbuf() << out.rdbuf();
    return text.str();
  }
  // Waits for sipp's end; its exit code (0: every call passed).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

constexpr char kBodilessAnswer[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="bodiless answer">
  <recv request="INVITE" crlf="true">
    <action>
      <ereg regexp="X-Vexa: 1" search_in="msg" check_it="true" assign_to="v"/>
    </action>
  </recv>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Content-Length: 0

]]></send>
  <send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Content-Length: 0

]]></send>
  <Reference variables="v"/>
  <recv request="ACK"/>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
</scenario>
)";

constexpr char kRoomOffer[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="room offer">
  <send retrans="500"><![CDATA[
INVITE sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag09[call_number]
To: <sip:1001@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:2002@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/vexa
Content-Length: [len]

room=42
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <recv response="200">
    <action>
      <ereg regexp="answer=1" search_in="body" check_it="true" assign_to="a"/>
    </action>
  </recv>
  <Reference variables="a"/>
  <send><![CDATA[
ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag09[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="50"/>
  <send retrans="500"><![CDATA[
BYE sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag09[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)";

class InviteSessionTest : public ::testing::Test {
 protected:
  void StartStack(int port, uint32_t stale_call_ms = 180000) {
    Stack::Options options;
    options.bind_address = "127.0.0.1";
    options.bind_port = static_cast<uint16_t>(port);
    options.system_roots_file = "";
    options.stale_call_ms = stale_call_ms;
    stack_ = std::make_unique<Stack>(options, &profile_, &factory_);
    stack_->setInviteSessionHandler(&handler_);
    ASSERT_TRUE(stack_->waitUntilStarted(5000));
  }
  Profile profile_;
  DialogSetFactory factory_;
  CallHandler handler_;
  std::unique_ptr<Stack> stack_;
};

TEST_F(InviteSessionTest, BodilessAnswerIsTheRoomStubInRoomMode) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  const int sipp_port = testing::HttpsFakePeer::PickFreePort();
  Sipp sipp;
  ASSERT_TRUE(sipp.Start(kBodilessAnswer, sipp_port, "", 1));
  profile_.setRoomMode(true);
  StartStack(0);
  NameAddr target;
  ASSERT_EQ(NameAddr::parse("sip:2002@127.0.0.1:" + std::to_string(sipp_port),
                            &target),
            0);
  // sipp may still be binding: a refused first INVITE is sent again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    handler_.Clear();
    stack_->makeInviteSession(target,
                              std::make_unique<DialogSet>("UAC(INVITE)"),
                              {{"X-Kora-FORM-SEATUSERID", "s1"}}, nullptr);
    ASSERT_TRUE(handler_.WaitFor("terminated", 10000));
    if (handler_.Events().size() > 2)
      break;
    usleep(50 * 1000);
  }
  EXPECT_EQ(handler_.Events(),
            (std::vector<std::string>{
                "new", "provisional 180", "connected",
                std::string("answer application/vexa v = 0\r\n ", 32),
                "terminated 3"}));
  EXPECT_EQ(sipp.Wait(), 0);
}

TEST_F(InviteSessionTest, RoomModeOffSendsNoRoomHeaderAndHasNoAnswer) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  // The same answer, with sipp refusing an INVITE that carries X-Vexa.
  std::string scenario = kBodilessAnswer;
  const std::string check = "check_it=\"true\"";
  scenario.replace(scenario.find(check), check.size(),
                   "check_it_inverse=\"true\"");
  const int sipp_port = testing::HttpsFakePeer::PickFreePort();
  Sipp sipp;
  ASSERT_TRUE(sipp.Start(scenario, sipp_port, "", 1));
  profile_.setRoomMode(false);
  StartStack(0);
  NameAddr target;
  ASSERT_EQ(NameAddr::parse("sip:2002@127.0.0.1:" + std::to_string(sipp_port),
                            &target),
            0);
  for (int attempt = 0; attempt < 20; ++attempt) {
    handler_.Clear();
    stack_->makeInviteSession(target,
                              std::make_unique<DialogSet>("UAC(INVITE)"), {},
                              nullptr);
    ASSERT_TRUE(handler_.WaitFor("terminated", 10000));
    if (handler_.Events().size() > 2)
      break;
    usleep(50 * 1000);
  }
  EXPECT_EQ(handler_.Events(),
            (std::vector<std::string>{"new", "provisional 180", "connected",
                                      "terminated 3"}));
  EXPECT_EQ(sipp.Wait(), 0);
}

TEST_F(InviteSessionTest, ArrivingRoomOfferIsAnsweredInTheRoomType) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  const int port = testing::HttpsFakePeer::PickFreePort();
  const int sipp_port = testing::HttpsFakePeer::PickFreePort();
  StartStack(port);
  Sipp sipp;
  ASSERT_TRUE(sipp.Start(kRoomOffer, sipp_port,
                         "127.0.0.1:" + std::to_string(port), 1));
  ASSERT_TRUE(handler_.WaitFor("terminated", 10000));
  EXPECT_EQ(sipp.Wait(), 0);
  const auto events = handler_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "new");
  EXPECT_EQ(events[1].rfind("offer application/vexa room=42", 0), 0u)
      << events[1];
  EXPECT_EQ(events[2], "connected");
  EXPECT_EQ(events[3], "terminated 4");
}

// A far end that challenges the INVITE once (401, as a UAS may; a proxy's
// 407 takes the same path), checks the resent INVITE's digest for 1001 and
// answers 200 when it holds, 403 when not; CHALLENGES=2 challenges the
// resent INVITE too.
constexpr char kChallenge[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="challenge">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 401 Unauthorized
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag07[call_number]
[last_Call-ID:]
[last_CSeq:]
WWW-Authenticate: Digest realm="kora.test", nonce="n-[pid]-[call_number]", algorithm=MD5
Content-Length: 0

]]></send>
  <recv request="ACK"/>
  <recv request="INVITE">
    <action>
      <verifyauth assign_to="authvalid" username="1001" password="pw-1001"/>
    </action>
  </recv>
  CHALLENGE_AGAIN
  <nop hide="true" test="authvalid" next="good"/>
  <send><![CDATA[
SIP/2.0 403 Forbidden
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag07[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="ACK" next="end"/>
  <label id="good"/>
  <send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag07[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Content-Length: 0

]]></send>
  <recv request="ACK"/>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <label id="end"/>
</scenario>
)";

constexpr char kSecondChallenge[] = R"(<send><![CDATA[
SIP/2.0 401 Unauthorized
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag07[call_number]
[last_Call-ID:]
[last_CSeq:]
WWW-Authenticate: Digest realm="kora.test", nonce="m-[pid]-[call_number]", algorithm=MD5
Content-Length: 0

]]></send>
  <recv request="ACK" next="end"/>)";

// A challenged INVITE goes again once with the profile's credential: the
// right one connects, a wrong one meets the far end's refusal, and a second
// challenge of the resent INVITE is the refusal itself.
TEST_F(InviteSessionTest, ChallengedInviteIsResentOnceWithTheCredential) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  struct Case {
    const char* name;
    const char* password;
    bool challenge_again;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"right", "pw-1001", false, {"new", "connected", "terminated 3"}},
      {"wrong", "not-it", false, {"failure 403", "terminated 7"}},
      {"twice", "pw-1001", true, {"failure 401", "terminated 7"}},
  };
  StartStack(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scenario = kChallenge;
    const std::string mark = "CHALLENGE_AGAIN";
    scenario.replace(scenario.find(mark), mark.size(),
                     c.challenge_again ? kSecondChallenge : "");
    profile_.setDigestCredential("1001", c.password);
    const int sipp_port = testing::HttpsFakePeer::PickFreePort();
    Sipp sipp;
    ASSERT_TRUE(sipp.Start(scenario, sipp_port, "", 1));
    NameAddr target;
    ASSERT_EQ(NameAddr::parse(
                  "sip:2002@127.0.0.1:" + std::to_string(sipp_port), &target),
              0);
    for (int attempt = 0; attempt < 20; ++attempt) {
      handler_.Clear();
      stack_->makeInviteSession(target,
                                std::make_unique<DialogSet>("UAC(INVITE)"), {},
                                nullptr);
      ASSERT_TRUE(handler_.WaitFor("terminated", 10000));
      // sipp may still be binding: the stack's own 503 is tried again.
      if (handler_.Events()[0] != "failure 503")
        break;
      usleep(50 * 1000);
    }
    EXPECT_EQ(handler_.Events(), c.events);
    EXPECT_EQ(sipp.Wait(), 0);
  }
}

// The far end's answers to an INVITE, each a step of a table: what the
// stack makes of them.
constexpr char kAnswerHead[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="answers">
  <recv request="INVITE"/>
)";

// One answer to the INVITE, on the dialog of `tag` (none without one).
std::string Answer(const std::string& status,
                   const std::string& tag,
                   const std::string& extra = "",
                   const std::string& retrans = "",
                   const std::string& contact =
                       "<sip:[local_ip]:[local_port];transport=[transport]>") {
  return "  <send" + retrans + "><![CDATA[\nSIP/2.0 " + status +
         "\n[last_Via:]\n[last_From:]\n[last_To:]" +
         (tag.empty() ? "" : ";tag=" + tag + "[pid]") +
         "\n[last_Call-ID:]\n[last_CSeq:]\nContact: " + contact + "\n" + extra +
         (extra.find("Content-Length") == std::string::npos
              ? "Content-Length: 0\n"
              : "") +
         "\n]]></send>\n";
}

constexpr char kByeAnswered[] = R"(  <recv request="ACK"/>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)";

// A call the stack cancels: the CANCEL's 200 and the INVITE's 487, which
// carries the INVITE's CSeq number.
constexpr char kCancelled[] = R"(  <recv request="CANCEL"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=A[pid]
[last_Call-ID:]
CSeq: [last_cseq_number] INVITE
Content-Length: 0

]]></send>
  <recv request="ACK"/>
)";

// The events of an outgoing call as the far end answers: early media,
// forks, redirections and a call that rings past the stale-call time
// (cancelled by the stack).
TEST_F(InviteSessionTest, AnswersToTheInviteBecomeTheirEvents) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  struct Case {
    const char* name;
    std::string answers;
    std::vector<std::string> events;
  };
  const std::string early_body =
      "Content-Type: application/sdp\nContent-Length: [len]\n\nv=0\n";
  // 17 forks ring; the stack tells 16 apart, so the answer of the first
  // ends 15 others.
  std::string many_forks;
  std::vector<std::string> many_events = {"new"};
  for (int i = 0; i < 17; ++i) {
    many_forks += Answer("180 Ringing", "F" + std::to_string(i) + "x");
    many_events.push_back("provisional 180");
  }
  many_forks += Answer("200 OK", "F0x", "", " retrans=\"500\"") + kByeAnswered;
  many_events.push_back("connected");
  many_events.insert(many_events.end(), 15, "fork destroyed");
  many_events.push_back("terminated 3");
  const Case cases[] = {
      {"ringing, early media on a second fork",
       Answer("100 Trying", "") + Answer("180 Ringing", "A") +
           Answer("183 Session Progress", "B", early_body) +
           Answer("200 OK", "A", "", " retrans=\"500\"") + kByeAnswered,
       // sofia keeps the 100 to itself.
       {"new", "provisional 180", "provisional 183",
        "early media application/sdp", "connected", "fork destroyed",
        "terminated 3"}},
      {"redirected, and the INVITE follows",
       Answer("302 Moved Temporarily", "A", "", "",
              "<sip:3003@[local_ip]:[local_port]>") +
           "  <recv request=\"ACK\"/>\n  <recv request=\"INVITE\"/>\n" +
           Answer("486 Busy Here", "C") + "  <recv request=\"ACK\"/>\n",
       {"redirected 302", "failure 486", "terminated 7"}},
      {"a redirection sofia does not follow",
       Answer("301 Moved Permanently", "A", "", "",
              "<sip:3003@[local_ip]:[local_port]>") +
           "  <recv request=\"ACK\"/>\n",
       {"redirected 301", "failure 301", "terminated 7"}},
      {"more forks than are told apart", many_forks, many_events},
      {"rings past the stale-call time",
       Answer("180 Ringing", "A") + kCancelled,
       {"new", "provisional 180", "stale", "failure 487", "terminated 1"}},
  };
  profile_.setRoomMode(false);
  StartStack(0, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int sipp_port = testing::HttpsFakePeer::PickFreePort();
    Sipp sipp;
    ASSERT_TRUE(sipp.Start(kAnswerHead + c.answers + "</scenario>\n", sipp_port,
                           "", 1));
    NameAddr target;
    ASSERT_EQ(NameAddr::parse("sip:2002@127.0.0.1:" + std::to_string(sipp_port),
                              &target),
              0);
    for (int attempt = 0; attempt < 20; ++attempt) {
      handler_.Clear();
      stack_->makeInviteSession(
          target, std::make_unique<DialogSet>("UAC(INVITE)"), {}, nullptr);
      ASSERT_TRUE(handler_.WaitFor("terminated", 10000));
      // sipp may still be binding: the stack's own 503 is tried again.
      const auto events = handler_.Events();
      if (std::find(events.begin(), events.end(), "failure 503") ==
          events.end())
        break;
      usleep(50 * 1000);
    }
    EXPECT_EQ(handler_.Events(), c.events);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Log();
  }
}

// A caller's requests within the call: a re-INVITE without a body gets the
// handler's offer (whose answer comes with the ACK), one with a body the
// handler's answer; a MESSAGE is answered 200, REFERs (with and without
// their subscription) are declined.
constexpr char kInDialog[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="in dialog">
  <send retrans="500"><![CDATA[
INVITE sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag10[call_number]
To: <sip:1001@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:2002@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/vexa
Content-Length: [len]

room=42
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
  <recv response="200"/>
  <send><![CDATA[
ACK sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag10[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  REQUESTS
  <send retrans="500"><![CDATA[
BYE sip:1001@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag10[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 9 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)";

// One request of the caller in the call: `method` with CSeq `cseq`, the
// extra header lines and body, and the answer sipp waits for, whose body
// must hold `expect` when given.
std::string InDialog(const std::string& method,
                     int cseq,
                     const std::string& extra,
                     const std::string& body,
                     int status,
                     const std::string& expect = "") {
  std::string text =
      "<send retrans=\"500\"><![CDATA[\n" + method +
      " sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
      "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
      "From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag10"
      "[call_number]\n[last_To:]\nCall-ID: [call_id]\nCSeq: " +
      std::to_string(cseq) + " " + method +
      "\nContact: <sip:2002@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
      extra;
  text += body.empty() ? "Content-Length: 0\n\n"
                       : "Content-Type: application/vexa\n"
                         "Content-Length: [len]\n\n" +
                             body + "\n";
  text += "]]></send>\n";
  if (method == "INVITE")
    text += "<recv response=\"100\" optional=\"true\"/>\n";
  text += "<recv response=\"" + std::to_string(status) + "\"";
  if (expect.empty())
    return text + "/>\n";
  return text + ">\n<action><ereg regexp=\"" + expect +
         "\" search_in=\"body\" check_it=\"true\" assign_to=\"b" +
         std::to_string(cseq) +
         "\"/></action>\n</recv>\n"
         "<Reference variables=\"b" +
         std::to_string(cseq) + "\"/>\n";
}

std::string InDialogAck(int cseq, const std::string& body) {
  std::string text =
      "<send><![CDATA[\nACK sip:1001@[remote_ip]:[remote_port] SIP/2.0\n"
      "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
      "From: <sip:2002@[local_ip]:[local_port]>;tag=[pid]SIPpTag10"
      "[call_number]\n[last_To:]\nCall-ID: [call_id]\nCSeq: " +
      std::to_string(cseq) + " ACK\nMax-Forwards: 70\n";
  text += body.empty() ? "Content-Length: 0\n\n"
                       : "Content-Type: application/vexa\n"
                         "Content-Length: [len]\n\n" +
                             body + "\n";
  return text + "]]></send>\n";
}

TEST_F(InviteSessionTest, RequestsWithinTheCallReachTheHandler) {
  if (access(kSipp, X_OK) != 0)
    GTEST_SKIP() << "sipp not installed";
  const int port = testing::HttpsFakePeer::PickFreePort();
  const int sipp_port = testing::HttpsFakePeer::PickFreePort();
  StartStack(port);
  std::string scenario = kInDialog;
  const std::string requests =
      InDialog("INVITE", 2, "", "", 200, "offer=2") +
      InDialogAck(2, "answer=3") +
      InDialog("INVITE", 3, "", "room=43", 200, "answer=1") +
      InDialogAck(3, "") + InDialog("MESSAGE", 4, "", "hello", 200) +
      InDialog("REFER", 5, "Refer-To: <sip:5005@127.0.0.1>\n", "", 603) +
      InDialog("REFER", 6, "Refer-To: <sip:5005@127.0.0.1>\nRefer-Sub: false\n",
               "", 603);
  const std::string mark = "REQUESTS";
  scenario.replace(scenario.find(mark), mark.size(), requests);
  Sipp sipp;
  ASSERT_TRUE(
      sipp.Start(scenario, sipp_port, "127.0.0.1:" + std::to_string(port), 1));
  ASSERT_TRUE(handler_.WaitFor("terminated", 15000));
  EXPECT_EQ(sipp.Wait(), 0) << sipp.Log();
  std::vector<std::string> events = handler_.Events();
  // Bodies as far as their first line.
  for (std::string& e : events)
    e = e.substr(0, e.find_first_of("\r\n"));
  EXPECT_EQ(events,
            (std::vector<std::string>{
                "new", "offer application/vexa room=42", "connected",
                "offer required", "answer application/vexa answer=3",
                "offer application/vexa room=43", "message hello", "refer",
                "refer without subscription", "terminated 4"}));
}

}  // namespace
}  // namespace sipx
}  // namespace kora
