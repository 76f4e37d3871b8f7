#include "vexa/test/signal_manager_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vexa {
namespace sigtest {
namespace {

// --- the join --------------------------------------------------------------

TEST_F(SignalManagerTest, JoinsByKeyExchangeAndKeepsTheToken) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ("OK.", client_.joins[0].message);
  EXPECT_EQ(kVexaRoleAnchor, client_.joins[0].role);
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  EXPECT_EQ(3u, manager_->connection_state());
  EXPECT_EQ(Sim(20001), *manager_->access_server());
  EXPECT_EQ(1u, client_.configs.size()) << "configuration answered";
  EXPECT_LT(manager_->room_index(), 1000u);
  EXPECT_GE(manager_->room_index(), 100u);

  // One query only: the 300-ms post found the join past the query.
  ASSERT_EQ(1u, SentOf(0x3001).size());
  EXPECT_EQ("key", SentOf(0x3001)[0].e.auth);
  EXPECT_EQ(1, core_->CountCmd(true, 0x3001));

  for (uint32_t event : {30001u, 30005u, 30006u})
    EXPECT_EQ(1, client_.CountPoints(event, 0)) << event;
  EXPECT_EQ(1, client_.CountPoints(30013, 0));

  EXPECT_EQ(1, local_.state_for_testing()) << "local channels started";
  EXPECT_TRUE(remote_.started());
  EXPECT_EQ(16u, remote_.key_length());

  // The record: the answer's room key, tag length and tinyid, and the
  // validity (7 days in the simulator) as seconds since 1601.
  auto record = StoredToken();
  ASSERT_TRUE(record);
  EXPECT_EQ(16u, record->key.size());
  EXPECT_EQ(static_cast<uint32_t>(core_->options().tag_len),
            record->tag_length);
  EXPECT_EQ(manager_->tinyid(), record->tinyid);
  const int64_t answer_wall_s = (kWallStartMs + NowMs()) / 1000;
  EXPECT_NEAR(
      static_cast<double>(answer_wall_s + 7 * 24 * 3600 + kSeconds1601To1970),
      static_cast<double>(record->expire_seconds), 2.0);
}

TEST_F(SignalManagerTest, SecondJoinOnTheSameStoreTakesTheTokenPath) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  const uint64_t tinyid = manager_->tinyid();
  sent_.clear();
  client_.joins.clear();

  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  ASSERT_FALSE(SentOf(0x3001).empty());
  EXPECT_EQ("token", SentOf(0x3001)[0].e.auth);
  EXPECT_EQ(tinyid, manager_->tinyid());
}

TEST_F(SignalManagerTest, JoinChecksParametersInOrder) {
  struct Case {
    const char* name;
    uint32_t room;
    std::string str_room;
    uint32_t app;
    std::string user;
    std::string sig;
    int32_t code;
    const char* message;
  };
  const Case kCases[] = {
      {"invalid room id", kInvalidRoomId, "", kApp, "u", "s", -3318,
       "Room id is invalid!"},
      {"room 0", 0, "", kApp, "u", "s", -3318, "Room id is invalid!"},
      {"65-byte string", kInvalidRoomId, std::string(65, 'a'), kApp, "u", "s",
       -3318, "Room id is invalid!"},
      {"slash in string", kInvalidRoomId, "a/b", kApp, "u", "s", -3318,
       "Room id is invalid!"},
      {"room before app", kInvalidRoomId, "", 0, "", "", -3318,
       "Room id is invalid!"},
      {"app 0", 1234, "", 0, "", "", -3317, "Sdk app id invalid!"},
      {"user before sig", 1234, "", kApp, "", "", -3319, "User id invalid!"},
      {"no sig", 1234, "", kApp, "u", "", -3320, "User sig invalid!"},
  };
  MakeManager();
  for (const Case& c : kCases) {
    client_.joins.clear();
    VexaInitParams p = Params();
    p.room_id = c.room;
    p.str_room_id = c.str_room;
    p.sdk_app_id = c.app;
    p.user_id = c.user;
    p.user_sig = c.sig;
    manager_->JoinRoom(p);
    ASSERT_EQ(1u, client_.joins.size()) << c.name;
    EXPECT_EQ(c.code, client_.joins[0].code) << c.name;
    EXPECT_EQ(c.message, client_.joins[0].message) << c.name;
    EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState()) << c.name;
  }
  Pump(500);
  EXPECT_TRUE(sent_.empty()) << "a refused join sends nothing";

  // A string room id with spaces is valid: the join goes on.
  VexaInitParams p = Params();
  p.room_id = kInvalidRoomId;
  p.str_room_id = "room with spaces";
  client_.joins.clear();
  Join(p);
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
}

