// Staying in the room on virtual time against the in-process room
// simulator: the heartbeat over UDP and TCP, RTT, loss and quality, the
// network type and background, failover and reconnects, answers that
// come late or ask for a retry, the calls into the remote channels, and
// the leave.
#include "vexa/test/signal_manager_test_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace sigtest {
namespace {

// Drives the signal manager through a join against the simulated room, disturbs the simulator or
// calls the manager, pumps virtual time, and then checks the room state, the recorded events and
// points, and the frames sent. Simulator, manager and recorders belong to the fixture, so a loop
// over cases makes a new simulator and clears the recorders its counts rest on. Rules change an
// answer and Silence cuts a server off. They come after the join when the join must succeed, while
// a rule aimed at the enter has to be in place before it. Rejoins show as the state path 3->1,
// 1->2, 2->3.
TEST_F(KeepAliveTest, HeartbeatStopsAnsweringRejoinsAfterItsMisses) {
  struct Case {
    bool tcp;
    // The window, counted from the silence, lies around 1000 + 16 * 500 = 9000 ms. It leaves room
    // for where in its 500 ms period the heartbeat stands when the server goes quiet.
    int64_t min_ms;
    int64_t max_ms;
  };
  // 1 s until the first miss, then 16 ticks of 500 ms. (The simulator's
  // link carries no TCP in virtual time: the 32 misses of TCP are not
  // run here.)
  for (const Case& c : {Case{false, 8500, 9600}}) {
    MakeSim(room_sim::SimOptions());
    // Recorders outlive a case: joins.at(0) and the counts below would otherwise include what an
    // earlier row left behind.
    client_.events.clear();
    client_.joins.clear();
    sent_.clear();
    MakeManager();
    if (c.tcp)
      manager_->SetFixedTransportProtocol(kTransportProtocolTcp);
    Join(Params());
    Pump(3000);
    ASSERT_EQ(0, client_.joins.at(0).code) << c.tcp;
    EXPECT_GE(SentOf(0x2003).size(), 4u) << "a heartbeat every 500 ms";
    EXPECT_LT(manager_->GetRtt(), 100u);
    core_->Silence("access1", true);
    const int64_t at = PumpUntil("OnConnectionStateChanged 3->1", 20000);
    EXPECT_GE(at, c.min_ms) << c.tcp;
    EXPECT_LE(at, c.max_ms) << c.tcp;
    EXPECT_GE(at, 5000) << "never before 5 s without packets";
    EXPECT_EQ(4, manager_->enter_room_reason());
    // Point 34001 carries the reason of the rejoin as its value, the same 4 that
    // enter_room_reason() returns.
    EXPECT_EQ(1, client_.CountPoints(34001, 4));
    EXPECT_GE(ping_.signal_timeouts, 1);
    // The server answers again only after the loss was noticed; the rejoin can then go through.
    core_->Silence("access1", false);
    EXPECT_GE(PumpUntil("OnConnectionStateChanged 2->3", 5000), 0);
    // Events were cleared before the first join, so the count of one covers that join as well as
    // the rejoin.
    EXPECT_EQ(1, client_.CountEvent("OnConnectionStateChanged 1->2"));
    EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  }
}

// Each case replaces or delays the heartbeat answer after a normal join, then reads the RTT the
// manager worked out from it.
TEST_F(KeepAliveTest, RttFromTheAnswerKeepsLargeAndMendsNegative) {
  struct Case {
    const char* name;
    int64_t delay_ms;
    bool future_send_time;
    uint32_t rtt;
  };
  const Case kCases[] = {
      {"1500 ms is kept", 1500, false, 1500},
      {"negative becomes 10", 0, true, 10},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = 0x2003;
    rule.delay_ms = c.delay_ms;
    if (c.future_send_time) {
      room_sim::Tree rtt;
      // Field 1 is the send time the answer echoes. Set 100 s ahead, it makes now minus send time
      // about -100000 ms, which has to come out as 10 and not wrap to a huge unsigned number.
      rtt.AddVarint(1, static_cast<uint64_t>(NowMs() + 100000));
      rtt.AddVarint(2, 0).AddVarint(3, 1);
      room_sim::Tree body;
      // Equal counters, 10 expected and 10 received, keep loss out of this case.
      body.AddTree(2, rtt).AddVarint(3, 10).AddVarint(4, 10);
      rule.body = body;
    }
    core_->AddRule(rule);
    // Two heartbeat periods and a little more, plus the delay, so that at least one answer made by
    // the rule has arrived.
    Pump(1100 + c.delay_ms);
    EXPECT_EQ(c.rtt, manager_->GetRtt()) << c.name;
  }
}

TEST_F(KeepAliveTest, LossFromTheAnswersCounters) {
  struct Case {
    uint32_t expected;
    uint32_t received;
    int loss;
  };
  // Loss is the missing share in whole percent: 3 expected and 2 received give 100 / 3 = 33,
  // rounded down. Nothing expected gives 0 without a division, and more received than expected (5,
  // 10) gives 0, not an unsigned wrap.
  const Case kCases[] = {{10, 5, 50}, {0, 0, 0}, {5, 10, 0}, {3, 2, 33}};
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = 0x2003;
    room_sim::Tree rtt;
    // The send time is present only to make the answer complete; its RTT is not checked here.
    rtt.AddVarint(1, static_cast<uint64_t>(NowMs())).AddVarint(2, 0);
    room_sim::Tree body;
    body.AddTree(2, rtt).AddVarint(3, c.expected).AddVarint(4, c.received);
    rule.body = body;
    core_->AddRule(rule);
    Pump(1100);
    EXPECT_EQ(c.loss, manager_->loss_percent())
        << c.expected << "/" << c.received;
  }
}

