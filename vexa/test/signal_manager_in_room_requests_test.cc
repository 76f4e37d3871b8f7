// The signal manager's in-room requests, its settings and its proxy, on
// virtual time against the in-process room simulator.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "vexa/signal_manager_proxy.h"
#include "vexa/test/signal_manager_test_fixture.h"

namespace vexa {
namespace sigtest {
namespace {

// Adds ways to read the simulator's request log. Three counts must be kept apart: Requests()
// counts arrivals, resends included; DistinctRequests() counts sequence numbers, so a resend adds
// nothing; SendsOfSeq() tells how often one request arrived, which separates a retried task from a
// request sent once.
class InRoomTest : public KeepAliveTest {
 protected:
  // The server still records the request but gives no answer, so a task stays open and is resent.
  void Silence(uint32_t cmd) {
    AddRule("access1", cmd, std::nullopt, /*silent=*/true);
  }
  // Signed, so that counts compare with int and int64_t expectations without a sign mismatch.
  int64_t Requests(uint32_t cmd) const {
    return static_cast<int64_t>(core_->RequestsOf(cmd).size());
  }
  // How many distinct requests (by sequence number) of `cmd` arrived.
  size_t DistinctRequests(uint32_t cmd) const {
    std::set<uint32_t> seqs;
    for (const room_sim::RequestRecord& r : core_->RequestsOf(cmd))
      seqs.insert(r.seq);
    return seqs.size();
  }
  int SendsOfSeq(uint32_t cmd, uint32_t seq) const {
    int n = 0;
    for (const room_sim::RequestRecord& r : core_->RequestsOf(cmd))
      n += r.seq == seq ? 1 : 0;
    return n;
  }
  static UserInfo User(uint64_t tinyid, uint32_t media_state) {
    UserInfo u;
    u.tinyid = tinyid;
    u.user_id = "u" + std::to_string(tinyid);
    u.media_state = media_state;
    return u;
  }
  // `ordered` follows `reliable`, so the tests use just two kinds of message.
  CustomMessageParams Message(uint32_t stream,
                              bool reliable,
                              const std::string& text) {
    CustomMessageParams p;
    p.stream_id = stream;
    p.reliable = reliable;
    p.ordered = reliable;
    p.message = text;
    return p;
  }
  // The scene the last change-ability request carried (0: none).
  uint64_t LastAbilityScene() const {
    std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2007);
    if (list.empty())
      return 0;
    // The scene lies at payload field 1, then 3, then 5. An absent field reads as 0, so a request
    // without a scene looks the same as no request.
    room_sim::Tree options, settings;
    list.back().payload.Sub(1, &options);
    options.Sub(3, &settings);
    return settings.Uint(5);
  }
};

// --- requests outside the room and the owed ability change ----------------

TEST_F(InRoomTest, RequestsOutsideTheRoomAreDropped) {
  MakeManager();
  // One list of calls serves both states, before any join and during the leave, so a request added
  // here is checked in both.
  auto all = [this] {
    manager_->Subscribe({User(7, 1)});
    manager_->RequestUpdateLocalMediaState(1);
    manager_->RequestKeyFrame(7, 2);
    manager_->SendRpsAck(internal::RpsAck());
    manager_->SendArq(internal::ArqRequestData());
    manager_->SendCustomMessage(Message(1, true, "a"));
    manager_->SendCustomMessage(Message(1, false, "b"));
    manager_->SendJsonCmd("{}");
    manager_->RequestAuxVideoSeat(internal::kAuxVideoRequestSending);
  };
  all();
  Pump(100);
  EXPECT_TRUE(sent_.empty()) << "before any join";
  // A dropped key frame request must not be remembered either, or the first one after the join
  // would pass for a repeat and go without retries.
  EXPECT_TRUE(manager_->key_frame_sources_for_testing().empty());

  Join(Params());
  Pump(1000);
  ASSERT_EQ(0, client_.joins.at(0).code);
  manager_->LeaveRoom(1, false);
  ASSERT_EQ(internal::kRoomStateRequestingLeaveRoom, manager_->GetRoomState());
  // Taken after LeaveRoom(), so what the leave itself has sent by now is part of the baseline.
  const size_t sends = sent_.size();
  all();
  EXPECT_EQ(sends, sent_.size()) << "while leaving";

  // The statistics report goes in any state once a server was entered.
  const size_t reports = SentOf(0x2011).size();
  manager_->RequestStatsReport(mav_base::nullopt, {});
  EXPECT_EQ(reports + 1, SentOf(0x2011).size());
}

// A change asked for while the enter is under way is held back. After the join an anchor sends it
// once, while an audience member sends none.
TEST_F(InRoomTest, AbilityChangeDuringTheEnterIsSentAfterTheJoinAsAnchor) {
  struct Case {
    uint32_t role;
    size_t changes;
  };
  for (const Case& c : {Case{kVexaRoleAnchor, 1}, Case{kVexaRoleAudience, 0}}) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    // The 300 ms delay keeps the manager in the joining state long enough: the request is made
    // there, and the check 100 ms later still falls inside it.
    room_sim::Rule slow;
    slow.server = "access1";
    slow.cmd = 0x2001;
    slow.delay_ms = 300;
    core_->AddRule(slow);
    MakeManager();
    Join(Params(1234, c.role));
    // Steps until the state is reached; the 2000 ms bound makes a join that never gets there fail
    // the test instead of hanging it.
    while (manager_->GetRoomState() != internal::kRoomStateRequestingJoinRoom &&
           ElapsedMs() < 2000) {
      Pump(kStepMs);
    }
    manager_->RequestChangeAbility();
    Pump(100);
    EXPECT_EQ(0, Requests(0x2007)) << "not while joining";
    Pump(2000);
    ASSERT_EQ(0, client_.joins.at(0).code);
    EXPECT_EQ(c.changes, core_->RequestsOf(0x2007).size()) << c.role;
  }
}

// --- request hashes and repeats --------------------------------------------

TEST_F(InRoomTest, RepeatedTasksAreFilteredByTheirHash) {
  // Each row calls `first` twice and `other` once. Where the repeat is filtered two distinct
  // requests remain; where nothing is filtered there are three.
  struct Case {
    const char* name;
    uint32_t cmd;
    std::function<void(SignalManager*)> first;
    std::function<void(SignalManager*)> other;
    // Distinct requests after first, first, other.
    size_t distinct;
  };
  const Case kCases[] = {
      {"subscribe", 0x2015,
       [](SignalManager* m) {
         m->Subscribe({User(5, 1), User(6, 2)});
       },
       [](SignalManager* m) {
         // Differs from the first call only in the media state of user 5, so the hash has to cover
         // more than the user ids.
         m->Subscribe({User(5, 2), User(6, 2)});
       },
       2},
      {"media state", 0x2015,
       [](SignalManager* m) { m->RequestUpdateLocalMediaState(1); },
       [](SignalManager* m) { m->RequestUpdateLocalMediaState(3); }, 2},
      {"json", 0x201B, [](SignalManager* m) { m->SendJsonCmd("{\"a\":1}"); },
       [](SignalManager* m) { m->SendJsonCmd("{\"a\":2}"); }, 2},
      {"aux seat", 0x2005,
       [](SignalManager* m) {
         m->RequestAuxVideoSeat(internal::kAuxVideoRequestSending);
       },
       [](SignalManager* m) {
         m->RequestAuxVideoSeat(internal::kAuxVideoRequestNotSending);
       },
       2},
      {"allow sub video", 0x2009,
       [](SignalManager* m) { m->AllowReceiveSubVideo(false); },
       [](SignalManager* m) { m->AllowReceiveSubVideo(true); }, 2},
      // Custom messages all hash to 0 but are never filtered.
      {"custom message", 0x2401,
       [](SignalManager* m) {
         CustomMessageParams p;
         p.stream_id = 1;
         p.reliable = true;
         p.message = "x";
         m->SendCustomMessage(p);
       },
       [](SignalManager* m) {
         CustomMessageParams p;
         p.stream_id = 2;
         p.reliable = true;
         p.message = "y";
         m->SendCustomMessage(p);
       },
       3},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    // Without an answer the first request is still open when its repeat comes. Resends during the
    // wait keep their sequence number and so do not raise the distinct count.
    Silence(c.cmd);
    // The join may already have sent requests of this command, so only the growth counts.
    const size_t before = DistinctRequests(c.cmd);
    c.first(manager_.get());
    c.first(manager_.get());
    c.other(manager_.get());
    Pump(50);
    EXPECT_EQ(before + c.distinct, DistinctRequests(c.cmd)) << c.name;
  }
}

// The first request for a source is a task and is retried until answered; further ones for the
// same source go once. The manager remembers the sources it has asked, and leaving the room clears
// that memory, so the cycle starts again after the next join.
TEST_F(InRoomTest, KeyFrameIsATaskFirstThenOnceUntilTheRoomIsLeft) {
  JoinAndRun(0);
  Silence(0x200B);
  const uint64_t publisher = 0x100000999ull;
  manager_->RequestKeyFrame(publisher, 2);
  manager_->RequestKeyFrame(publisher, 2);
  Pump(6000);
  std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x200B);
  // Three records are the least that show it: the first request, the second one and a resend of
  // the first.
  ASSERT_GE(list.size(), 3u);
  const uint32_t task_seq = list[0].seq;
  const uint32_t once_seq = list[1].seq;
  EXPECT_GE(SendsOfSeq(0x200B, task_seq), 2) << "the first is retried";
  EXPECT_EQ(1, SendsOfSeq(0x200B, once_seq)) << "the second goes once";
  room_sim::Tree source;
  ASSERT_TRUE(list[0].payload.Sub(2, &source));
  EXPECT_EQ(publisher, source.Uint(1));
  EXPECT_EQ(2u, source.Uint(2));
  EXPECT_EQ(1u, manager_->key_frame_sources_for_testing().size());