TEST_F(SignalManagerTest, SameRoomRules) {
  MakeManager();
  // The same room while joining: the running join goes on, no new query.
  Join(Params(1234));
  manager_->JoinRoom(Params(1234));
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(1, core_->CountCmd(true, 0x3001));

  // The same room once joined.
  manager_->JoinRoom(Params(1234));
  ASSERT_EQ(2u, client_.joins.size());
  EXPECT_EQ(-3340, client_.joins[1].code);
  EXPECT_EQ("Enter the same room.", client_.joins[1].message);
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());

  // Another room while joining: the first join is dropped for the new one.
  client_.joins.clear();
  MakeManager();
  Join(Params(1234));
  manager_->JoinRoom(Params(5678));
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(5678u, manager_->room_id());
}

// --- candidates and the staggered queries ----------------------------------

TEST_F(SignalManagerTest, QueriesAreStaggeredAndAThirdPrimaryWaits) {
  struct Case {
    const char* last_protocol;
    int64_t secondary_ms;
  };
  for (const Case& c : {Case{nullptr, 2500}, Case{"tcp", 1000}}) {
    sent_.clear();
    MakeSim(room_sim::SimOptions());
    core_->Silence("signal-udp", true);
    if (c.last_protocol) {
      StorageProxy writer("[test]", storage_);
      writer.Put("Customaccess_enter_protocol", std::string(c.last_protocol));
      runner_->RunUntilIdle();
    }
    MakeManager();
    Join(Params());
    Pump(2900);
    EXPECT_EQ(0, FirstSendMs(0x3001, Sim(8000)));
    EXPECT_EQ(300, FirstSendMs(0x3001, Sim(8080)));
    EXPECT_EQ(c.secondary_ms, FirstSendMs(0x3001, Sim(443)));
    EXPECT_EQ(-1, FirstSendMs(0x3001, Sim(16285))) << "two primaries at most";
    for (const Sent& s : SentOf(0x3001)) {
      EXPECT_EQ(
          s.e.peer == Sim(443) ? kTransportProtocolTcp : kTransportProtocolUdp,
          s.e.protocol);
    }
    // The first query's time-out moves on to the waiting primary at once.
    Pump(1500);
    int64_t last_8000 = -1;
    for (const Sent& s : SentOf(0x3001)) {
      if (s.e.peer == Sim(8000))
        last_8000 = s.ms;
    }
    const int64_t third = FirstSendMs(0x3001, Sim(16285));
    EXPECT_GT(third, last_8000);
    EXPECT_LE(third, last_8000 + 1500);
    ASSERT_EQ(0u, client_.joins.size());
    StorageProxy clear("[test]", storage_);
    clear.Clear("Customaccess_enter_protocol");
    runner_->RunUntilIdle();
  }
}

TEST_F(SignalManagerTest, PostsOfAnEarlierQueryAreDropped) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params(1234));
  Pump(100);
  // Another room: a new query; the first one's 300-ms post is stale.
  manager_->JoinRoom(Params(5678));
  Pump(1000);
  const std::vector<Sent> queries = SentOf(0x3001);
  ASSERT_GE(queries.size(), 3u);
  const uint32_t first_seq = queries[0].e.seq;
  for (const Sent& q : queries) {
    if (q.e.seq == first_seq) {
      EXPECT_EQ(Sim(8000), q.e.peer) << "the old query stops at once";
    }
  }
  EXPECT_EQ(400, FirstSendMs(0x3001, Sim(8080)));
  EXPECT_NE(first_seq, SentOf(0x3001).back().e.seq);
}

TEST_F(SignalManagerTest, IPv6CandidatesFirstOnlyOnAnIPv6OnlyDevice) {
  struct Case {
    int stack;
    bool ipv6_first;
  };
  for (const Case& c : {Case{2, true}, Case{3, false}, Case{1, false}}) {
    sent_.clear();
    SetEnv({"127.0.0.10", "::1"});
    ip_stack_ = c.stack;
    MakeManager();
    Join(Params());
    runner_->RunUntilIdle();
    const auto& primary = manager_->signal_candidates_for_testing().primary;
    ASSERT_FALSE(primary.empty());
    EXPECT_EQ(c.ipv6_first, primary.front().endpoint.address().IsIPv6())
        << "stack " << c.stack;
    ASSERT_FALSE(SentOf(0x3001).empty());
    EXPECT_EQ(c.ipv6_first, SentOf(0x3001)[0].e.peer.address().IsIPv6());
  }
  SetEnv({"127.0.0.10"});
}

