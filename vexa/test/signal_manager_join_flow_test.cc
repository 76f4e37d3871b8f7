// The join of the signal manager on virtual time against the in-process
// room simulator: parameters, candidates and staggered queries, tokens
// and overload, the access answer, the configuration and the enter.
#include "vexa/test/signal_manager_test_fixture.h"

#include <gtest/gtest.h>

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
  // Joins are read as a list so that a second callback for the same join would show up as a wrong
  // size.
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
  // The store holds no token at this point, so the query has to go by key exchange. A later join
  // on the same store reports "token" here instead.
  EXPECT_EQ("key", SentOf(0x3001)[0].e.auth);
  EXPECT_EQ(1, core_->CountCmd(true, 0x3001));

  for (uint32_t event : {30001u, 30005u, 30006u})
    EXPECT_EQ(1, client_.CountPoints(event, 0)) << event;
  EXPECT_EQ(1, client_.CountPoints(30013, 0));

  EXPECT_EQ(1, local_.state_for_testing()) << "local channels started";
  EXPECT_TRUE(remote_.started());
  // The remote manager holds the room key only once the access answer has been parsed, so a
  // 16-byte length shows that the key was handed over. A refused answer leaves it at 0.
  EXPECT_EQ(16u, remote_.key_length());

  // The record: the answer's room key, tag length and tinyid, and the
  // validity (7 days in the simulator) as seconds since 1601.
  auto record = StoredToken();
  ASSERT_TRUE(record);
  EXPECT_EQ(16u, record->key.size());
  EXPECT_EQ(static_cast<uint32_t>(core_->options().tag_len),
            record->tag_length);
  EXPECT_EQ(manager_->tinyid(), record->tinyid);
  // The clock is virtual, so wall time is the fixed start plus the elapsed milliseconds. It is
  // read after the pump, up to 1 s later than the answer, and both sides are cut to whole seconds;
  // the tolerance of 2 s covers this.
  const int64_t answer_wall_s = (kWallStartMs + NowMs()) / 1000;
  EXPECT_NEAR(
      static_cast<double>(answer_wall_s + 7 * 24 * 3600 + kSeconds1601To1970),
      static_cast<double>(record->expire_seconds), 2.0);
}

// The token must survive the manager: the second manager shares only the store with the first,
// finds the record there and keeps the same tinyid.
TEST_F(SignalManagerTest, SecondJoinOnTheSameStoreTakesTheTokenPath) {
  MakeManager();
  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  const uint64_t tinyid = manager_->tinyid();
  // Without this, the first entry of SentOf would still be the key query of the first join and the
  // check for "token" below would read the wrong packet.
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

// The checks run in the order room, app id, user id, signature, and the first failure decides the
// code. Cases with several bad fields pin this down: with a bad room, app id 0 and no user, the
// answer is -3318, not -3317 or -3319.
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
  // A string room id is tried together with kInvalidRoomId as the number. It is refused when it
  // has 65 bytes or holds a slash, and a room with neither a number nor a string is refused too.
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
    // The refusal is reported inside this call: the callback is checked right after it, with no
    // pump in between.
    manager_->JoinRoom(p);
    ASSERT_EQ(1u, client_.joins.size()) << c.name;
    EXPECT_EQ(c.code, client_.joins[0].code) << c.name;
    EXPECT_EQ(c.message, client_.joins[0].message) << c.name;
    // The state stays at none, so the same manager can serve the next case and, at the end, a
    // valid join.
    EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState()) << c.name;
  }
  // Pumps past the 300 ms at which a query would turn to its second server, so a query started by
  // mistake would be seen.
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

// Three outcomes for a second join: the same room while joining is absorbed, the same room once
// joined is an error that leaves the room intact, and another room replaces the running join.
TEST_F(SignalManagerTest, SameRoomRules) {
  MakeManager();
  // The same room while joining: the running join goes on, no new query.
  Join(Params(1234));
  manager_->JoinRoom(Params(1234));
  Pump(1000);
  // Two calls give one callback, so a caller must not wait for one answer per JoinRoom in this
  // state.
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
  // The replaced join for room 5678's predecessor gets no callback at all, neither success nor
  // failure.
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(5678u, manager_->room_id());
}

// --- candidates and the staggered queries ----------------------------------