// A larger number means worse quality. The silence of 3 s is well short of the roughly 9 s that
// start a rejoin, so the value still describes the same connection.
TEST_F(KeepAliveTest, QualityFallsToFiveWithoutAnswers) {
  JoinAndRun(1000);
  EXPECT_LE(manager_->network_quality(), 2);
  core_->Silence("access1", true);
  Pump(3000);
  EXPECT_GE(manager_->network_quality(), 5);
}

TEST_F(KeepAliveTest, NetworkTypeAndBackground) {
  struct Case {
    uint32_t from;
    uint32_t to;
    bool rejoins;
  };
  // Only the change between two non-zero types, 1 to 2, rejoins. Coming from 0 or going to 0
  // leaves the connection as it is.
  const Case kCases[] = {{0, 1, false}, {1, 2, true}, {2, 0, false}};
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    client_.points.clear();
    // Set before the join, so that the manager starts out with this type and sees just one change
    // afterwards.
    net_type_ = c.from;
    JoinAndRun(600);
    net_type_ = c.to;
    Pump(500);
    EXPECT_EQ(c.rejoins ? 1 : 0, client_.CountPoints(34001, 2))
        << c.from << "->" << c.to;
    if (c.rejoins) {
      EXPECT_EQ(2, manager_->enter_room_reason());
      Pump(1000);
      EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
    }
  }
  // The background state is reported once per change.
  background_ = 1;
  // Two seconds span several heartbeats, so a report on every tick would push the counts below
  // past one.
  Pump(2000);
  background_ = 0;
  Pump(2000);
  // Points were last cleared before the third case's join, and its manager is still running; the
  // counts therefore cover its start too.
  EXPECT_EQ(1, client_.CountPoints(37001, 1));
  EXPECT_EQ(1, client_.CountPoints(37001, 0));
}