TEST_F(SignalManagerTest,
       AllPrimariesUnreachableSwitchesProtocolAfterOneSecond) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params());
  // Three UDP primaries, each resent 5 times 500 ms apart; the last one's
  // time-out finds no primary left.
  Pump(6500);
  EXPECT_EQ(kTransportProtocolTcp, manager_->transport_protocol());
  EXPECT_EQ(internal::kRoomStateReconnectScheduled, manager_->GetRoomState());
  EXPECT_EQ(1, client_.CountPoints(34001, 1)) << "one reconnect scheduled";
  EXPECT_NE(1, local_.state_for_testing()) << "no local channel runs";
  int64_t last_udp = -1;
  for (const Sent& s : SentOf(0x3001)) {
    if (s.e.protocol == kTransportProtocolUdp)
      last_udp = s.ms;
  }
  ASSERT_EQ(5500, last_udp);
  const size_t before = SentOf(0x3001).size();
  // 1 s after that time-out the query goes to the TCP servers.
  Pump(2000);
  const std::vector<Sent> all = SentOf(0x3001);
  ASSERT_GT(all.size(), before);
  EXPECT_EQ(last_udp + 500 + 1000, all[before].ms);
  EXPECT_EQ(kTransportProtocolTcp, all[before].e.protocol);
  EXPECT_EQ(Sim(443), all[before].e.peer);
  // The TCP primaries fail in turn and the protocol switches back.
  Pump(7000);
  EXPECT_EQ(kTransportProtocolUdp, manager_->transport_protocol());
  EXPECT_EQ(2, client_.CountPoints(34001, 1));
  EXPECT_TRUE(client_.joins.empty()) << "within 20 s nothing is reported";
}

TEST_F(SignalManagerTest, QueryTimeoutPast20SecondsFailsTheJoinOnce) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params());
  Pump(40000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(-3307, client_.joins[0].code);
  EXPECT_EQ("Request Timeout.", client_.joins[0].message);
  EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
  const size_t sends = sent_.size();
  Pump(10000);
  EXPECT_EQ(sends, sent_.size()) << "nothing is queried after the failure";
}

TEST_F(SignalManagerTest, EnterMovesToTheNextAccessServerOnTimeout) {
  room_sim::Rule silent;
  silent.server = "access1";
  silent.cmd = 0x2001;
  silent.silent = true;
  core_->AddRule(silent);
  MakeManager();
  Join(Params());
  Pump(6000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(Sim(20002), *manager_->access_server());
  EXPECT_LT(0, FirstSendMs(0x2001, Sim(20002)));
}

TEST_F(SignalManagerTest, EnterTimeoutsPast20SecondsFailWith3308) {
  for (const char* server : {"access1", "access2"}) {
    room_sim::Rule silent;
    silent.server = server;
    silent.cmd = 0x2001;
    silent.silent = true;
    core_->AddRule(silent);
  }
  MakeManager();
  Join(Params());
  Pump(45000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(-3308, client_.joins[0].code);
  EXPECT_EQ("Request Timeout.", client_.joins[0].message);
  EXPECT_GE(ping_.signal_timeouts, 1);
  EXPECT_GE(core_->CountCmd(true, 0x3001), 2) << "reconnects before 20 s";
}

TEST_F(SignalManagerTest, EnterErrorsMoveOnSilentlyOrFailTheJoin) {
  struct Case {
    int32_t error;
    bool moves_on;
  };
  for (const Case& c : {Case{-102006, true}, Case{-101008, true},
                        Case{-102002, true}, Case{-102010, false}}) {
    client_.joins.clear();
    MakeSim(room_sim::SimOptions());
    room_sim::Rule refuse;
    refuse.server = "access1";
    refuse.cmd = 0x2001;
    refuse.error = c.error;
    refuse.reason = "refused";
    core_->AddRule(refuse);
    MakeManager();
    Join(Params());
    Pump(2000);
    ASSERT_EQ(1u, client_.joins.size()) << c.error;
    if (c.moves_on) {
      EXPECT_EQ(0, client_.joins[0].code) << c.error;
      ASSERT_TRUE(manager_->access_server());
      EXPECT_EQ(Sim(20002), *manager_->access_server());
    } else {
      EXPECT_EQ(c.error, client_.joins[0].code);
      EXPECT_EQ("refused", client_.joins[0].message);
      EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
    }
  }
}

TEST_F(SignalManagerTest, RedirectQueriesAgainWithItsCode) {
  room_sim::Rule redirect;
  redirect.server = "access1";
  redirect.cmd = 0x2001;
  redirect.body = room_sim::Tree().AddVarint(9, 7);
  redirect.count = 1;
  core_->AddRule(redirect);
  std::vector<std::string> transcript;
  core_->SetTranscript(
      [&transcript](const std::string& line) { transcript.push_back(line); });
  MakeManager();
  Join(Params());
  Pump(2000);
  EXPECT_EQ(2, core_->CountCmd(true, 0x3001)) << "a second access query";
  // The second query carries the redirect code (body field 18).
  std::vector<std::string> queries;
  for (const std::string& line : transcript) {
    if (line.find("\"dir\":\"in\"") != std::string::npos &&
        line.find("\"cmd\":\"0x3001\"") != std::string::npos) {
      queries.push_back(line);
    }
  }
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ(std::string::npos, queries[0].find("\"18\":7"));
  EXPECT_NE(std::string::npos, queries[1].find("\"18\":7")) << queries[1];
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(1, manager_->enter_room_reason()) << "reason unchanged";
}

// --- tokens and overload ------------------------------------------------

TEST_F(SignalManagerTest, TokenWindowIs48HoursOnApiJoinAnd2HoursOnReconnect) {
  room_sim::SimOptions o;
  o.token_validity_s = 3 * 3600;
  MakeSim(o);
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);

  // A reconnect (time-out reason): 3 h left is more than 2 h.
  sent_.clear();
  manager_->ReconnectForTesting(4);
  Pump(1000);
  ASSERT_FALSE(SentOf(0x3001).empty());
  EXPECT_EQ("token", SentOf(0x3001)[0].e.auth);

  // An API join: 3 h left is less than 48 h.
  sent_.clear();
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_FALSE(SentOf(0x3001).empty());
  EXPECT_EQ("key", SentOf(0x3001)[0].e.auth);
}

TEST_F(SignalManagerTest, AStored15ByteKeyIsClearedForAKeyExchange) {
  StorageProxy::TokenInfo bad;
  bad.tag_length = 16;
  bad.tinyid = 99;
  bad.expire_seconds = static_cast<uint64_t>(
      kWallStartMs / 1000 + kSeconds1601To1970 + 30 * 24 * 3600);
  bad.token = "stored-token";
  bad.key = std::string(15, 'k');
  StoreToken(bad);
  ASSERT_TRUE(StoredToken());
  MakeManager();
  Join(Params());
  runner_->RunUntilIdle();
  ASSERT_FALSE(SentOf(0x3001).empty());
  EXPECT_EQ("key", SentOf(0x3001)[0].e.auth);
  EXPECT_FALSE(StoredToken()) << "deleted before any answer";
  Pump(1000);
  ASSERT_TRUE(StoredToken());
  EXPECT_EQ(16u, StoredToken()->key.size());
}

TEST_F(SignalManagerTest, AnErrorAnswerDeletesTheRecord) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_TRUE(StoredToken());
  room_sim::Rule refuse;
  refuse.server = "signal";
  refuse.cmd = 0x3001;
  refuse.error = -100015;
  refuse.reason = "token expired";
  core_->AddRule(refuse);
  client_.joins.clear();
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(-100015, client_.joins[0].code);
  EXPECT_EQ("token expired", client_.joins[0].message);
  EXPECT_EQ(1, client_.CountPoints(30013, -100015));
  EXPECT_FALSE(StoredToken());
}