  manager_->LeaveRoom(1, false);
  Pump(1000);
  EXPECT_TRUE(manager_->key_frame_sources_for_testing().empty());
  Join(Params());
  Pump(1000);
  // The log runs on across the leave and the new join, so this count is also the index of the next
  // key frame request.
  const size_t seen = core_->RequestsOf(0x200B).size();
  manager_->RequestKeyFrame(publisher, 2);
  Pump(6000);
  list = core_->RequestsOf(0x200B);
  ASSERT_GT(list.size(), seen);
  EXPECT_GE(SendsOfSeq(0x200B, list[seen].seq), 2) << "a task again";
}

// --- ability changes and custom messages -----------------------------------

TEST_F(InRoomTest, FiveAbilityNoticesSendOneChangeAfterTheLast) {
  // Each notice restarts a 500 ms wait. With notices at 0, 100, 200, 300 and 400 ms the single
  // request goes at 900 ms, not at 500.
  JoinAndRun(0);
  const int64_t before = Requests(0x2007);
  int64_t last_ms = 0;
  for (int i = 0; i < 5; ++i) {
    manager_->NotifyAbilityOptionsChanged();
    // Noted before pumping, because the wait runs from the notice and not from the end of the
    // step.
    last_ms = ElapsedMs();
    Pump(100);
  }
  Pump(1000);
  ASSERT_EQ(before + 1, Requests(0x2007));
  const std::vector<Sent> sent = SentOf(0x2007);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(last_ms + 500, sent.back().ms);
}

