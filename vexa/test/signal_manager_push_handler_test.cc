// What the access server pushes, on virtual time against the in-process
// room simulator: the answers to pushes, wrong room indexes, kick-outs
// and redirects, packets in pieces, custom messages of another user and
// the server's ARQ requests.
#include "vexa/test/signal_manager_test_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vexa {
namespace sigtest {
namespace {

TEST_F(KeepAliveTest, PushesAreAnswered) {
  struct Case {
    const char* name;
    uint32_t cmd;
    uint32_t answer;
    room_sim::Tree body;
  };
  const Case kCases[] = {
      {"ping", 0x210E, 0x210F, room_sim::Tree()},
      {"host push", 0x2102, 0x2103, room_sim::Tree()},
      {"incremental sync", 0x2108, 0x2109, room_sim::Tree().AddVarint(2, 1)},
      {"cdn state", 0x2039, 0x203A, room_sim::Tree().AddBytes(2, "rtmp://a")},
  };
  JoinAndRun(500);
  for (const Case& c : kCases) {
    const size_t before = SentOf(c.answer).size();
    ASSERT_TRUE(Push(c.cmd, c.body)) << c.name;
    Pump(100);
    EXPECT_EQ(before + 1, SentOf(c.answer).size()) << c.name;
  }
}

TEST_F(KeepAliveTest, WrongRoomIndexIsDroppedAndRateLimited) {
  JoinAndRun(500);
  const uint32_t wrong = manager_->room_index() + 1;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Push(0x210E, room_sim::Tree(), 1, {}, wrong));
    Pump(1000);
  }
  EXPECT_TRUE(SentOf(0x210F).empty());
  // Never the first, then once past each 90 s.
  EXPECT_EQ(2, client_.CountPoints(39001, 30004));
}

TEST_F(KeepAliveTest, KickOutIsAnswered) {
  JoinAndRun(500);
  std::string error;
  ASSERT_TRUE(core_->Kick(manager_->tinyid(), 7, "bye", &error));
  Pump(100);
  EXPECT_EQ(1, client_.CountEvent("OnKickOut 7 bye"));
  EXPECT_EQ(1u, SentOf(0x210B).size());
}

TEST_F(KeepAliveTest, RedirectRejoinsWithItsCode) {
  JoinAndRun(500);
  std::string error;
  ASSERT_TRUE(core_->Redirect(manager_->tinyid(), 3, "move", &error));
  Pump(100);
  EXPECT_EQ(1u, SentOf(0x2113).size());
  EXPECT_EQ(6, manager_->enter_room_reason());
  EXPECT_EQ(1, client_.CountPoints(34001, 6));
  Pump(2000);
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_GE(SentOf(0x2001).size(), 2u);
}

TEST_F(KeepAliveTest, HostPushInPiecesReassembles) {
  JoinAndRun(500);
  client_.events.clear();
  ASSERT_TRUE(
      Push(0x2102, HostPushBody(777, "u2", kMediaStateAudio), 3, {2, 0, 1}));
  Pump(200);
  const std::vector<Sent> answers = SentOf(0x2301);
  ASSERT_EQ(3u, answers.size());
  EXPECT_EQ(2, answers[0].e.code);
  EXPECT_EQ(0, answers[1].e.code);
  EXPECT_EQ(1, answers[2].e.code);
  EXPECT_EQ(1u, SentOf(0x2103).size());
  EXPECT_EQ(1, client_.CountEvent("OnUserEnter u2"));
  EXPECT_EQ(1, client_.CountEvent("OnUserOnline u2"));
  EXPECT_EQ(0u, manager_->sub_packet_group_count());

  // The next push lists another user: u2 stops publishing.
  ASSERT_TRUE(Push(0x2102, HostPushBody(778, "u3", kMediaStateAudio)));
  Pump(200);
  EXPECT_EQ(1, client_.CountEvent("OnUserExit u2"));
  EXPECT_EQ(1, client_.CountEvent("OnUserEnter u3"));
  // A push listing nobody: the last publisher is gone too.
  ASSERT_TRUE(Push(0x2102, room_sim::Tree()));
  Pump(200);
  EXPECT_EQ(1, client_.CountEvent("OnUserExit u3"));
  EXPECT_TRUE(manager_->av_user_list().empty());
}

TEST_F(KeepAliveTest, SubPacketLimits) {
  struct Case {
    const char* name;
    uint32_t total;
    uint32_t index;
    size_t bytes;
    bool answered;
  };
  const Case kCases[] = {
      {"index at the count", 2, 2, 10, false},
      {"count 0", 0, 0, 10, false},
      {"count above 1024", 1025, 0, 10, false},
      {"count 1024", 1024, 1023, 10, true},
      {"a group past 1 MiB", 2, 0, 1024 * 1024 + 1, false},
  };
  JoinAndRun(500);
  uint32_t group = 5000;
  for (const Case& c : kCases) {
    const size_t before = SentOf(0x2301).size();
    const size_t groups = manager_->sub_packet_group_count();
    room_sim::Tree piece;
    piece.AddVarint(1, ++group).AddVarint(2, c.total).AddVarint(3, c.index);
    piece.AddBytes(4, std::string(c.bytes, 'x'));
    ASSERT_TRUE(Push(0x2300, piece)) << c.name;
    Pump(100);
    EXPECT_EQ(before + (c.answered ? 1 : 0), SentOf(0x2301).size()) << c.name;
    // Only a kept piece leaves a group waiting for the rest.
    EXPECT_EQ(groups + (c.answered ? 1 : 0), manager_->sub_packet_group_count())
        << c.name;
  }
  // 33 incomplete groups keep 32.
  for (int i = 0; i < 40; ++i) {
    room_sim::Tree piece;
    piece.AddVarint(1, ++group).AddVarint(2, 2).AddVarint(3, 0);
    piece.AddBytes(4, "x");
    ASSERT_TRUE(Push(0x2300, piece));
    Pump(20);
  }
  EXPECT_EQ(32u, manager_->sub_packet_group_count());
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

}  // namespace
}  // namespace sigtest
}  // namespace vexa