TEST_F(SignalManagerTest, OverloadDeadlinesRefuseWithoutSending) {
  struct Case {
    int32_t error;
    uint32_t seconds;
    uint32_t role;
    bool refused;
    const char* message;
  };
  const Case kCases[] = {
      {-100021, 60, kVexaRoleAnchor, true,
       "RequestACCIPandSign overload: anchor!"},
      {-100021, 60, kVexaRoleAudience, false, ""},
      {-100022, 60, kVexaRoleAudience, true,
       "RequestACCIPandSign overload: audience!"},
      {-100019, 60, kVexaRoleAnchor, true,
       "RequestACCIPandSign overload: anchor!"},
      {-100019, 60, kVexaRoleAudience, true,
       "RequestACCIPandSign overload: audience!"},
      {-100020, 60, kVexaRoleAudience, true,
       "RequestACCIPandSign overload: audience!"},
      {-100021, 200, kVexaRoleAnchor, false, ""},
      {-100015, 60, kVexaRoleAnchor, false, ""},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    room_sim::Rule overload;
    overload.server = "signal";
    overload.cmd = 0x3001;
    overload.error = c.error;
    overload.overload_s = c.seconds;
    overload.count = 1;
    core_->AddRule(overload);
    MakeManager();
    client_.joins.clear();
    Join(Params(1234, c.role));
    Pump(500);
    ASSERT_EQ(1u, client_.joins.size());
    ASSERT_EQ(c.error, client_.joins[0].code);
    client_.joins.clear();
    const int64_t before = core_->CountCmd(true, 0x3001);
    Join(Params(1234, c.role));
    Pump(1000);
    ASSERT_EQ(1u, client_.joins.size()) << c.error << " " << c.role;
    if (c.refused) {
      EXPECT_EQ(c.role == kVexaRoleAnchor ? -100021 : -100022,
                client_.joins[0].code);
      EXPECT_EQ(c.message, client_.joins[0].message);
      EXPECT_EQ(before, core_->CountCmd(true, 0x3001)) << "no packet sent";
    } else {
      EXPECT_EQ(0, client_.joins[0].code) << c.error << " " << c.role;
    }
  }
}