TEST_F(InRoomTest, CustomMessagesCountPerStreamAndReportEachAnswer) {
  JoinAndRun(0);
  manager_->SendCustomMessage(Message(1, true, "one"));
  manager_->SendCustomMessage(Message(1, true, "two"));
  manager_->SendCustomMessage(Message(2, false, "three"));
  Pump(200);
  std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2401);
  ASSERT_EQ(3u, list.size());
  // Header field 11 holds the message's number and field 1 its stream. The starting number is not
  // fixed, so the second message is compared with whatever the first one got.
  const uint64_t first = list[0].header.Uint(11);
  EXPECT_LE(first, 16383u);
  EXPECT_EQ(first + 1, list[1].header.Uint(11));
  EXPECT_LE(list[2].header.Uint(11), 16383u) << "stream 2 counts on its own";
  EXPECT_EQ(1u, list[0].header.Uint(1));
  EXPECT_EQ(2u, list[2].header.Uint(1));
  EXPECT_EQ("one", list[0].payload.Bytes(1));
  // Reliable ones go as tasks (their sends show the task's path), the
  // unreliable one once.
  const std::vector<Sent> sent = SentOf(0x2401);
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ("token", sent[0].e.auth);
  EXPECT_EQ("token", sent[1].e.auth);
  EXPECT_EQ("", sent[2].e.auth);
  // Every message, reliable or not, must be reported once under its own stream and number when its
  // answer comes.
  for (const auto& [stream, seq] : {std::pair<uint64_t, uint64_t>{1, first},
                                    {1, first + 1},
                                    {2, list[2].header.Uint(11)}}) {
    EXPECT_EQ(
        1, client_.CountEvent("OnCustomMessageSent " + std::to_string(stream) +
                              " " + std::to_string(seq)))
        << stream << " " << seq;
  }
}

TEST_F(InRoomTest, UnansweredReliableMessageIsResentUnreliableIsNot) {
  JoinAndRun(0);
  Silence(0x2401);
  manager_->SendCustomMessage(Message(1, true, "r"));
  manager_->SendCustomMessage(Message(2, false, "u"));
  Pump(5000);
  std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2401);
  // At least two sends of the reliable message and the one send of the unreliable message.
  ASSERT_GE(list.size(), 3u);
  int reliable = 0, unreliable = 0;
  for (const room_sim::RequestRecord& r : list)
    (r.header.Uint(1) == 1 ? reliable : unreliable)++;
  EXPECT_GE(reliable, 2);
  EXPECT_EQ(1, unreliable);
  EXPECT_EQ(0, client_.CountEvent("OnCustomMessageSent 2 " +
                                  std::to_string(list.back().header.Uint(11))));
}

// --- ARQ answers ------------------------------------------------------------

TEST_F(InRoomTest, AllUnavailableArqAnswersRaiseThePointOncePerRun) {
  // The count has to pass 20 before a point is raised: 20 answers give none and the 21st gives the
  // first. The count then starts over, so 42 answers still give one and the 43rd gives the second.
  // With a round trip of 2000 ms the same 21 answers give none.
  struct Case {
    int64_t rtt_ms;
    int answers;
    int points;
  };
  const Case kCases[] = {
      {500, 20, 0}, {500, 21, 1}, {500, 42, 1}, {500, 43, 2}, {2000, 21, 0},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    client_.points.clear();
    JoinAndRun(0);
    // Heartbeat answers held back by this delay are what the manager measures as its round trip,
    // so the rule sets the value GetRtt() is checked for.
    room_sim::Rule slow;
    slow.server = "access1";
    slow.cmd = 0x2003;
    slow.delay_ms = c.rtt_ms;
    core_->AddRule(slow);
    // Long enough for a heartbeat to go out under the new rule and for its late answer to arrive.
    Pump(c.rtt_ms + 1200);
    ASSERT_EQ(static_cast<uint32_t>(c.rtt_ms), manager_->GetRtt());
    internal::ArqRequestData arq;
    arq.tinyid = 0x100000999ull;
    arq.stream_type = 2;
    arq.seqs = {1, 2};
    for (int i = 0; i < c.answers; ++i) {
      // Pumping after each request lets the answers come in one by one, as a run.
      manager_->SendArq(arq);
      Pump(kStepMs);
    }
    Pump(50);
    EXPECT_EQ(c.answers, Requests(0x200F));
    EXPECT_EQ(c.points, client_.CountPoints(39001, 30005))
        << c.rtt_ms << " ms, " << c.answers << " answers";
  }
}

TEST_F(InRoomTest, MalformedEntriesInArqAndStatsAnswersAreSkipped) {
  JoinAndRun(0);
  // The user is made known first, so that the empty map at the end comes from the skipped entries
  // and not from an unknown sender.
  manager_->OnUserListChanged({RemoteUserInfo(0x100000777ull, "anchor", 20)},
                              {});
  // Entries that are not messages where messages belong.
  room_sim::Tree garbage;
  garbage.AddBytes(1, std::string("\xff\xff\xff", 3))
      .AddBytes(4, std::string("\x0a\xff", 2))
      .AddVarint(3, 9);
  for (uint32_t cmd : {0x200Fu, 0x2011u}) {
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = cmd;
    rule.body = garbage;
    core_->AddRule(rule);
  }
  internal::ArqRequestData arq;
  arq.tinyid = 0x100000777ull;
  arq.seqs = {1};
  // Many answers in a row, to show that repeated bad entries neither stop later requests nor cost
  // the manager its place in the room.
  for (int i = 0; i < 30; ++i) {
    manager_->SendArq(arq);
    Pump(kStepMs);
  }
  manager_->RequestStatsReport(mav_base::nullopt, {});
  Pump(100);
  EXPECT_EQ(30, Requests(0x200F));
  EXPECT_TRUE(manager_->anchor_net_info_for_testing().empty());
  EXPECT_EQ(internal::kRoomStateJoinedRoom, manager_->GetRoomState());
}