TEST_F(KeepAliveTest, EnteredChannelErrorRejoinsAtOnce) {
  JoinAndRun(500);
  ASSERT_TRUE(manager_->entered_channel_id());
  // Cleared after the join, so that at(0) is the first event the channel error causes.
  client_.events.clear();
  manager_->OnTransportChannelError(*manager_->entered_channel_id());
  // Checked without pumping: the state change has to be reported inside the call itself.
  EXPECT_EQ("OnConnectionStateChanged 3->1", client_.events.at(0));
  EXPECT_EQ(1, client_.CountPoints(42001, 0));
  // One reconnect while one is scheduled.
  manager_->OnTransportChannelError(*manager_->entered_channel_id());
  // Still one after two errors, as the second finds a reconnect already scheduled.
  EXPECT_EQ(1, client_.CountPoints(34001, 4));
  Pump(2000);
  EXPECT_EQ(1, client_.CountEvent("OnConnectionStateChanged 1->2"));
  EXPECT_EQ(1, client_.CountEvent("OnConnectionStateChanged 2->3"));
  // Another channel's error is no reason to leave the server.
  manager_->OnTransportChannelError(*manager_->entered_channel_id() + 1000);
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
}

TEST_F(KeepAliveTest, ReconnectsGiveUpAfterThirtyMinutes) {
  JoinAndRun(500);
  // Both the signal server and the two access servers go quiet; any one of them answering could
  // let a reconnect succeed.
  core_->Silence("signal", true);
  core_->Silence("access1", true);
  core_->Silence("access2", true);
  Pump(10000);
  // Nothing answers: the clock may run in large steps.
  int errors = 0;
  // At most 200 steps of 10 s, or 2000 s, which is just above the 1800 s limit, so a manager that
  // never gives up ends the loop with errors at 0.
  for (int i = 0; i < 200 && !errors; ++i) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(10));
    errors = client_.CountEvent("OnError -3301 reconnection continues to fail");
  }
  EXPECT_EQ(1, errors);
  EXPECT_GE(NowMs() - start_ms_, 1800000);
  // The room is left for good: the remote channels stopped, no connection
  // kept, and nothing more is tried or told.
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
  EXPECT_FALSE(remote_.started());
  EXPECT_EQ(0u, manager_->network_channel_count_for_testing());
  // Taken after the room was left. Neither a requested reconnect, nor a channel error, nor 300 s
  // more may add a frame to it.
  const size_t sent = sent_.size();
  manager_->ReconnectForTesting(4);
  manager_->OnTransportChannelError(1);
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(300));
  EXPECT_EQ(1,
            client_.CountEvent("OnError -3301 reconnection continues to fail"));
  EXPECT_EQ(sent, sent_.size());
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
}

// One test walks through three leaves: answered, unanswered, and without a room. The recorders are
// cleared between them where a count would carry over.
TEST_F(KeepAliveTest, LeaveInEachState) {
  // Joined: the quit is answered.
  JoinAndRun(500);
  manager_->LeaveRoom(1, false);
  EXPECT_EQ(internal::kRoomStateRequestingLeaveRoom, manager_->GetRoomState());
  Pump(500);
  EXPECT_EQ(1u, SentOf(0x200D).size());
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
  // One at the leave, one at the quit answer.
  EXPECT_EQ(2, client_.CountPoints(31006, 0));
  EXPECT_EQ(1u, uploader_.uploads().size());

  // Joined, the quit never answered: 5 tries, then 31006 with -6.
  MakeSim(room_sim::SimOptions());
  client_.events.clear();
  client_.joins.clear();
  sent_.clear();
  JoinAndRun(500);
  core_->Silence("access1", true);
  manager_->LeaveRoom(1, false);
  // Long enough for all tries of the quit, yet shorter than the 9 s or so after which a silent
  // heartbeat would start a rejoin.
  Pump(7000);
  // Points are not cleared between the parts; the value -6 tells this one from the two with 0
  // above.
  EXPECT_EQ(1, client_.CountPoints(31006, -6));
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());

  // Outside a room: at once.
  client_.events.clear();
  MakeManager();
  manager_->LeaveRoom(1, false);
  // No pump since LeaveRoom: a manager that never joined reports the leave within the call.
  EXPECT_EQ(1, client_.CountPoints(31006, 5101));
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
}

