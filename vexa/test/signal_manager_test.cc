// The signal manager as owner and dispatcher on virtual time against the
// in-process room simulator: the receive path, the senders it tells apart
// and its sequence numbers.
#include "vexa/test/signal_manager_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vexa {
namespace sigtest {
namespace {

// --- the receive path -------------------------------------------------------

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

}  // namespace
}  // namespace sigtest
}  // namespace vexa