// --- the statistics report ---------------------------------------------------

TEST_F(InRoomTest, StatsReportDeviceInformation) {
  // The rows sit on the edges of three rules. Memory in bytes is capped at 32 bits: 4095 MB is
  // 4293918720 and fits, 4096 MB is one more than the maximum and is cut to 4294967295. The cost
  // is the larger of the thread's and the audio's, so 7 and 3 give 7, and 7 and 12 give 12. The
  // task delay goes only after more than 10000 ms.
  struct Case {
    const char* name;
    uint32_t memory_mb;
    uint64_t memory_bytes;
    uint32_t thread_cost;
    mav_base::Optional<uint32_t> audio_cost;
    uint64_t cost;
    int64_t since_join_ms;
    bool delay_sent;
  };
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  const Case kCases[] = {
      {"small", 100, 100ull << 20, 7, mav_base::nullopt, 7, 3000, false},
      {"below 4 GiB", 4095, 4095ull << 20, 7, 3u, 7, 10000, false},
      {"4 GiB saturates", 4096, kMax, 7, 12u, 12, 10001, true},
      {"far past 4 GiB", 100000, kMax, 0, 0u, 0, 12000, true},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    manager_->SetDeviceReaderForTesting([&c] {
      SignalManager::DeviceValues v;
      // Loads are sent as whole percents with the rest cut off: 0.256 becomes 25, not 26.
      v.app_cpu = 0.256f;
      v.sys_cpu = 0.5f;
      v.app_memory_mb = c.memory_mb;
      v.max_task_cost_ms = c.thread_cost;
      v.max_task_delay_us = 777;
      return v;
    });
    // Pumps the exact remainder, since one millisecond decides between the rows at 10000 and
    // 10001.
    if (ElapsedMs() < c.since_join_ms)
      Pump(c.since_join_ms - ElapsedMs());
    ASSERT_EQ(c.since_join_ms, ElapsedMs()) << c.name;
    mav_base::Optional<LocalChannelStatsReport> local;
    if (c.audio_cost) {
      local.emplace();
      local->audio.emplace();
      local->audio->field_30 = *c.audio_cost;
      local->audio->field_33 = 44;
    }
    manager_->RequestStatsReport(local, {});
    Pump(kStepMs);
    std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2011);
    ASSERT_FALSE(list.empty()) << c.name;
    room_sim::Tree device;
    ASSERT_TRUE(list.back().payload.Sub(5, &device)) << c.name;
    EXPECT_EQ(c.memory_bytes, device.Uint(7)) << c.name;
    EXPECT_EQ(25u, device.Uint(5)) << c.name;
    EXPECT_EQ(50u, device.Uint(6)) << c.name;
    EXPECT_EQ(c.cost, device.Uint(10)) << c.name;
    // A cost of 0 is left out of the message instead of being sent as 0, which reading the value
    // alone would not show.
    EXPECT_EQ(c.cost != 0, device.Has(10)) << c.name;
    EXPECT_EQ(c.audio_cost ? 44u : 0u, device.Uint(11)) << c.name;
    EXPECT_EQ(c.delay_sent, device.Has(13)) << c.name;
    EXPECT_EQ(c.delay_sent ? 777u : 0u, device.Uint(13)) << c.name;
  }
}

TEST_F(InRoomTest, StatsReportCarriesTheEventReportsOnce) {
  JoinAndRun(0);
  EventReport handed(7777, 1);
  handed.message = "engine";
  client_.event_reports = {handed};
  // Both reports are asked for with no time passing in between, so the events must be used up when
  // the first is built; waiting for its answer would put them into the second as well.
  manager_->RequestStatsReport(mav_base::nullopt, {});
  manager_->RequestStatsReport(mav_base::nullopt, {});
  Pump(100);
  std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2011);
  ASSERT_EQ(2u, list.size());
  // Counts instead of searching, so an event put twice into one report would be noticed.
  auto count_7777 = [](const room_sim::RequestRecord& r) {
    int n = 0;
    for (const room_sim::Tree& e : r.payload.Subs(8))
      n += e.Uint(1) == 7777 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(1, count_7777(list[0]));
  EXPECT_EQ(0, count_7777(list[1]));
  // The join's own event report (5010) went with the first one.
  bool entered = false;
  for (const room_sim::Tree& e : list[0].payload.Subs(8))
    entered = entered || e.Uint(1) == 5010;
  EXPECT_TRUE(entered);
  // Covers events of any kind, the join's own included, and not just the one handed in.
  EXPECT_TRUE(list[1].payload.Subs(8).empty());
}

TEST_F(InRoomTest, StatsReportWhileTerminatingHasNoTask) {
  // A normal report is a task: it carries the token and is resent while unanswered. The one sent
  // on termination goes once and with no token.
  struct Case {
    bool terminating;
    bool resent;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    // This log belongs to the test and not to the simulator, so a new simulator does not empty it;
    // the previous row's sends would otherwise be found first.
    sent_.clear();
    JoinAndRun(0);
    Silence(0x2011);
    if (c.terminating) {
      // The will-terminate notice: the quit and one last report, once each.
      manager_->OnAppTerminate();
    } else {
      manager_->RequestStatsReport(mav_base::nullopt, {});
    }
    Pump(6000);
    // The manager's own record: the simulator drops what follows the quit.
    const std::vector<Sent> sent = SentOf(0x2011);
    ASSERT_FALSE(sent.empty()) << c.terminating;
    // Resends keep the sequence number, so more than one send with this number means the report
    // was retried.
    const uint32_t seq = sent[0].e.seq;
    EXPECT_EQ(c.resent,
              std::count_if(sent.begin(), sent.end(),
                            [&](auto& s) { return s.e.seq == seq; }) > 1)
        << c.terminating;
    EXPECT_EQ(c.terminating ? "" : "token", sent[0].e.auth);
  }
}

