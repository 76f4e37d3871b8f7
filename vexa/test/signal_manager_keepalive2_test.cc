// Staying in the room, further cases: the heartbeat over TCP, answers that
// come late or ask for a retry, a failing channel of another task,
// sub-packets of two senders and pieces told apart by index, custom
// messages of another user, and the calls into the local channels and the
// remote channels' proxy.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace sigtest {
namespace {

class KeepAlive2Test : public KeepAliveTest {
 protected:
  size_t RecvOf(uint32_t cmd) const {
    size_t n = 0;
    for (const Sent& r : recv_)
      n += r.e.cmd == cmd ? 1 : 0;
    return n;
  }
  static CrossRoomLinkMicParams UserLink() {
    CrossRoomLinkMicParams p;
    p.link_type = kCrossRoomLinkUser;
    p.destination_room_id = "r2";
    p.user_id = "u9";
    return p;
  }
  bool CountContains(const std::string& call) const {
    const auto& calls = remote_.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

TEST_F(KeepAlive2Test, HeartbeatOverTcpRejoinsAfter32Misses) {
  MakeManager();
  manager_->SetFixedTransportProtocol(kTransportProtocolTcp);
  link_->set_protocol(room_sim::Proto::kTcp);
  Join(Params());
  Pump(3000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  ASSERT_EQ(kTransportProtocolTcp, manager_->transport_protocol());
  core_->Silence("access1", true);
  // 1 s until the first miss, then 32 ticks of 500 ms (16 on UDP).
  const int64_t at = PumpUntil("OnConnectionStateChanged 3->1", 30000);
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
  Pump(14000);
  EXPECT_EQ(std::vector<std::string>{"OnJoinOtherRoom r2/u9 -3326 Request "
                                     "Timeout."},
            Events("OnJoinOtherRoom"));
  EXPECT_EQ(6u, SentOf(0x2017).size());
  EXPECT_EQ(6u, RecvOf(0x2018)) << "every answer came, each too late";
}

TEST_F(KeepAlive2Test, RetryAnswersKeepTheTaskWhileItHasRetries) {
  struct Case {
    const char* name;
    uint32_t cmd;
    int32_t error;
    int count;
    std::string expected;
    size_t sends;
  };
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
  EXPECT_LT(moved - error_ms, 10);
  Pump(500);
  EXPECT_EQ(1u, SentOf(0x2001).size() - 1) << "not resent to access1";
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(Sim(20002), *manager_->access_server());
}

TEST_F(KeepAlive2Test, SubPacketsOfTwoSendersFormTwoGroups) {
  // Only the access server in use may send once the room is entered; until
  // then pieces come from any access server of the answer. Clear frames,
  // so that the pieces of one session open in the next.
  room_sim::SimOptions options;
  options.encryption = false;
  MakeSim(options);
  JoinAndRun(500);
  ASSERT_TRUE(Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio), 2));
  std::vector<room_sim::RoomSimLink::Delivery> pieces =
      link_->ToClient(NowMs());
  ASSERT_EQ(2u, pieces.size());
  AddRule("access1", 0x2001, std::nullopt, /*silent=*/true);
  manager_->ReconnectForTesting(4);
  Pump(600);
  ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
  Inject(pieces[0].bytes, Sim(20001));
  Inject(pieces[0].bytes, Sim(20002));
  EXPECT_EQ(2u, manager_->sub_packet_group_count());
  Inject(pieces[0].bytes, Sim(20002));
  EXPECT_EQ(2u, manager_->sub_packet_group_count()) << "a duplicate piece";
  Inject(pieces[1].bytes, Sim(20002));
  EXPECT_EQ(1u, manager_->sub_packet_group_count());
  Inject(pieces[1].bytes, Sim(20001));
  EXPECT_EQ(0u, manager_->sub_packet_group_count());
}

TEST_F(KeepAlive2Test, SubPacketsAreToldApartByIndex) {
  // A host push cut into three pieces, sent again as the case says:
  // `other_body` replaces the piece's bytes, `total` the count it tells.
  struct Piece {
    uint32_t index;
    uint32_t total = 3;
    bool other_body = false;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    size_t answers;
  };
  const Case kCases[] = {
      {"in order", {{0}, {1}, {2}}, 3},
      {"out of order", {{2}, {0}, {1}}, 3},
      {"repeated index, same body", {{0}, {0}, {1}, {2}}, 4},
      {"repeated index, another body", {{0}, {1}, {1, 3, true}, {2}}, 4},
      {"repeated first index, another body", {{0}, {0, 3, true}, {2}, {1}}, 4},
      {"a piece telling fewer pieces", {{0}, {1, 2}, {1}, {2}}, 3},
      {"a piece telling more pieces", {{0}, {1}, {2, 4}, {2}}, 3},
      {"a later piece telling fewer", {{2}, {0, 1}, {1}, {0}}, 3},
  };
  // Clear frames, so that the pieces the simulator cuts can be read here.
  room_sim::SimOptions options;
  options.encryption = false;
  MakeSim(options);
  JoinAndRun(500);
  uint32_t group = 7000;
  uint64_t tinyid = 700;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string user = "u" + std::to_string(++tinyid);
    ASSERT_TRUE(Push(0x2102, HostPushBody(tinyid, user, kMediaStateAudio), 3));
    std::map<uint32_t, std::string> bodies;
    for (const auto& d : link_->ToClient(NowMs())) {
      room_sim::Frame frame;
      std::string why;
      room_sim::Tree body, piece;
      ASSERT_TRUE(room_sim::ParseFrame(d.bytes, &frame, &why)) << why;
      ASSERT_TRUE(room_sim::Tree::Decode(frame.body, &body));
      ASSERT_TRUE(body.Sub(13, &piece));
      bodies[static_cast<uint32_t>(piece.Uint(3))] = piece.Bytes(4);
    }
    ASSERT_EQ(3u, bodies.size());
    client_.events.clear();
    const size_t answers = SentOf(0x2301).size();
    ++group;
    for (const Piece& p : c.pieces) {
      room_sim::Tree piece;
      piece.AddVarint(1, group).AddVarint(2, p.total).AddVarint(3, p.index);
      const std::string& bytes = bodies[p.index];
      piece.AddBytes(4, p.other_body ? std::string(bytes.size(), 'x') : bytes);
      ASSERT_TRUE(Push(0x2300, piece));
      Pump(20);
    }
    EXPECT_EQ(1, client_.CountEvent("OnUserEnter " + user));
    EXPECT_EQ(0u, manager_->sub_packet_group_count());
    EXPECT_EQ(c.answers, SentOf(0x2301).size() - answers);
  }
}

TEST_F(KeepAlive2Test, CustomMessagesOfAnotherUser) {
  JoinAndRun(500);
  ASSERT_TRUE(Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio)));
  Pump(100);
  client_.events.clear();
  auto message = [this](uint64_t from, uint32_t stream, uint32_t seq,
                        bool ordered, const std::string& data) {
    std::string error;
    EXPECT_TRUE(core_->PushCustomMessage(manager_->tinyid(), from, stream, seq,
                                         /*reliable=*/true, ordered, data,
                                         &error))
        << error;
  };
  message(777, 1, 100, true, "a");
  message(777, 1, 101, true, "b");
  message(777, 1, 101, true, "b");  // a duplicate
  message(777, 1, 103, true, "d");  // 102 is missing
  message(777, 2, 7, false, "x");   // another stream, unordered
  message(888, 1, 5, true, "y");    // a sender not in the room
  Pump(200);
  EXPECT_EQ((std::vector<std::string>{
                "OnCustomMessageReceived 1 100 missed=0 user=u2 a",
                "OnCustomMessageReceived 1 101 missed=0 user=u2 b",
                "OnCustomMessageReceived 2 7 missed=0 user=u2 x",
                "OnCustomMessageReceived 1 5 missed=0 user= y"}),
            Events("OnCustomMessageReceived"));
  EXPECT_EQ(6, core_->CountCmd(true, 0x2404)) << "each one answered";
  // The missing one is waited for 5 s.
  Pump(4500);
  EXPECT_EQ(4u, Events("OnCustomMessageReceived").size());
  Pump(1000);
  EXPECT_EQ("OnCustomMessageReceived 1 103 missed=1 user=u2 d",
            Events("OnCustomMessageReceived").back());
}