TEST_F(SignalManagerTest, QueriesAreStaggeredAndAThirdPrimaryWaits) {
  // A null last_protocol leaves the store without a remembered protocol. With "tcp" remembered,
  // the TCP server on port 443 is tried after 1000 ms instead of 2500 ms.
  struct Case {
    const char* last_protocol;
    int64_t secondary_ms;
  };
  for (const Case& c : {Case{nullptr, 2500}, Case{"tcp", 1000}}) {
    sent_.clear();
    MakeSim(room_sim::SimOptions());
    // Unanswered queries keep the join in its query stage, so the whole schedule can be seen. On
    // an answering server the first reply would end it before the 300-ms step.
    core_->Silence("signal-udp", true);
    if (c.last_protocol) {
      StorageProxy writer("[test]", storage_);
      writer.Put("Customaccess_enter_protocol", std::string(c.last_protocol));
      runner_->RunUntilIdle();
    }
    MakeManager();
    Join(Params());
    // Stops just short of 3000 ms. The first query goes out at 0 and is resent 5 times, 500 ms
    // apart, so its last send is at 2500 and its time-out at 3000.
    Pump(2900);
    EXPECT_EQ(0, FirstSendMs(0x3001, Sim(8000)));
    EXPECT_EQ(300, FirstSendMs(0x3001, Sim(8080)));
    EXPECT_EQ(c.secondary_ms, FirstSendMs(0x3001, Sim(443)));
    // A result of -1 means nothing was sent to that server yet: the third primary waits until one
    // of the two running queries has timed out.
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
    // With the last send to port 8000 at 2500, the window allows 2501 to 4000 ms; the time-out at
    // 3000 lies inside it.
    const int64_t third = FirstSendMs(0x3001, Sim(16285));
    EXPECT_GT(third, last_8000);
    EXPECT_LE(third, last_8000 + 1500);
    ASSERT_EQ(0u, client_.joins.size());
    // The store is shared by the passes, so a protocol left behind would change the delay of the
    // secondary query in a later run.
    StorageProxy clear("[test]", storage_);
    clear.Clear("Customaccess_enter_protocol");
    runner_->RunUntilIdle();
  }
}

// Each query start plans its own later sends. When a new join replaces the query, the sends
// planned by the old one must do nothing, or the old room's query would still reach the second
// server.
TEST_F(SignalManagerTest, PostsOfAnEarlierQueryAreDropped) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params(1234));
  Pump(100);
  // Another room: a new query; the first one's 300-ms post is stale.
  manager_->JoinRoom(Params(5678));
  Pump(1000);
  const std::vector<Sent> queries = SentOf(0x3001);
  // Three sends are the least expected: the old query at 0, the new one at 100 and its second
  // server at 400.
  ASSERT_GE(queries.size(), 3u);
  const uint32_t first_seq = queries[0].e.seq;
  for (const Sent& q : queries) {
    if (q.e.seq == first_seq) {
      EXPECT_EQ(Sim(8000), q.e.peer) << "the old query stops at once";
    }
  }
  // The new query began at 100 ms, so its second server is due at 100 + 300 = 400. A value of 300
  // would mean that the stale post had fired.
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
    // Both address families are offered in each pass, so the stack value alone decides the order
    // of the candidates.
    SetEnv({"127.0.0.10", "::1"});
    ip_stack_ = c.stack;
    MakeManager();
    Join(Params());
    // Runs only what is due now, without moving the clock on, so the first packet seen belongs to
    // the first candidate.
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
  // The protocol has changed already although no TCP primary has been queried: the switch comes
  // with the time-out at 6000 ms, and the query itself waits for the scheduled reconnect.
  EXPECT_EQ(kTransportProtocolTcp, manager_->transport_protocol());
  EXPECT_EQ(internal::kRoomStateReconnectScheduled, manager_->GetRoomState());
  EXPECT_EQ(1, client_.CountPoints(34001, 1)) << "one reconnect scheduled";
  EXPECT_NE(1, local_.state_for_testing()) << "no local channel runs";
  int64_t last_udp = -1;
  for (const Sent& s : SentOf(0x3001)) {
    if (s.e.protocol == kTransportProtocolUdp)
      last_udp = s.ms;
  }
  // The third primary starts at the first one's time-out, 3000 ms, and is resent 5 times: 3000 + 5
  // * 500 = 5500.
  ASSERT_EQ(5500, last_udp);
  const size_t before = SentOf(0x3001).size();
  // 1 s after that time-out the query goes to the TCP servers.
  Pump(2000);
  const std::vector<Sent> all = SentOf(0x3001);
  ASSERT_GT(all.size(), before);
  // 5500 + 500 until the time-out + 1000 of waiting gives 7000 ms, within the 8500 ms pumped so
  // far.
  EXPECT_EQ(last_udp + 500 + 1000, all[before].ms);
  EXPECT_EQ(kTransportProtocolTcp, all[before].e.protocol);
  EXPECT_EQ(Sim(443), all[before].e.peer);
  // The TCP primaries fail in turn and the protocol switches back.
  Pump(7000);
  // About 15.5 s have passed by now, below the 20 s after which a time-out fails the join, so a
  // second reconnect is scheduled instead of a report.
  EXPECT_EQ(kTransportProtocolUdp, manager_->transport_protocol());
  EXPECT_EQ(2, client_.CountPoints(34001, 1));
  EXPECT_TRUE(client_.joins.empty()) << "within 20 s nothing is reported";
}