TEST_F(InRoomTest, AnchorInfoIsKeptPerUserAndPushedAtMostOncePerSecond) {
  JoinAndRun(0);
  const uint64_t anchor = 0x100000777ull;
  // Answers name users by number while the map is keyed by user id, so the user must be listed
  // before an entry can be stored.
  manager_->OnUserListChanged({RemoteUserInfo(anchor, "anchor", 20)}, {});
  room_sim::Rule answer;
  answer.server = "access1";
  answer.cmd = 0x2011;
  room_sim::Tree body;
  // Only the first entry can be stored: the second has user number 0 and the third names a user
  // who is not in the list. The map therefore holds one entry below.
  body.AddTree(
      4,
      room_sim::Tree().AddVarint(1, anchor).AddVarint(2, 30).AddVarint(3, 5));
  body.AddTree(4, room_sim::Tree().AddVarint(1, 0).AddVarint(2, 1));
  body.AddTree(4, room_sim::Tree().AddVarint(1, 0x100000888ull));
  answer.body = body;
  core_->AddRule(answer);
  auto pushes = [this] {
    return std::count(remote_.calls().begin(), remote_.calls().end(),
                      "UpdateRemoteAnchorInfo(anchor)");
  };
  // With the 20 ms pumped after each report, the second goes 320 ms after the first and the third
  // 1140 ms after it, so only the third is past the one-second limit.
  struct Step {
    int64_t wait_ms;
    long pushes;
  };
  // The first answer pushes; one 300 ms later only updates the map; one
  // more than a second after the push pushes again.
  for (const Step& s : {Step{0, 1}, Step{300, 1}, Step{800, 2}}) {
    Pump(s.wait_ms);
    manager_->RequestStatsReport(mav_base::nullopt, {});
    Pump(20);
    EXPECT_EQ(s.pushes, pushes()) << s.wait_ms;
    ASSERT_EQ(1u, manager_->anchor_net_info_for_testing().size());
    // Looked up again in each step, since the values have to be kept even when nothing is pushed.
    const internal::AnchorNetInfo& info =
        manager_->anchor_net_info_for_testing().at("anchor");
    EXPECT_EQ(anchor, info.tinyid);
    EXPECT_EQ(30, info.jitter);
    EXPECT_EQ(5, info.loss);
  }
}

// --- aux seat ----------------------------------------------------------------

TEST_F(InRoomTest, AuxSeatAnswersErrorsAndTimeout) {
  // Error -102016 reaches the client unchanged. Any other one becomes -102015 with the original
  // code in front of the reason, so 5 gives "[5]busy", and a time-out is reported in the same form
  // with -3309. A request of the not-sending type reports nothing, even on success.
  struct Case {
    const char* name;
    mav_base::Optional<int32_t> error;
    bool silent;
    internal::AuxVideoRequestType type;
    std::string event;
  };
  const Case kCases[] = {
      {"ok", mav_base::nullopt, false, internal::kAuxVideoRequestSending,
       "OnRequestAuxSeat 0 OK."},
      {"-102016 as it is", -102016, false, internal::kAuxVideoRequestSending,
       "OnRequestAuxSeat -102016 busy"},
      {"other error", 5, false, internal::kAuxVideoRequestSending,
       "OnRequestAuxSeat -102015 [5]busy"},
      {"timeout", mav_base::nullopt, true, internal::kAuxVideoRequestSending,
       "OnRequestAuxSeat -102015 [-3309]Sub video apply failed."},
      {"type 4 reports nothing", mav_base::nullopt, false,
       internal::kAuxVideoRequestNotSending, ""},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    client_.events.clear();
    JoinAndRun(0);
    room_sim::Rule rule;
    rule.server = "access1";
    rule.cmd = 0x2005;
    if (c.error)
      rule.error = *c.error;
    rule.reason = "busy";
    rule.silent = c.silent;
    core_->AddRule(rule);
    manager_->RequestAuxVideoSeat(c.type);
    // A silent server needs the whole retry period to pass before the time-out is reported; an
    // answer needs only a short wait.
    Pump(c.silent ? 30000 : 200);
    int seat_events = 0;
    // Matches by prefix, so a second report with another code or text would be counted too.
    for (const std::string& e : client_.events)
      seat_events += e.rfind("OnRequestAuxSeat", 0) == 0 ? 1 : 0;
    if (c.event.empty()) {
      EXPECT_EQ(0, seat_events) << c.name;
    } else {
      EXPECT_EQ(1, seat_events) << c.name;
      EXPECT_EQ(1, client_.CountEvent(c.event)) << c.name;
    }
  }
}

// --- settings ----------------------------------------------------------------

TEST_F(InRoomTest, SceneSetByTheServerIgnoresTheApi) {
  room_sim::SimOptions o;
  room_sim::Tree config;
  config.AddTree(1, room_sim::Tree().AddVarint(1, 1).AddVarint(6, 1));
  // The value 6 in this entry is the scene the manager must hold after the join; the later API
  // call with 1 must not replace it.
  config.AddTree(5, room_sim::Tree().AddVarint(1, 4).AddVarint(4, 6));
  o.config_answer = config;
  MakeSim(o);
  JoinAndRun(0);
  EXPECT_EQ(6u, manager_->qos_app_scene());
  manager_->SetQosAppSceneByApi(1);
  EXPECT_EQ(6u, manager_->qos_app_scene());
  // Waits past the delay of an ability change, so the request that is read is the latest one.
  Pump(1000);
  EXPECT_EQ(6u, LastAbilityScene());
}