TEST_F(KeepAliveTest, ASecondQuitAnswerDoesNothing) {
  room_sim::Rule rule;
  rule.server = "access1";
  rule.cmd = 0x200D;
  // The simulator delivers the quit answer twice.
  rule.dup = true;
  core_->AddRule(rule);
  JoinAndRun(500);
  manager_->LeaveRoom(1, false);
  Pump(1000);
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
  // The same two points as with a single answer, one at the leave and one at the first answer. A
  // third would mean the duplicate was handled as well.
  EXPECT_EQ(2, client_.CountPoints(31006, 0));
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
  EXPECT_EQ(0u, manager_->network_channel_count_for_testing());
}

// A leave asked for while the enter is unanswered waits a while for that answer. If it comes, the
// join is reported and a quit is sent; if not, the room is left without a quit, since the server
// never confirmed the enter.
TEST_F(KeepAliveTest, LeaveDuringTheEnterIsHeld) {
  struct Case {
    const char* name;
    int64_t enter_delay_ms;
    bool joined_first;
  };
  const Case kCases[] = {
      {"enter answered within the hold", 200, true},
      {"no answer within the hold", 2000, false},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.events.clear();
    client_.joins.clear();
    sent_.clear();
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = 0x2001;
    rule.delay_ms = c.enter_delay_ms;
    core_->AddRule(rule);
    MakeManager();
    Join(Params());
    // Steps in small pumps to stop right when the enter is under way, before its delayed answer
    // can arrive. The bound of 400 steps ends the loop if that state is never reached, and the
    // assertion after it then fails.
    for (int i = 0; i < 400 && manager_->GetRoomState() !=
                                   internal::kRoomStateRequestingJoinRoom;
         ++i) {
      Pump(kStepMs);
    }
    ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
    manager_->LeaveRoom(1, false);
    Pump(450);
    // At 450 ms the hold must still be running when no answer came. In the other case the answer
    // came at about 200 ms, so the leave may already be done.
    if (!c.joined_first) {
      EXPECT_EQ(0, client_.CountEvent("OnLeftRoom")) << c.name;
    }
    Pump(2500);
    EXPECT_EQ(1, client_.CountEvent("OnLeftRoom")) << c.name;
    EXPECT_EQ(c.joined_first ? 1u : 0u, SentOf(0x200D).size()) << c.name;
    if (c.joined_first) {
      ASSERT_EQ(1u, client_.joins.size());
      EXPECT_EQ(0, client_.joins[0].code);
    }
    EXPECT_TRUE(SentOf(0x2003).empty()) << "nothing held back is sent";
  }
}

TEST_F(KeepAliveTest, TerminationSendsOneQuit) {
  JoinAndRun(500);
  AppTerminateManager::SetLeaveRoomOnTerminateEnable(true);
  // Unlike LeaveRoom, this sends the quit but tells the client nothing, hence the zero OnLeftRoom
  // below.
  manager_->OnAppTerminate();
  Pump(3000);
  EXPECT_EQ(1u, SentOf(0x200D).size());
  EXPECT_EQ(0, client_.CountEvent("OnLeftRoom"));
}