// --- bad input -----------------------------------------------------------

TEST_F(SignalManagerTest, UnusableKeyInTheAccessAnswerFailsAndStoresNothing) {
  struct Case {
    std::string key_text;
    uint32_t tag;
  };
  const Case kCases[] = {
      {std::string(31, 'a'), 16},
      {std::string(32, 'g'), 16},
      {std::string(32, 'a'), 3},
      {std::string(32, 'a'), 17},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    room_sim::Tree entry;
    entry.AddVarint(1, 0x0A00007F).AddVarint(2, 20001).AddVarint(3, 0);
    room_sim::Tree body;
    body.AddBytes(1, "enter-key")
        .AddTree(2, entry)
        .AddBytes(6, c.key_text)
        .AddVarint(7, c.tag)
        .AddBytes(8, "token")
        .AddVarint(9, 3600);
    room_sim::Rule answer;
    answer.server = "signal";
    answer.cmd = 0x3001;
    answer.body = body;
    core_->AddRule(answer);
    client_.joins.clear();
    MakeManager();
    Join(Params());
    Pump(500);
    ASSERT_EQ(1u, client_.joins.size()) << c.key_text << " " << c.tag;
    EXPECT_EQ(-3301, client_.joins[0].code);
    EXPECT_EQ("Failed to parse requestaccess response",
              client_.joins[0].message);
    EXPECT_FALSE(StoredToken());
    EXPECT_EQ(0u, remote_.key_length());
  }
}

std::string Frame(const std::string& head, const std::string& body) {
  std::string f(1, '\x7B');
  auto put = [&f](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
      f.push_back(static_cast<char>(v >> s));
  };
  put(static_cast<uint32_t>(head.size()));
  put(static_cast<uint32_t>(body.size()));
  f += head + body;
  f.push_back('\x7D');
  return f;
}

// A C2S response head of the access server for `cmd` and `seq`.
std::string AccessHead(uint32_t cmd, uint32_t seq) {
  room_sim::Tree sub;
  sub.AddVarint(1, seq).AddVarint(2, cmd);
  return room_sim::Tree().AddVarint(1, 2).AddTree(3, sub).Encode();
}

TEST_F(SignalManagerTest, ReceivePathDropsAndReportsBadPackets) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  const IPEndPoint access = Sim(20001);
  struct Case {
    const char* name;
    std::string bytes;
    IPEndPoint from;
    int undecodable_points;  // 39001/30003 after the case
  };
  const std::string head = AccessHead(0x2016, 12345);
  const Case kCases[] = {
      // Not longer than the tag: passed on in clear, no failure.
      {"1-byte body", Frame(head, "\x01"), access, 0},
      {"body of the tag length", Frame(head, std::string(16, 'x')), access, 0},
      {"unknown sender", "garbage", Sim(5555), 0},
      {"unexpected signal port", Frame(head, "\x01"), Sim(16285), 0},
      {"wrong length", Frame(head, "\x01").substr(0, 12), access, 1},
      {"second bad frame", "{xx}", access, 1},
  };
  for (const Case& c : kCases) {
    recv_.clear();
    Inject(c.bytes, c.from);
    EXPECT_EQ(c.undecodable_points, client_.CountPoints(39001, 30003))
        << c.name;
    // Only what passed the checks is dispatched.
    const bool dispatched = c.from == access && c.undecodable_points == 0;
    ASSERT_EQ(dispatched ? 1u : 0u, recv_.size()) << c.name;
    if (dispatched) {
      EXPECT_EQ(0x2016u, recv_[0].e.cmd) << c.name;
      EXPECT_EQ(12345u, recv_[0].e.seq) << c.name;
    }
  }
  for (const KeyPathPoint& p : client_.points) {
    if (p.event == 39001) {
      EXPECT_EQ(0u, p.time_ms) << "receive-path points carry time 0";
    }
  }
  // Once per reset; a body that does not open counts like a bad frame.
  manager_->Reset(false, true);
  Inject(Frame(head, std::string(40, 'x')), access);
  EXPECT_EQ(2, client_.CountPoints(39001, 30003));
  Inject("{xx}", access);
  EXPECT_EQ(2, client_.CountPoints(39001, 30003));
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
}

TEST_F(SignalManagerTest, AnErrorAnswerEndsTheQueriesStillOut) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params());
  // 8000 has timed out and the query moved on to 16285; 8080 still runs.
  Pump(3100);
  ASSERT_EQ(3000, FirstSendMs(0x3001, Sim(16285)));
  const uint32_t seq = SentOf(0x3001)[0].e.seq;
  room_sim::Tree head;
  head.AddVarint(1, seq)
      .AddVarint(2, 0x3002)
      .AddInt(5, -100015)
      .AddBytes(6, "token expired");
  Inject(Frame(head.Encode(), ""), Sim(16285));
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(-100015, client_.joins[0].code);
  const size_t sends = sent_.size();
  Pump(30000);
  EXPECT_EQ(sends, sent_.size()) << "no query after the failure";
  EXPECT_EQ(0, client_.CountPoints(34001, 1)) << "no reconnect";
  EXPECT_EQ(1u, client_.joins.size());
  EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
}