TEST_F(InRoomTest, LiveSceneFollowsTheRemotePublishers) {
  // An anchor in a room of mode 2 holds scene 4 while no remote user publishes, and falls back to
  // 1 for video or 2 for audio once one does. An audience member, or a room of mode 1, stays at 1
  // throughout. Setting scene 4 explicitly gives the same switching in a room of mode 1.
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t call_mode;
    uint32_t role;
    uint32_t explicit_scene;
    uint32_t after_join;
    uint32_t publisher_back;
  };
  const Case kCases[] = {
      {"live room anchor, video", 2, 1, kVexaRoleAnchor, 0, 4, 1},
      {"live room anchor, audio", 2, 2, kVexaRoleAnchor, 0, 4, 2},
      {"live room audience stays", 2, 1, kVexaRoleAudience, 0, 1, 1},
      {"call room stays", 1, 1, kVexaRoleAnchor, 0, 1, 1},
      {"explicit live", 1, 1, kVexaRoleAnchor, 4, 4, 1},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    MakeManager();
    manager_->SetSystemStateForTesting([this] { return net_type_; },
                                       [this] { return background_; });
    if (c.explicit_scene)
      manager_->SetQosAppScene(c.explicit_scene);
    VexaInitParams p = Params(1234, c.role);
    p.mode = c.mode;
    p.call_mode = c.call_mode;
    Join(p);
    Pump(1000);
    ASSERT_EQ(0, client_.joins.at(0).code) << c.name;
    EXPECT_EQ(c.after_join, manager_->qos_app_scene()) << c.name;
    // False means that somebody publishes again, and true that the last one has gone, so the scene
    // must go to the fallback and come back.
    manager_->OnRemoteUsersEmpty(false);
    EXPECT_EQ(c.publisher_back, manager_->qos_app_scene()) << c.name;
    manager_->OnRemoteUsersEmpty(true);
    EXPECT_EQ(c.after_join, manager_->qos_app_scene()) << c.name;
    Pump(600);
    // Where the scene never moves there need be no ability request to read, so the check is
    // limited to the rows that switch.
    if (c.after_join != c.publisher_back) {
      EXPECT_EQ(c.after_join, LastAbilityScene()) << c.name;
    }
  }
}

// Thirteen heartbeats in a row under high load switch performance mode on; twelve do not, and one
// normal heartbeat starts the count again. Mode 2 keeps it off however many there are.
TEST_F(InRoomTest, PerformanceModeEntersAfterThirteenLowHeartbeats) {
  struct Case {
    const char* name;
    uint32_t mode;
    int low_heartbeats;
    bool entered;
  };
  const Case kCases[] = {
      {"12 low ones", 0, 12, false},
      {"13 low ones", 0, 13, true},
      {"high quality turns it off", 2, 20, false},
  };
  for (const Case& c : kCases) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    // The reader captures this by reference, so flipping it changes the load that the next
    // heartbeat sees.
    bool low = false;
    JoinAndRun(0);
    manager_->stats_collector_for_testing()->SetSystemReaderForTesting([&low] {
      StatsCollector::SystemValues v;
      v.sys_cpu = low ? 0.9f : 0.1f;
      return v;
    });
    manager_->SetPerformanceMode(c.mode);
    // Flip the load between heartbeats, never on one.
    const std::vector<Sent> beats = SentOf(0x2003);
    ASSERT_FALSE(beats.empty());
    // Stops midway between two heartbeats, which are 500 ms apart. If the last was 120 ms ago this
    // pumps 500 - 120 + 250 = 630 ms and ends 750 ms after it. From there each 500 ms holds
    // exactly one heartbeat, so the load covers the intended number.
    Pump(500 - (ElapsedMs() - beats.back().ms) % 500 + 250);
    low = true;
    Pump(500 * c.low_heartbeats);
    low = false;
    // One heartbeat at normal load, which ends the run.
    Pump(500);
    EXPECT_EQ(c.entered, manager_->performance_entered_automatically())
        << c.name;
    // A normal heartbeat reset the count: 12 more low ones do not enter.
    if (!c.entered) {
      // If the normal heartbeat had not cleared the count, 12 and 12 would add up to 24 and pass
      // the limit of 13.
      low = true;
      Pump(500 * 12);
      low = false;
      Pump(500);
      EXPECT_FALSE(manager_->performance_entered_automatically()) << c.name;
    }
  }
}

TEST_F(InRoomTest, PerformanceModesOneAndTwo) {
  JoinAndRun(0);
  const int64_t before = Requests(0x2007);
  // Mode 2 turns even an explicit EnterPerformanceMode() into a call without effect, so no ability
  // change may follow.
  manager_->SetPerformanceMode(2);
  manager_->EnterPerformanceMode();
  Pump(1000);
  EXPECT_EQ(before, Requests(0x2007)) << "high quality enters nothing";
  manager_->SetPerformanceMode(1);
  Pump(1000);
  EXPECT_EQ(before + 1, Requests(0x2007)) << "mode 1 enters at once";
  // The flag marks only an entry caused by heartbeats, so it stays false although mode 1 has just
  // entered.
  EXPECT_FALSE(manager_->performance_entered_automatically());
}

TEST_F(InRoomTest, ChorusAnnouncesItsSceneAndIsClearedByTheLeave) {
  JoinAndRun(0);
  manager_->EnableChorus(true);
  // An ability change waits 500 ms, so 600 ms is enough for the request with the new scene to
  // arrive.
  Pump(600);
  EXPECT_EQ(3u, LastAbilityScene());
  EXPECT_TRUE(manager_->chorus_enabled());
  manager_->EnableChorus(false);
  Pump(600);
  EXPECT_EQ(1u, LastAbilityScene());
  // Left switched on for the leave, which must clear it before LeaveRoom() returns: nothing is
  // pumped before the check.
  manager_->EnableChorus(true);
  manager_->LeaveRoom(1, false);
  EXPECT_FALSE(manager_->chorus_enabled());
}