TEST_F(KeepAlive2Test, HeartbeatOverTcpRejoinsAfter32Misses) {
  MakeManager();
  manager_->SetFixedTransportProtocol(kTransportProtocolTcp);
  // The simulated link has to speak the protocol the manager is fixed to, or the join would not
  // get through.
  link_->set_protocol(room_sim::Proto::kTcp);
  Join(Params());
  Pump(3000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  ASSERT_EQ(kTransportProtocolTcp, manager_->transport_protocol());
  core_->Silence("access1", true);
  // 1 s until the first miss, then 32 ticks of 500 ms (16 on UDP).
  const int64_t at = PumpUntil("OnConnectionStateChanged 3->1", 30000);
  // 1000 + 32 * 500 = 17000 ms, with the same margins as for UDP.
  EXPECT_GE(at, 16500);
  EXPECT_LE(at, 17600);
  EXPECT_EQ(4, manager_->enter_room_reason());
}

TEST_F(KeepAlive2Test, LateAnswersReachNoCallback) {
  JoinAndRun(500);
  // Each answer comes 7 s after its request: past the last of five
  // retries a second apart.
  AddRule("access1", 0x2017, std::nullopt, false, -1, /*delay_ms=*/7000);
  manager_->JoinOtherRoom(UserLink());
  // Sends go out at about 0 to 5 s, so the last answer arrives near 5 + 7 = 12 s; 14 s sees them
  // all in.
  Pump(14000);
  EXPECT_EQ(std::vector<std::string>{"OnJoinOtherRoom r2/u9 -3326 Request "
                                     "Timeout."},
            Events("OnJoinOtherRoom"));
  // The first send and five retries.
  EXPECT_EQ(6u, SentOf(0x2017).size());
  EXPECT_EQ(6u, RecvOf(0x2018)) << "every answer came, each too late";
}

TEST_F(KeepAlive2Test, RetryAnswersKeepTheTaskWhileItHasRetries) {
  struct Case {
    const char* name;
    uint32_t cmd;
    int32_t error;
    // How many requests the rule answers with the error: 1 lets the retry succeed, -1 applies to
    // every one.
    int count;
    std::string expected;
    size_t sends;
  };
  // Whether an error is retried depends on the command as well as the code: -102078 on a link but
  // not on a role change, -102042 on an unlink but not on a link. Once the retries are used up,
  // the last error reaches the callback as -7 with its text.
  const Case kCases[] = {
      {"-102078 on a link: resent", 0x2017, -102078, 1,
       "OnJoinOtherRoom r2/u9 0 OK.", 2},
      {"-102042 on an unlink: retried", 0x2019, -102042, 1,
       "OnLeftOtherRoom 0 OK.", 2},
      {"-102042 on a link: no retry", 0x2017, -102042, 1,
       "OnJoinOtherRoom r2/u9 -7 [-102042]denied", 1},
      {"-102078 on a change of role: not sequenced", 0x201D, -102078, 1,
       "OnSwitchRole -7 [-102078]denied role=21", 1},
      {"-102078 to the last retry", 0x2017, -102078, -1,
       "OnJoinOtherRoom r2/u9 -7 [-102078]denied", 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(500);
    // Cleared after the join and before the request, so that only the request's own results and
    // sends are counted.
    client_.events.clear();
    sent_.clear();
    AddRule("access1", c.cmd, c.error, false, c.count);
    if (c.cmd == 0x2017)
      manager_->JoinOtherRoom(UserLink());
    else if (c.cmd == 0x2019)
      manager_->LeaveOtherRoom(UserLink());
    else
      manager_->SwitchRole(kVexaRoleAudience, "", false);
    Pump(8000);
    // Collects all three kinds of result, so a callback of the wrong kind fails the comparison
    // too.
    std::vector<std::string> results;
    for (const char* kind :
         {"OnJoinOtherRoom", "OnLeftOtherRoom", "OnSwitchRole"}) {
      for (const std::string& e : Events(kind))
        results.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>{c.expected}, results);
    EXPECT_EQ(c.sends, SentOf(c.cmd).size());
  }
}

TEST_F(KeepAlive2Test, AnotherChannelsTaskTimesOutAtOnce) {
  MakeManager();
  // Added before the join, so that the enter to access1 stays pending and its task is there to be
  // failed.
  AddRule("access1", 0x2001, std::nullopt, /*silent=*/true);
  Join(Params());
  Pump(300);
  ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
  ASSERT_EQ(1u, SentOf(0x2001).size());
  const int64_t error_ms = ElapsedMs();
  // The transport reports channels by id only: every channel so far fails
  // in turn until the enter has moved on.
  for (uint32_t id = 1; id <= 16 && FirstSendMs(0x2001, Sim(20002)) < 0; ++id)
    manager_->OnTransportChannelError(id);
  const int64_t moved = FirstSendMs(0x2001, Sim(20002));
  ASSERT_GE(moved, 0) << "the enter task timed out at once";
  // Under 10 ms shows that the channel error moved the enter to the next server, without waiting
  // for a retry a second later.
  EXPECT_LT(moved - error_ms, 10);
  Pump(500);
  // Two sends in all, one to each server; taking off the one to the second server leaves the
  // original.
  EXPECT_EQ(1u, SentOf(0x2001).size() - 1) << "not resent to access1";
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(Sim(20002), *manager_->access_server());
}

TEST_F(KeepAlive2Test, RemoteChannelsAreAskedAndTold) {
  JoinAndRun(4000);
  // Statistics at each heartbeat; of every four, the first three ask for
  // the full set.
  std::vector<std::string> asks;
  for (const std::string& call : remote_.calls()) {
    if (call.rfind("GetStats(", 0) == 0)
      asks.push_back(call);
  }
  ASSERT_GE(asks.size(), 8u);
  // 4 s at one heartbeat per 500 ms give about eight asks; extra ones are dropped so that two full
  // rounds of four are compared.
  asks.resize(8);
  EXPECT_EQ((std::vector<std::string>{
                "GetStats(1)", "GetStats(1)", "GetStats(1)", "GetStats(0)",
                "GetStats(1)", "GetStats(1)", "GetStats(1)", "GetStats(0)"}),
            asks);
  EXPECT_GE(SentOf(0x2003).size(), 8u) << "each answer sends a heartbeat";

  // Mixing robots of a host push.
  room_sim::Tree robot;
  robot.AddVarint(1, 0x7eeeeeee11111111ull).AddBytes(2, "robot");
  // The host push lists one publisher, and the robot is added beside it in field 2, which gives
  // the count of 2 below.
  room_sim::Tree push = HostPushBody(777, "u2", kMediaStateAudio);
  push.AddTree(2, robot);
  ASSERT_TRUE(Push(0x2102, push));
  Pump(100);
  EXPECT_TRUE(CountContains("UpdateMixingRobotList(1)"));
  // The publishers reach the remote channels, with their data flags: the
  // publisher and the robot, as the push lists both.
  EXPECT_TRUE(CountContains("UpdateAVUserList(2,0,0)"));
  EXPECT_TRUE(CountContains("UpdateHostUserList(2,0)"));
  EXPECT_TRUE(
      manager_->IsDataFlagSet(internal::InnerChannelId(777, kStreamTypeAudio)));
  EXPECT_FALSE(manager_->IsDataFlagSet(
      internal::InnerChannelId(777, kStreamTypeBigVideo)));
  // The same push without the robot: each push replaces the robot list, so an absent robot is
  // removed.
  ASSERT_TRUE(Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio)));
  Pump(100);
  EXPECT_TRUE(CountContains("UpdateMixingRobotList(0)")) << "robots gone";

  // Jitter-buffer parameters of a streaming-control push.
  room_sim::Tree jitter;
  // Fields 6 and 7 come out as the two arguments of SetCacheParams, in that order.
  jitter.AddVarint(2, 20).AddVarint(6, 150).AddVarint(7, 900);
  room_sim::Tree control;
  control.AddTree(3, jitter);
  ASSERT_TRUE(Push(0x2100, control));
  Pump(100);
  EXPECT_TRUE(CountContains("SetCacheParams(150,900)"));
  EXPECT_TRUE(CountContains("SetNetEQParams(-1)"));
  EXPECT_EQ(1u, SentOf(0x2101).size());
}

}  // namespace
}  // namespace sigtest
}  // namespace vexa