TEST_F(KeepAlive2Test, ServerArqIsAnsweredThroughTheLocalChannels) {
  JoinAndRun(500);
  // Local channels that answer through this signal manager.
  LocalChannelManager local(nullptr, manager_->GetWeakPtr(), transport_.get(),
                            runner_, nullptr, runner_->clock());
  manager_->set_local_channel_manager(&local);
  room_sim::Tree entry;
  entry.AddVarint(1, manager_->tinyid()).AddVarint(2, 2).AddVarint(3, 41);
  room_sim::Tree body;
  body.AddTree(1, entry);
  ASSERT_TRUE(Push(0x2106, body));
  Pump(100);
  EXPECT_EQ(1, core_->CountCmd(true, 0x2107)) << "answered once";
  // Video control is not answered.
  room_sim::Tree key_frame;
  key_frame.AddVarint(1, 1).AddTree(
      2, room_sim::Tree().AddVarint(1, manager_->tinyid()).AddVarint(2, 2));
  ASSERT_TRUE(Push(0x2104, key_frame));
  Pump(100);
  EXPECT_EQ(0, core_->CountCmd(true, 0x2105));
  manager_->set_local_channel_manager(&local_);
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
  asks.resize(8);
  EXPECT_EQ((std::vector<std::string>{
                "GetStats(1)", "GetStats(1)", "GetStats(1)", "GetStats(0)",
                "GetStats(1)", "GetStats(1)", "GetStats(1)", "GetStats(0)"}),
            asks);
  EXPECT_GE(SentOf(0x2003).size(), 8u) << "each answer sends a heartbeat";

  // Mixing robots of a host push.
  room_sim::Tree robot;
  robot.AddVarint(1, 0x7eeeeeee11111111ull).AddBytes(2, "robot");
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
  ASSERT_TRUE(Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio)));
  Pump(100);
  EXPECT_TRUE(CountContains("UpdateMixingRobotList(0)")) << "robots gone";

  // Jitter-buffer parameters of a streaming-control push.
  room_sim::Tree jitter;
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