TEST_F(InRoomTest, FrameworkThreeAndNineMakeSdkTypeThree) {
  // A value that is not given keeps its default of 1. Frameworks 3 and 9 both force SDK type 3,
  // while others leave the platform's own type as it was.
  struct Case {
    mav_base::Optional<uint32_t> framework;
    mav_base::Optional<uint32_t> component;
    uint32_t want_framework;
    uint32_t want_component;
    uint32_t sdk_type;
  };
  // Read from fresh settings because the default may differ between platforms.
  const uint32_t sdk = internal::PlatformSettings().sdk_type;
  const Case kCases[] = {
      {2u, mav_base::nullopt, 2, 1, sdk},
      {3u, 5u, 3, 5, 3},
      {9u, mav_base::nullopt, 9, 1, 3},
      {mav_base::nullopt, 7u, 1, 7, sdk},
  };
  for (const Case& c : kCases) {
    MakeManager();
    manager_->SetFramework(c.framework, c.component);
    const internal::PlatformSettings& s = manager_->platform_settings();
    EXPECT_EQ(c.want_framework, s.value_1);
    EXPECT_EQ(c.want_component, s.value_2);
    EXPECT_EQ(c.sdk_type, s.sdk_type);
    // No room was ever joined here, yet the leave must still put both values back to 1.
    manager_->LeaveRoom(1, false);
    EXPECT_EQ(1u, manager_->platform_settings().value_1) << "cleared";
    EXPECT_EQ(1u, manager_->platform_settings().value_2) << "cleared";
  }
}

TEST_F(InRoomTest, TcpVideoQosReplacesRateAndFrameRateOfItsStream) {
  JoinAndRun(0);
  room_sim::Tree options;
  // Two of the three entries are for stream 2, and both must be updated: 800 at 15 and 700 at 12
  // each become 300 at 8. Stream 3 keeps 200 at 10.
  options.AddTree(2, room_sim::Tree()
                         .AddVarint(1, 2)
                         .AddVarint(2, 800)
                         .AddVarint(3, 15)
                         .AddVarint(4, 9));
  options.AddTree(
      2, room_sim::Tree().AddVarint(1, 3).AddVarint(2, 200).AddVarint(3, 10));
  options.AddTree(
      2, room_sim::Tree().AddVarint(1, 2).AddVarint(2, 700).AddVarint(3, 12));
  ASSERT_TRUE(Push(0x2100, options));
  Pump(100);
  ASSERT_EQ(3u, manager_->control_options().video_controls.size());
  VideoQoSControl tcp;
  tcp.stream_type = 2;
  tcp.encode_bitrate = 300;
  tcp.frame_rate = 8;
  // Set to differ from the pushed 9, so a copy of the whole control would show; only bitrate and
  // frame rate may be taken over.
  tcp.fec_ratio = 50;
  manager_->UpdateVideoQosForTcp(tcp);
  const std::vector<VideoQoSControl>& v =
      manager_->control_options().video_controls;
  EXPECT_EQ(300u, v[0].encode_bitrate);
  EXPECT_EQ(8u, v[0].frame_rate);
  EXPECT_EQ(9u, v[0].fec_ratio) << "other values stay";
  EXPECT_EQ(200u, v[1].encode_bitrate);
  EXPECT_EQ(10u, v[1].frame_rate);
  EXPECT_EQ(300u, v[2].encode_bitrate);
  EXPECT_EQ(8u, v[2].frame_rate);
}

TEST_F(InRoomTest, ChorusKeepsCacheAndNetEqParameters) {
  // The same push is sent with chorus off and on. Off, its values reach the remote channels as 80
  // for NetEQ and 300 and 900 for the cache; on, neither call may be made.
  for (bool chorus : {false, true}) {
    MakeSim(room_sim::SimOptions());
    client_.joins.clear();
    JoinAndRun(0);
    manager_->EnableChorus(chorus);
    // Marks where the log stood, so calls made during the join are not taken for effects of the
    // push.
    const size_t calls = remote_.calls().size();
    room_sim::Tree push;
    push.AddTree(3, room_sim::Tree()
                        .AddVarint(2, 1)
                        .AddVarint(5, 80)
                        .AddVarint(6, 300)
                        .AddVarint(7, 900));
    ASSERT_TRUE(Push(0x2100, push));
    Pump(100);
    const std::vector<std::string> after(remote_.calls().begin() + calls,
                                         remote_.calls().end());
    auto has = [&](const std::string& call) {
      return std::find(after.begin(), after.end(), call) != after.end();
    };
    EXPECT_EQ(!chorus, has("SetCacheParams(300,900)")) << chorus;
    EXPECT_EQ(!chorus, has("SetNetEQParams(80)")) << chorus;
  }
}

// Stores the value before it runs the callback, so the update during which an observer removes
// itself is still counted.
class CountingRttObserver : public RttObserver {
 public:
  explicit CountingRttObserver(std::function<void()> on_update = {})
      : on_update_(std::move(on_update)) {}
  void OnRttUpdated(int rtt_ms) override {
    values.push_back(rtt_ms);
    if (on_update_)
      on_update_();
  }
  std::vector<int> values;

 private:
  std::function<void()> on_update_;
};

TEST_F(InRoomTest, RttObserverMayRemoveItselfWhileTold) {
  JoinAndRun(0);
  // The callback needs the observer's address before the observer exists, so it captures this
  // pointer by reference and reads it only when called.
  CountingRttObserver* self = nullptr;
  CountingRttObserver once([&] { manager_->RemoveRttObserver(self); });
  self = &once;
  CountingRttObserver stays;
  // The observer that removes itself is registered first, so the removal happens with another one
  // still to be told; `stays` must go on hearing every update.
  manager_->AddRttObserver(&once);
  manager_->AddRttObserver(&stays);
  Pump(2000);
  EXPECT_EQ(1u, once.values.size());
  EXPECT_GE(stays.values.size(), 3u);
  // The remote channel manager has to be given the same round trip as the observers.
  EXPECT_NE(
      remote_.calls().end(),
      std::find(remote_.calls().begin(), remote_.calls().end(),
                "UpdateRtt(" + std::to_string(stays.values.back()) + ")"));
  // The observer is a local and dies before the fixture's manager, which would otherwise keep a
  // dangling pointer.
  manager_->RemoveRttObserver(&stays);
}