TEST_F(SignalManagerTest, ChannelPacketsOfAnotherRoomIndexAreDropped) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  const uint32_t index = manager_->room_index();
  struct Case {
    uint32_t room_index;
    bool dispatched;
  };
  for (const Case& c : {Case{index, true}, Case{index + 1, false}}) {
    recv_.clear();
    room_sim::Tree channel;
    channel.AddVarint(1, 1).AddVarint(2, 77).AddVarint(3, 0x2401).AddVarint(
        6, c.room_index);
    const std::string head =
        room_sim::Tree().AddVarint(1, 5).AddTree(6, channel).Encode();
    Inject(Frame(head, "\x01"), Sim(20001));
    ASSERT_EQ(c.dispatched ? 1u : 0u, recv_.size()) << c.room_index;
    if (c.dispatched) {
      EXPECT_EQ(77u, recv_[0].e.seq);
    }
  }
}

TEST_F(SignalManagerTest, RandomFramesFromEverySenderAreDroppedSafely) {
  std::mt19937 random(38);
  auto bytes = [&random](size_t n) {
    std::string out(n, '\0');
    for (char& c : out)
      c = static_cast<char>(random() & 0xFF);
    return out;
  };
  const IPEndPoint senders[] = {Sim(8000), Sim(9000), Sim(20001), Sim(5555)};
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params());
  for (int i = 0; i < 300; ++i) {
    const std::string head = bytes(random() % 24);
    const std::string body = bytes(random() % 48);
    const IPEndPoint& from = senders[random() % 4];
    Inject(i % 3 ? Frame(head, body) : bytes(random() % 40), from);
    // Well-formed heads with random bodies reach the readers.
    Inject(Frame(AccessHead(0x2002, static_cast<uint32_t>(random())), body),
           Sim(20001));
  }
  EXPECT_EQ(internal::kRoomStateRequestingAccessInfo, manager_->GetRoomState());
  core_->Silence("signal-udp", false);
  Pump(5000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code) << "the join survives the noise";
}

TEST_F(SignalManagerTest, NinetySecondsOfDropsRaiseOnePoint) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  // The enter started the watch; drops within 90 s say nothing.
  Pump(60000);
  Inject("x", Sim(5555));
  EXPECT_EQ(0, client_.CountPoints(39001, 30002));
  Pump(30100);
  Inject("x", Sim(5555));
  EXPECT_EQ(1, client_.CountPoints(39001, 30002));
  Inject("x", Sim(5555));
  EXPECT_EQ(1, client_.CountPoints(39001, 30002)) << "the watch restarts";
}

TEST_F(SignalManagerTest, SenderClasses) {
  MakeManager();
  Join(Params());
  Pump(1000);
  struct Case {
    IPEndPoint endpoint;
    int kind;
  };
  const Case kCases[] = {
      {Sim(8000), 0},  {Sim(9000), 0},
      {Sim(37528), 0}, {Sim(443), 0},
      {Sim(20001), 1}, {Sim(20002), 1},
      {Sim(5555), 3},  {IPEndPoint(IPAddress(127, 0, 0, 11), 8000), 3},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.kind, manager_->FromServer(c.endpoint))
        << c.endpoint.ToString();

  // An access server on a signal twin port is taken as a signal server.
  room_sim::SimOptions o;
  o.access_ports = {37528, 20002};
  MakeSim(o);
  MakeManager();
  Join(Params());
  Pump(300);
  EXPECT_EQ(0, manager_->FromServer(Sim(37528)));
}

TEST_F(SignalManagerTest, ConfigurationFromTheTwinPortOnly) {
  struct Case {
    uint16_t from_port;
    bool accepted;
  };
  for (const Case& c : {Case{37528, true}, Case{16285, false}}) {
    client_.configs.clear();
    MakeSim(room_sim::SimOptions());
    room_sim::Rule from;
    from.server = "config";
    from.cmd = 0x3003;
    from.from_port = c.from_port;
    core_->AddRule(from);
    MakeManager();
    Join(Params());
    Pump(1000);
    EXPECT_EQ(c.accepted ? 1u : 0u, client_.configs.size()) << c.from_port;
  }
}

// --- configuration --------------------------------------------------------