// Time-outs before 20 s lead to silent reconnects; one past that limit ends the join with a single
// callback and returns the state to none.
TEST_F(SignalManagerTest, QueryTimeoutPast20SecondsFailsTheJoinOnce) {
  core_->Silence("signal-udp", true);
  MakeManager();
  Join(Params());
  // A UDP round takes 6 s and the wait before the next one 1 s, so 40 s spans several rounds and
  // passes the limit.
  Pump(40000);
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(-3307, client_.joins[0].code);
  EXPECT_EQ("Request Timeout.", client_.joins[0].message);
  EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
  const size_t sends = sent_.size();
  // Ten more seconds are far longer than the 1-s reconnect delay, so a reconnect left scheduled
  // after the failure would show up as a new send.
  Pump(10000);
  EXPECT_EQ(sends, sent_.size()) << "nothing is queried after the failure";
}

// With access1 silent on the enter command, the manager goes on to the second server of the access
// answer, and the client sees only the final success.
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
  // The strict comparison rules out both -1, never sent, and 0, sent at the very start.
  EXPECT_LT(0, FirstSendMs(0x2001, Sim(20002)));
}

// Here the access queries succeed and only the enters time out, so the code is -3308 rather than
// the -3307 of a query time-out, under the same message.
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
  // When no access server answers, the manager goes back to a new access query before it gives up,
  // hence at least two of them.
  EXPECT_GE(core_->CountCmd(true, 0x3001), 2) << "reconnects before 20 s";
}

// Some error codes of the enter make the manager try the next access server without telling the
// client. Others, here -102010, end the join and pass the server's own code and reason through.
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
      // The server is optional and is read on the next line, so its presence has to be asserted
      // first.
      ASSERT_TRUE(manager_->access_server());
      EXPECT_EQ(Sim(20002), *manager_->access_server());
    } else {
      EXPECT_EQ(c.error, client_.joins[0].code);
      EXPECT_EQ("refused", client_.joins[0].message);
      EXPECT_EQ(internal::kRoomStateNone, manager_->GetRoomState());
    }
  }
}

// An enter answer with body field 9 set sends the manager back to the access query. The value 7
// comes back in that query, and the join still ends in one success.
TEST_F(SignalManagerTest, RedirectQueriesAgainWithItsCode) {
  room_sim::Rule redirect;
  redirect.server = "access1";
  redirect.cmd = 0x2001;
  redirect.body = room_sim::Tree().AddVarint(9, 7);
  // The rule applies to one enter only; if it stayed, the second enter would be redirected as well
  // and the join would not finish.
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
    // The transcript holds packets of both directions, so the queries that reached the simulator
    // are picked out by direction and command.
    if (line.find("\"dir\":\"in\"") != std::string::npos &&
        line.find("\"cmd\":\"0x3001\"") != std::string::npos) {
      queries.push_back(line);
    }
  }
  ASSERT_EQ(2u, queries.size());
  // The first query must not carry the field, since no redirect has been received at that point.
  EXPECT_EQ(std::string::npos, queries[0].find("\"18\":7"));
  EXPECT_NE(std::string::npos, queries[1].find("\"18\":7")) << queries[1];
  ASSERT_EQ(1u, client_.joins.size());
  EXPECT_EQ(0, client_.joins[0].code);
  EXPECT_EQ(1, manager_->enter_room_reason()) << "reason unchanged";
}

// --- tokens and overload ------------------------------------------------