// --- the proxy -------------------------------------------------------------

TEST_F(InRoomTest, ProxyPostsCopiesAndDropsCallsAfterTheManager) {
  JoinAndRun(0);
  SignalManagerProxy proxy(manager_->GetWeakPtr(), runner_);
  std::set<UserInfo> users = {User(5, 3)};
  proxy.Subscribe(users);
  // Changes the caller's set before the posted call runs; the request must still show user 5 with
  // state 3.
  users = {User(6, 1)};
  // Counted after the call on purpose: the proxy only posts, so nothing can have arrived until the
  // runner is pumped.
  const size_t subscribes = core_->RequestsOf(0x2015).size();
  Pump(50);
  std::vector<room_sim::RequestRecord> list = core_->RequestsOf(0x2015);
  ASSERT_EQ(subscribes + 1, list.size());
  std::vector<room_sim::Tree> entries = list.back().payload.Subs(1);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(5u, entries[0].Uint(1)) << "the set as it was at the call";
  EXPECT_EQ(3u, entries[0].Uint(4));

  // Posted just before the manager goes: dropped without effect.
  const size_t key_frames = core_->RequestsOf(0x200B).size();
  proxy.RequestKeyFrame(5, 2);
  proxy.SendArq(internal::ArqRequestData());
  proxy.OnVideoDecodeAbilityChanged(VideoDecodeAbility());
  proxy.SendRpsAck(internal::RpsAck());
  // The calls are still queued when the manager goes. The proxy holds a weak pointer, so running
  // them afterwards must find it invalid and do nothing.
  manager_.reset();
  runner_->RunUntilIdle();
  EXPECT_EQ(key_frames, core_->RequestsOf(0x200B).size());
}

// Order is promised only within one calling thread. Calls of the two threads may mix, so each
// thread's requests are sorted out and checked on their own.
TEST_F(InRoomTest, ProxyCallsFromTwoThreadsArriveInTheirOrder) {
  JoinAndRun(0);
  SignalManagerProxy proxy(manager_->GetWeakPtr(), runner_);
  const size_t key_frames = core_->RequestsOf(0x200B).size();
  std::vector<std::unique_ptr<mav_base::Thread>> threads;
  for (uint64_t base : {1000u, 2000u}) {
    auto thread = std::make_unique<mav_base::Thread>("proxy-caller");
    ASSERT_TRUE(thread->Start());
    // The task uses the proxy by raw pointer, which holds because both threads are stopped before
    // the proxy goes out of scope.
    thread->task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](SignalManagerProxy* proxy, uint64_t base) {
                         for (uint64_t i = 0; i < 20; ++i)
                           proxy->RequestKeyFrame(base + i, 2);
                       },
                       &proxy, base));
    threads.push_back(std::move(thread));
  }
  // Once both threads have ended, all 40 calls are queued on the manager's runner, and the pump
  // after this can work through them.
  for (auto& thread : threads)
    thread->Stop();
  Pump(100);
  // Each request once, in arrival order (a task may be resent later).
  std::vector<room_sim::RequestRecord> list;
  std::set<uint32_t> seqs;
  for (const room_sim::RequestRecord& r : core_->RequestsOf(0x200B)) {
    if (seqs.insert(r.seq).second)
      list.push_back(r);
  }
  // Two threads with 20 requests each, on top of those that were there before.
  ASSERT_EQ(key_frames + 40, list.size());
  std::vector<uint64_t> seen[2];
  for (size_t i = key_frames; i < list.size(); ++i) {
    room_sim::Tree source;
    ASSERT_TRUE(list[i].payload.Sub(2, &source));
    const uint64_t tinyid = source.Uint(1);
    // The numbers tell the caller: 1000 to 1019 come from the first thread and 2000 to 2019 from
    // the second.
    seen[tinyid >= 2000 ? 1 : 0].push_back(tinyid);
  }
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(20u, seen[t].size());
    for (uint64_t i = 0; i < 20; ++i)
      EXPECT_EQ((t + 1) * 1000u + i, seen[t][i]);
  }
}

TEST_F(InRoomTest, LogUploadModeDecidesTheUploadsAtEnterAndLeave) {
  // Only mode 1 asks for the last failed log at the enter, with a delay of 2000. Modes 0, 1 and 2
  // start one upload at the leave and mode 3 starts none.
  struct Case {
    uint32_t mode;
    std::vector<uint32_t> at_enter;  // delays of last-failed-log uploads
    size_t at_leave;                 // uploads started by the leave
  };
  const Case cases[] = {{0, {}, 1}, {1, {2000}, 1}, {2, {}, 1}, {3, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MakeSim(room_sim::SimOptions());
    // The uploader is shared by all rows; without this, mode 2 would still see the delay recorded
    // for mode 1.
    uploader_.ClearUploads();
    MakeManager();
    // Set before the join, because the first choice is made when the room is entered.
    manager_->SetLogUploadMode(c.mode);
    Join(Params());
    Pump(1000);
    ASSERT_EQ(0, client_.joins.back().code);
    EXPECT_EQ(c.at_enter, uploader_.last_failed_delays());
    manager_->LeaveRoom(1, false);
    Pump(500);
    EXPECT_EQ(c.at_leave, uploader_.uploads().size());
  }
}

}  // namespace
}  // namespace sigtest
}  // namespace vexa