TEST_F(SignalManagerTest, ConfigurationOverridesAndStoredKeys) {
  struct Case {
    const char* name;
    room_sim::Tree body;
    int32_t ai_3a;
    bool flag1;
    bool flag2;
    bool keys_kept;
  };
  room_sim::Tree qos;
  qos.AddVarint(4, 2).AddVarint(5, 1);
  const Case kCases[] = {
      {"bit 0 and bits 3, 4, qos",
       room_sim::Tree()
           .AddTree(4, room_sim::Tree())
           .AddTree(3, room_sim::Tree())
           .AddTree(5, qos)
           .AddTree(8, room_sim::Tree().AddVarint(1, 0x1 | 0x8 | 0x10)),
       1, true, true, true},
      {"no bits, no qos",
       room_sim::Tree()
           .AddTree(4, room_sim::Tree())
           .AddTree(3, room_sim::Tree())
           .AddTree(8, room_sim::Tree().AddVarint(1, 0)),
       2, false, false, false},
  };
  for (const Case& c : kCases) {
    client_.configs.clear();
    MakeSim(room_sim::SimOptions());
    room_sim::Rule answer;
    answer.server = "config";
    answer.cmd = 0x3003;
    answer.body = c.body;
    core_->AddRule(answer);
    MakeManager();
    Join(Params());
    Pump(1000);
    ASSERT_EQ(1u, client_.configs.size()) << c.name;
    const VexaServerConfig& got = client_.configs[0];
    ASSERT_TRUE(got.audio) << c.name;
    EXPECT_EQ(c.ai_3a, got.audio->common.ai_3a_enable_strategy) << c.name;
    ASSERT_TRUE(got.video) << c.name;
    EXPECT_EQ(c.flag1, got.video->disable_nature_beauty_filter) << c.name;
    EXPECT_EQ(c.flag2, got.video->enable_vui) << c.name;
    StorageProxy reader("[test]", storage_);
    runner_->RunUntilIdle();
    EXPECT_EQ(c.keys_kept, reader.GetUint32("qos_app_scene").has_value())
        << c.name;
    EXPECT_EQ(c.keys_kept,
              reader.GetUint32("dash_algorithm_disabled").has_value())
        << c.name;
    EXPECT_TRUE(local_.server_config_for_testing().has_value());
  }
}

TEST_F(SignalManagerTest, CustomEncryptionTurnsTheAudioSwitchOff) {
  for (bool custom : {false, true}) {
    client_.configs.clear();
    MakeSim(room_sim::SimOptions());
    room_sim::Rule answer;
    answer.server = "config";
    answer.cmd = 0x3003;
    answer.body =
        room_sim::Tree().AddTree(4, room_sim::Tree().AddVarint(13, 1));
    core_->AddRule(answer);
    MakeManager();
    manager_->SetCustomEncryption(custom);
    Join(Params());
    Pump(1000);
    ASSERT_EQ(1u, client_.configs.size());
    ASSERT_TRUE(client_.configs[0].audio);
    EXPECT_EQ(!custom, client_.configs[0].audio->common.reserved_flag_1);
  }
}

TEST_F(SignalManagerTest, ConfigurationBeforeOrAfterTheEnter) {
  struct Case {
    const char* server;
    uint32_t cmd;
  };
  for (const Case& c : {Case{"config", 0x3003}, Case{"access1", 0x2001}}) {
    client_.configs.clear();
    client_.joins.clear();
    MakeSim(room_sim::SimOptions());
    room_sim::Rule late;
    late.server = c.server;
    late.cmd = c.cmd;
    late.delay_ms = 400;
    core_->AddRule(late);
    MakeManager();
    Join(Params());
    Pump(1500);
    EXPECT_EQ(1u, client_.configs.size()) << c.server;
    ASSERT_EQ(1u, client_.joins.size()) << c.server;
    EXPECT_EQ(0, client_.joins[0].code) << c.server;
  }
}

TEST_F(SignalManagerTest, LiveRoomAudienceStartsNoLocalChannels) {
  VexaInitParams p = Params(1234, kVexaRoleAudience);
  p.mode = 2;
  MakeManager();
  Join(p);
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  EXPECT_EQ(kVexaRoleAudience, client_.joins[0].role);
  EXPECT_NE(1, local_.state_for_testing()) << "local channels not started";
  EXPECT_TRUE(remote_.started());
}

TEST_F(SignalManagerTest, FirstSequenceNumbersDiffer) {
  // Taken from the process-wide generator: two managers rarely agree, and
  // the host's own rand() sequence is left alone.
  srand(7);
  const int expected = rand();
  srand(7);
  std::vector<uint32_t> seqs;
  for (int i = 0; i < 3; ++i) {
    sent_.clear();
    MakeManager();
    Join(Params());
    runner_->RunUntilIdle();
    ASSERT_FALSE(SentOf(0x3001).empty());
    seqs.push_back(SentOf(0x3001)[0].e.seq);
  }
  EXPECT_EQ(expected, rand());
  EXPECT_FALSE(seqs[0] == seqs[1] && seqs[1] == seqs[2]);
}