TEST_F(SignalManagerTest, TokenWindowIs48HoursOnApiJoinAnd2HoursOnReconnect) {
  room_sim::SimOptions o;
  // Three hours lie between the two limits, so the same kind of record is good enough for a
  // reconnect but not for a join through the API.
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

// The length of the stored key is checked before use. A record that fails is deleted at once and
// the join falls back to the key exchange, so the bad record cannot be picked up again.
TEST_F(SignalManagerTest, AStored15ByteKeyIsClearedForAKeyExchange) {
  StorageProxy::TokenInfo bad;
  bad.tag_length = 16;
  bad.tinyid = 99;
  // Thirty days ahead is well past the 48 hours that an API join asks for, so only the key length
  // can disqualify this record.
  bad.expire_seconds = static_cast<uint64_t>(
      kWallStartMs / 1000 + kSeconds1601To1970 + 30 * 24 * 3600);
  bad.token = "stored-token";
  bad.key = std::string(15, 'k');
  StoreToken(bad);
  ASSERT_TRUE(StoredToken());
  MakeManager();
  Join(Params());
  // The clock stands still here, so both the query and the deletion are seen before the
  // simulator's answer is handled.
  runner_->RunUntilIdle();
  ASSERT_FALSE(SentOf(0x3001).empty());
  EXPECT_EQ("key", SentOf(0x3001)[0].e.auth);
  EXPECT_FALSE(StoredToken()) << "deleted before any answer";
  Pump(1000);
  ASSERT_TRUE(StoredToken());
  EXPECT_EQ(16u, StoredToken()->key.size());
}

// An error answer to the access query removes the stored token, so a later join does not present
// it again. The code and the reason reach the client unchanged.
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
  // Added after the first join, which needs a normal answer to fill the store.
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

// An overload answer makes the manager refuse later joins on its own for the given time. The error
// code selects the roles: -100021 stops anchors, -100022 audiences, and -100019 stops both.
TEST_F(SignalManagerTest, OverloadDeadlinesRefuseWithoutSending) {
  struct Case {
    int32_t error;
    uint32_t seconds;
    uint32_t role;
    bool refused;
    const char* message;
  };
  // The last two rows set no deadline: 200 s is not taken up as one, and -100015 is no overload
  // code even when seconds come with it.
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
    // Only the first query is refused, so a second join that does get sent succeeds, which tells
    // the two outcomes apart.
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
    // Uses the same manager, as the deadline is kept there, and comes about 500 ms after the first
    // join, well inside the 60 s.
    Join(Params(1234, c.role));
    Pump(1000);
    ASSERT_EQ(1u, client_.joins.size()) << c.error << " " << c.role;
    if (c.refused) {
      // The local refusal depends on the role and not on the server's code: after -100019 an
      // anchor gets -100021 and an audience gets -100022.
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
  // The key arrives as hexadecimal text, 32 characters for 16 bytes. The first row has an odd
  // length, the second a character that is no hex digit; the last two have a good key and fail on
  // tag lengths 3 and 17.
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
    // The answer is rejected as a whole: although it carries a token and a validity, nothing is
    // stored and no key reaches the remote manager.
    EXPECT_FALSE(StoredToken());
    EXPECT_EQ(0u, remote_.key_length());
  }
}

// --- configuration --------------------------------------------------------

TEST_F(SignalManagerTest, ConfigurationFromTheTwinPortOnly) {
  struct Case {
    uint16_t from_port;
    bool accepted;
  };
  // Port 16285 also belongs to a server that access queries use, yet a configuration answer from
  // it is dropped without a callback; being a known port is not enough.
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

TEST_F(SignalManagerTest, ConfigurationOverridesAndStoredKeys) {
  struct Case {
    const char* name;
    room_sim::Tree body;
    int32_t ai_3a;
    bool flag1;
    bool flag2;
    bool keys_kept;
  };
  // The qos section feeds the two stored keys read at the end of each pass.
  room_sim::Tree qos;
  qos.AddVarint(4, 2).AddVarint(5, 1);
  // Empty sections 4 and 3 still count as present, so audio and video are filled from the bits in
  // section 8. The order of the rows matters: the first leaves the stored keys behind, and the
  // second shows that an answer without qos removes them.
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
    // Lets pending storage tasks finish, so that the reader sees the keys as the manager left
    // them.
    runner_->RunUntilIdle();
    EXPECT_EQ(c.keys_kept, reader.GetUint32("qos_app_scene").has_value())
        << c.name;
    EXPECT_EQ(c.keys_kept,
              reader.GetUint32("dash_algorithm_disabled").has_value())
        << c.name;
    EXPECT_TRUE(local_.server_config_for_testing().has_value());
  }
}

// The answer turns the audio switch on in both passes; with custom encryption set, the client
// still receives it as off.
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
    // Set before the join, so that it is in force by the time the configuration arrives.
    manager_->SetCustomEncryption(custom);
    Join(Params());
    Pump(1000);
    ASSERT_EQ(1u, client_.configs.size());
    ASSERT_TRUE(client_.configs[0].audio);
    EXPECT_EQ(!custom, client_.configs[0].audio->common.reserved_flag_1);
  }
}

// Configuration and enter run side by side and either may finish first. Delaying one of them by
// 400 ms forces each order in turn, and both must end in one configuration and one successful
// join.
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

// An audience member in mode 2 only receives, so the remote side starts while the local channels
// stay down, unlike for the anchor of the first test, whose local state becomes 1.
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

}  // namespace
}  // namespace sigtest
}  // namespace vexa