// --- staying in the room ----------------------------------------------------

TEST_F(KeepAliveTest, HeartbeatStopsAnsweringRejoinsAfterItsMisses) {
  struct Case {
    bool tcp;
    int64_t min_ms;
    int64_t max_ms;
  };
  // 1 s until the first miss, then 16 ticks of 500 ms. (The simulator's
  // link carries no TCP in virtual time: the 32 misses of TCP are not
  // run here.)
  for (const Case& c : {Case{false, 8500, 9600}}) {
    MakeSim(room_sim::SimOptions());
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
    EXPECT_EQ(1, client_.CountPoints(34001, 4));
    EXPECT_GE(ping_.signal_timeouts, 1);
    core_->Silence("access1", false);
    EXPECT_GE(PumpUntil("OnConnectionStateChanged 2->3", 5000), 0);
    EXPECT_EQ(1, client_.CountEvent("OnConnectionStateChanged 1->2"));
    EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
  }
}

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
      rtt.AddVarint(1, static_cast<uint64_t>(NowMs() + 100000));
      rtt.AddVarint(2, 0).AddVarint(3, 1);
      room_sim::Tree body;
      body.AddTree(2, rtt).AddVarint(3, 10).AddVarint(4, 10);
      rule.body = body;
    }
    core_->AddRule(rule);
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
  const Case kCases[] = {{10, 5, 50}, {0, 0, 0}, {5, 10, 0}, {3, 2, 33}};
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = 0x2003;
    room_sim::Tree rtt;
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
  const Case kCases[] = {{0, 1, false}, {1, 2, true}, {2, 0, false}};
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    client_.points.clear();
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
  Pump(2000);
  background_ = 0;
  Pump(2000);
  EXPECT_EQ(1, client_.CountPoints(37001, 1));
  EXPECT_EQ(1, client_.CountPoints(37001, 0));
}

TEST_F(KeepAliveTest, EnteredChannelErrorRejoinsAtOnce) {
  JoinAndRun(500);
  ASSERT_TRUE(manager_->entered_channel_id());
  client_.events.clear();
  manager_->OnTransportChannelError(*manager_->entered_channel_id());
  EXPECT_EQ("OnConnectionStateChanged 3->1", client_.events.at(0));
  EXPECT_EQ(1, client_.CountPoints(42001, 0));
  // One reconnect while one is scheduled.
  manager_->OnTransportChannelError(*manager_->entered_channel_id());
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
  core_->Silence("signal", true);
  core_->Silence("access1", true);
  core_->Silence("access2", true);
  Pump(10000);
  // Nothing answers: the clock may run in large steps.
  int errors = 0;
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
  const size_t sent = sent_.size();
  manager_->ReconnectForTesting(4);
  manager_->OnTransportChannelError(1);
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(300));
  EXPECT_EQ(1,
            client_.CountEvent("OnError -3301 reconnection continues to fail"));
  EXPECT_EQ(sent, sent_.size());
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
}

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
  Pump(7000);
  EXPECT_EQ(1, client_.CountPoints(31006, -6));
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());

  // Outside a room: at once.
  client_.events.clear();
  MakeManager();
  manager_->LeaveRoom(1, false);
  EXPECT_EQ(1, client_.CountPoints(31006, 5101));
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
}

TEST_F(KeepAliveTest, ASecondQuitAnswerDoesNothing) {
  room_sim::Rule rule;
  rule.server = "access1";
  rule.cmd = 0x200D;
  rule.dup = true;
  core_->AddRule(rule);
  JoinAndRun(500);
  manager_->LeaveRoom(1, false);
  Pump(1000);
  EXPECT_EQ(1, client_.CountEvent("OnLeftRoom"));
  EXPECT_EQ(2, client_.CountPoints(31006, 0));
  EXPECT_EQ(internal::kRoomStateLeftRoom, manager_->GetRoomState());
  EXPECT_EQ(0u, manager_->network_channel_count_for_testing());
}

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
    for (int i = 0; i < 400 && manager_->GetRoomState() !=
                                   internal::kRoomStateRequestingJoinRoom;
         ++i) {
      Pump(kStepMs);
    }
    ASSERT_EQ(internal::kRoomStateRequestingJoinRoom, manager_->GetRoomState());
    manager_->LeaveRoom(1, false);
    Pump(450);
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
  manager_->OnAppTerminate();
  Pump(3000);
  EXPECT_EQ(1u, SentOf(0x200D).size());
  EXPECT_EQ(0, client_.CountEvent("OnLeftRoom"));
}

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

}  // namespace
}  // namespace sigtest
}  // namespace vexa
