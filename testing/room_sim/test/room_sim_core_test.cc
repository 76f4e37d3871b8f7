/*
 * Exercises the simulator core by direct calls: a test builds a request frame, hands it to Receive
 * with the local and peer endpoints, then takes the packets due on a virtual clock and decodes
 * them. Order matters, because the access query fills a user with its tinyid, token, keys and
 * server, entering adds the room index and location id, and later requests are built and opened
 * from that stored state. The last tests also send media packets and check who receives them, what
 * comes again from the cache and what the relay's statistics record.
 */
#include "testing/room_sim/room_sim_core.h"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "nlohmann/json.hpp"
#include "testing/room_sim/media_relay.h"

namespace room_sim {
namespace {

// These constants hold the first octet in the highest byte. Addresses inside answers have it in
// the lowest byte, so kSimIp, 0x7F000009, is expected there as 0x0900007F and kClientIp as
// 0x0100007F.
constexpr uint32_t kSimIp = 0x7F000009;     // 127.0.0.9
constexpr uint32_t kClientIp = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kAppId = 1400000001;

// One user's side of the wire, written in the test with the simulator's
// own tree and frame helpers, and the core on a virtual clock.
class RoomSimCoreTest : public ::testing::Test {
 protected:
  // Holds what the core has handed out so far, so its content decides which requests can be built.
  // Query() fills tinyid, token, the two keys, tag_len and server, and Enter() adds room_index and
  // location_id. A copy has its own seq and keys, which lets a test spoil one value and leave the
  // real user usable.
  struct User {
    Endpoint peer;
    Proto proto = Proto::kUdp;
    std::string name;
    uint64_t tinyid = 0;
    std::string token, enter_key, room_key;
    int tag_len = 16;
    uint32_t room_index = 0, location_id = 0;
    Endpoint server;
    uint32_t seq = 1;
  };

  RoomSimCoreTest() { Make(SimOptions()); }

  // Replaces the core, so a test with its own options calls this before it creates users, whose
  // keys and tokens come from the core that answered them. The ip and access ports passed in are
  // overwritten. The clock callback reads now_ through `this`, so moving now_ takes effect without
  // telling the core. Clock, transcript and pending packets carry over from before.
  void Make(SimOptions options) {
    options.ip = kSimIp;
    options.access_ports = {20001, 20002};
    core_ = std::make_unique<RoomSimCore>(options, [this] { return now_; });
    core_->SetTranscript(
        [this](const std::string& line) { transcript_.push_back(line); });
  }

  User NewUser(const std::string& name, uint16_t port,
               Proto proto = Proto::kUdp) {
    User u;
    u.name = name;
    u.peer = Endpoint{kClientIp, port};
    u.proto = proto;
    return u;
  }

  // Taking packets removes them from the core, so tests also call this just to discard traffic
  // before the next check. A packet delayed by a rule stays inside until now_ has reached its due
  // time.
  std::vector<OutPacket> Out() { return core_->TakeDue(now_); }

  // Sends an access query by key exchange (or the user's token) and keeps
  // what the answer hands out. Returns the answer's head and body.
  void Query(User& u, Tree* head_out, Tree* body_out, bool use_token = false,
             uint16_t port = 8000) {
    // The ASSERT macros need a void function, which is why results come back through pointers. A
    // failed ASSERT leaves this helper but not the calling test. On a refusal only the head is
    // filled: the function returns before it touches `body_out` or the user, so the caller may
    // still see the body of an earlier query.
    Tree head, body;
    const uint32_t seq = u.seq++;
    head.AddVarint(1, seq).AddVarint(2, 0x3001);
    std::string key;
    // The tag length belongs to the key in use: 8 for a key-exchange query, and the length issued
    // in the last answer for a token query. The same pair seals the query and opens its answer, so
    // both must be chosen before anything is sent.
    int tag_len = 8;
    std::unique_ptr<EcdhKey> mine = EcdhKey::Generate();
    if (use_token) {
      // Field 4 goes in twice here, first zero and then the tinyid, while the key-exchange head
      // carries the zero alone. The key is copied out of the user because the answer will replace
      // u.room_key, yet that answer must still be opened with the old key.
      head.AddBytes(3, u.token).AddVarint(4, 0).AddVarint(4, u.tinyid);
      key = u.room_key;
      tag_len = u.tag_len;
    } else {
      std::string point;
      ASSERT_TRUE(HexDecode(core_->PublicKeyHex(), &point));
      ASSERT_TRUE(mine->SharedKey(point, &key));
      head.AddVarint(4, 0).AddBytes(7, mine->PublicPoint());
      body.AddBytes(13, "sig");
    }
    body.AddVarint(1, kAppId).AddVarint(2, 1234).AddBytes(11, u.name);
    std::string frame = BuildFrame(head.Encode(), body.Encode());
    ASSERT_TRUE(SealFrame(&frame, key, tag_len));
    core_->Receive(Endpoint{kSimIp, port}, u.peer, u.proto, frame);
    std::vector<OutPacket> out = Out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].peer, u.peer);
    Frame f;
    std::string why;
    ASSERT_TRUE(ParseFrame(out[0].bytes, &f, &why)) << why;
    ASSERT_TRUE(Tree::Decode(f.head, head_out));
    EXPECT_EQ(head_out->Uint(1), seq);
    EXPECT_EQ(head_out->Uint(2), 0x3002u);
    // An error answer comes in clear and has no session data, so opening it would fail. Returning
    // here lets tests for refusals use this helper and look at head field 5 themselves.
    if (head_out->Int32(5) != 0)
      return;
    ASSERT_TRUE(OpenFrame(&f, key, tag_len));
    ASSERT_TRUE(Tree::Decode(f.body, body_out));
    u.tinyid = head_out->Uint(4);
    u.enter_key = body_out->Bytes(1);
    u.token = body_out->Bytes(8);
    // The room key arrives as hex text and is stored as raw bytes: 32 characters become the 16
    // bytes that sealing and opening use.
    ASSERT_TRUE(HexDecode(body_out->Bytes(6), &u.room_key));
    u.tag_len = static_cast<int>(body_out->Uint(7));
    ASSERT_FALSE(body_out->Subs(2).empty());
    const Tree first = body_out->Subs(2).front();
    const uint32_t packed = static_cast<uint32_t>(first.Uint(1));
    // Turns the byte order round. For 0x0900007F the lowest byte 0x7F moves to the top, the two
    // middle bytes are zero and the highest byte 0x09 drops to the bottom, giving 0x7F000009,
    // which is kSimIp. Shifts bind tighter than `&`, and `&` tighter than `|`, so the expression
    // needs no further brackets. The first server listed becomes the user's server.
    u.server = Endpoint{(packed & 0xFF) << 24 | (packed >> 8 & 0xFF) << 16 |
                            (packed >> 16 & 0xFF) << 8 | packed >> 24,
                        static_cast<uint16_t>(first.Uint(2))};
  }

  // A request of type 1 to the user's access server; the body's payload at
  // `field`.
  std::string Request(User& u, uint32_t cmd, uint32_t field,
                      const Tree& payload, uint32_t* seq_out = nullptr) {
    // Takes the next sequence number even if the frame is never delivered, which is why the user
    // is passed by non-const reference. Tinyid, room index, location id and keys come from the
    // user as they are now, so a frame built before Enter() carries zero for the room and
    // location.
    const uint32_t seq = u.seq++;
    Tree header;
    header.AddVarint(1, seq).AddVarint(2, cmd).AddVarint(3, u.tinyid);
    header.AddVarint(4, 1234).AddVarint(5, u.room_index);
    header.AddVarint(6, u.location_id);
    // The enter request is the one command here that proves the right to join, so it alone carries
    // the enter key and the token from the access answer.
    if (cmd == 0x2001)
      header.AddBytes(7, u.enter_key).AddBytes(8, u.token);
    Tree head, body;
    head.AddInt(1, 1).AddTree(2, header);
    body.AddInt(1, kAppId).AddTree(field, payload);
    std::string frame = BuildFrame(head.Encode(), body.Encode());
    SealFrame(&frame, u.room_key, u.tag_len);
    if (seq_out)
      *seq_out = seq;
    return frame;
  }

  struct Got {
    Endpoint local, peer;
    int type = 0;
    Tree header;  // the typed sub-header
    Tree body;
  };
  // Opens a packet to `u` with its room key.
  Got Open(const User& u, const OutPacket& p, bool encrypted = true) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure it therefore carries on and returns whatever was decoded, and the checks in the
    // calling test fail in turn.
    Got g;
    g.local = p.local;
    g.peer = p.peer;
    Frame f;
    std::string why;
    Tree head;
    EXPECT_TRUE(ParseFrame(p.bytes, &f, &why)) << why;
    EXPECT_TRUE(Tree::Decode(f.head, &head));
    g.type = head.Int32(1);
    // The typed sub-header sits in the field numbered one above the type: type 2 answers have it
    // in field 3, type 3 pushes in field 4 and type 5 custom messages in field 6. Request()
    // follows the same rule with type 1 and field 2.
    head.Sub(static_cast<uint32_t>(g.type) + 1, &g.header);
    if (encrypted) {
      EXPECT_TRUE(OpenFrame(&f, u.room_key, u.tag_len));
    }
    EXPECT_TRUE(Tree::Decode(f.body, &g.body));
    return g;
  }

  // The user is in the room: access, then enter on its first server.
  Tree Enter(User& u) {
    // Expects the enter answer to come first in the output and keeps the packets after it, such as
    // the news sent to users already in the room, for TakePending(). Call it again to enter anew
    // after a session has ended, since it starts with a fresh key exchange.
    Tree head, body;
    Query(u, &head, &body);
    core_->Receive(u.server, u.peer, u.proto,
                   Request(u, 0x2001, 2, Tree().AddBytes(1, u.name)));
    std::vector<OutPacket> out = Out();
    EXPECT_FALSE(out.empty());
    // The emptiness check above does not stop the function, so at() is used: with no answer it
    // throws, where operator[] would read past the end.
    Got g = Open(u, out.at(0));
    EXPECT_EQ(g.type, 2);
    EXPECT_EQ(g.header.Uint(2), 0x2002u);
    EXPECT_EQ(g.header.Int32(4), 0);
    Tree entered;
    EXPECT_TRUE(g.body.Sub(2, &entered));
    u.room_index = static_cast<uint32_t>(entered.Uint(2));
    u.location_id = static_cast<uint32_t>(entered.Uint(4));
    // assign() replaces the earlier content, so after two entries in a row only the pushes of the
    // second are left.
    pending_.assign(out.begin() + 1, out.end());
    return entered;
  }

  // Ann (port 5000) and Bob (5001) in the room, what their entry pushed
  // taken.
  std::pair<User, User> AnnAndBobEntered() {
    // Ann enters first, so Bob's entry is the one that causes a push. That push is thrown away,
    // and a test starts with nothing waiting from the setup.
    std::pair<User, User> users(NewUser("ann", 5000), NewUser("bob", 5001));
    Enter(users.first);
    Enter(users.second);
    TakePending();
    return users;
  }

  std::vector<OutPacket> TakePending() {
    // A moved-from vector has no promised content, so the clear() is what makes the next call
    // start from an empty list.
    std::vector<OutPacket> p = std::move(pending_);
    pending_.clear();
    return p;
  }

  // Virtual time in milliseconds. Nothing but the tests moves it, so delays and expiry come out
  // the same on each run.
  int64_t now_ = 50000;
  std::unique_ptr<RoomSimCore> core_;
  std::vector<std::string> transcript_;
  std::vector<OutPacket> pending_;
};

TEST_F(RoomSimCoreTest, KeyExchangeAnswerHandsOutTheSession) {
  for (Proto proto : {Proto::kUdp, Proto::kTcp}) {
    User u = NewUser("ann", 5000, proto);
    Tree head, body;
    Query(u, &head, &body);
    // Tinyids are expected to need more than 32 bits, so code that cuts one down to 32 bits would
    // show up in the later comparisons.
    EXPECT_GT(u.tinyid, 0xFFFFFFFFull);
    EXPECT_EQ(head.Int32(5), 0);
    EXPECT_FALSE(u.enter_key.empty());
    std::vector<Tree> servers = body.Subs(2);
    ASSERT_EQ(servers.size(), 2u);
    for (size_t i = 0; i < servers.size(); ++i) {
      EXPECT_EQ(servers[i].Uint(1), 0x0900007Fu);  // first octet lowest
      EXPECT_EQ(servers[i].Uint(2), 20001u + i);
      EXPECT_EQ(servers[i].Uint(3), proto == Proto::kTcp ? 1u : 0u);
    }
    EXPECT_EQ(body.Uint(4), 0u);
    EXPECT_EQ(body.Uint(5), 0u);
    EXPECT_EQ(u.room_key.size(), 16u);
    EXPECT_EQ(u.tag_len, 16);
    // Token validity in seconds: seven days, or 604800, is what the default options give.
    EXPECT_EQ(body.Uint(9), 7u * 24 * 3600);
    EXPECT_EQ(body.Uint(11), 0x0100007Fu);
  }
}

TEST_F(RoomSimCoreTest, TokenPathKeepsTheTinyidAndUsesTheIssuedKey) {
  User u = NewUser("ann", 5000);
  Tree head, body;
  Query(u, &head, &body);
  const uint64_t tinyid = u.tinyid;
  // Query() overwrites u.room_key, so the old key is saved first. The query is sealed with that
  // key and its answer opened with it, while the key found inside the answer serves from then on.
  const std::string old_key = u.room_key;
  Query(u, &head, &body, /*use_token=*/true, 13275);
  EXPECT_EQ(head.Int32(5), 0);
  EXPECT_EQ(u.tinyid, tinyid);
  EXPECT_NE(u.room_key, old_key);  // a fresh room key every answer

  // A token the simulator never issued: an error answer, in clear.
  User stranger = NewUser("bob", 5001);
  stranger.token = "feedfeed";
  stranger.tinyid = tinyid;
  // The invented key has the length of a real one, so the query can be sealed as usual and the
  // refusal is about the token. Query() never uses this key to open the answer, because the error
  // code makes it return first.
  stranger.room_key = std::string(16, 'k');
  Query(stranger, &head, &body, true);
  EXPECT_NE(head.Int32(5), 0);
  EXPECT_EQ(core_->Count("unknown_token"), 1);

  // A real token sent with another tinyid is refused too.
  User thief = u;
  // The token is genuine here and just the tinyid differs, so this shows that a token is tied to
  // the tinyid it was issued with. A copy is changed to keep `u` as it was.
  thief.tinyid = tinyid + 1;
  Query(thief, &head, &body, true);
  EXPECT_NE(head.Int32(5), 0);
}

TEST_F(RoomSimCoreTest, ExpiredTokenIsRefused) {
  SimOptions o;
  o.token_validity_s = 10;
  Make(o);
  User u = NewUser("ann", 5000);
  Tree head, body;
  Query(u, &head, &body);
  // 11000 ms is one second past the 10 s validity set above, so the token must have run out while
  // everything else about the query is still right.
  now_ += 11000;
  Query(u, &head, &body, true);
  EXPECT_NE(head.Int32(5), 0);
}

TEST_F(RoomSimCoreTest, BadInputIsCountedNeverAnswered) {
  User u = NewUser("ann", 5000);
  Tree head, body;
  Query(u, &head, &body);
  std::string sealed = Request(u, 0x2001, 2, Tree());
  std::string tampered = sealed;
  // Flips one bit in the byte before the last. The final byte stays whole, so the frame still
  // parses and fails at decryption, which is counted apart from a bad frame.
  tampered[tampered.size() - 2] ^= 1;
  // Rows are meant to fail at one particular check and to pass those before it. The user has an
  // access answer but has not entered, so a properly sealed heartbeat to port 20002 finds no
  // session. The row that cuts one byte and adds two makes a frame one byte longer than the sealed
  // one.
  struct Case {
    Endpoint local;
    std::string bytes;
    const char* counter;
  } const kCases[] = {
      {Endpoint{kSimIp, 8000}, "{}", "bad_frame"},
      {Endpoint{kSimIp, 8000}, std::string(40, 'x'), "bad_frame"},
      {Endpoint{kSimIp, 8000}, BuildFrame("\x08", "") , "bad_frame"},
      {Endpoint{kSimIp, 8000}, sealed.substr(0, sealed.size() - 1) + "}}",
       "bad_frame"},
      {u.server, tampered, "decrypt_failed"},
      {Endpoint{kSimIp, 9000}, BuildFrame(Tree().AddVarint(2, 0x3001).Encode(),
                                          ""),
       "wrong_port"},
      {Endpoint{kSimIp, 20002}, Request(u, 0x2003, 3, Tree()),
       "unknown_session"},
      {Endpoint{kSimIp, 4444}, sealed, "unknown_server"},
  };
  // Dropping a packet must leave exactly three traces: the named counter goes up by one, nothing
  // is sent, and one transcript line is added whose reason starts with the counter's name.
  // Comparing with the count before the call matters because several rows share "bad_frame".
  for (const Case& c : kCases) {
    const int64_t before = core_->Count(c.counter);
    const size_t lines = transcript_.size();
    core_->Receive(c.local, u.peer, Proto::kUdp, c.bytes);
    EXPECT_EQ(core_->Count(c.counter), before + 1) << c.counter;
    EXPECT_TRUE(Out().empty()) << c.counter;
    ASSERT_EQ(transcript_.size(), lines + 1) << c.counter;
    nlohmann::json line = nlohmann::json::parse(transcript_.back());
    EXPECT_FALSE(line["ok"].get<bool>());
    EXPECT_TRUE(line["why"].get<std::string>().find(c.counter) == 0)
        << line.dump();
  }
  // An access query with neither a key nor a token gets an error answer.
  core_->Receive(Endpoint{kSimIp, 8000}, u.peer, Proto::kUdp,
                 BuildFrame(Tree().AddVarint(1, 9).AddVarint(2, 0x3001)
                                .Encode(),
                            ""));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(out[0].bytes, &f, &why));
  ASSERT_TRUE(Tree::Decode(f.head, &head));
  EXPECT_NE(head.Int32(5), 0);
}

TEST_F(RoomSimCoreTest, ConfigAnswerUnderTheRoomKey) {
  for (bool custom : {false, true}) {
    SimOptions o;
    // A configured answer replaces the built-in one as a whole. With only section 5 set, section 5
    // is all the client gets, and no default section is filled in beside it.
    if (custom)
      o.config_answer = Tree().AddTree(5, Tree().AddVarint(4, 3));
    Make(o);
    User u = NewUser("ann", 5000);
    Tree head, body;
    Query(u, &head, &body);
    Tree qh, qb;
    // This head is built by hand because config queries have neither the access query's key
    // exchange nor the sub-header made by Request(). Field 4 appears once here, with the tinyid.
    // The sequence number 77 is picked freely and must come back in the answer.
    qh.AddVarint(1, 77).AddVarint(2, 0x3003).AddBytes(3, u.token);
    qh.AddVarint(4, u.tinyid);
    qb.AddVarint(1, kAppId).AddVarint(2, 1234).AddBytes(3, "ann");
    std::string frame = BuildFrame(qh.Encode(), qb.Encode());
    SealFrame(&frame, u.room_key, u.tag_len);
    core_->Receive(Endpoint{kSimIp, 37528}, u.peer, Proto::kUdp, frame);
    std::vector<OutPacket> out = Out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].local.port, 37528);
    Frame f;
    std::string why;
    ASSERT_TRUE(ParseFrame(out[0].bytes, &f, &why));
    ASSERT_TRUE(Tree::Decode(f.head, &head));
    EXPECT_EQ(head.Uint(2), 0x3004u);
    EXPECT_EQ(head.Uint(1), 77u);
    ASSERT_TRUE(OpenFrame(&f, u.room_key, u.tag_len));
    ASSERT_TRUE(Tree::Decode(f.body, &body));
    std::vector<uint32_t> sections;
    // Collects the section numbers and compares the full list, so an extra section fails the test
    // as surely as a missing one. The built-in answer has sections 1 to 6 and 8, with no 7.
    for (const auto& [field, v] : body.fields())
      sections.push_back(field);
    if (custom) {
      EXPECT_EQ(sections, std::vector<uint32_t>({5}));
    } else {
      EXPECT_EQ(sections, std::vector<uint32_t>({1, 2, 3, 4, 5, 6, 8}));
      Tree base;
      ASSERT_TRUE(body.Sub(6, &base));
      EXPECT_TRUE(base.Has(1));
      EXPECT_FALSE(base.Has(3));  // no outside time server
    }
  }
}

TEST_F(RoomSimCoreTest, EnterListsTheOthersAndTellsThemOfTheNewcomer) {
  User ann = NewUser("ann", 5000);
  Tree entered = Enter(ann);
  EXPECT_NE(ann.room_index, 0u);
  EXPECT_NE(ann.location_id, 0u);
  EXPECT_TRUE(entered.Subs(7).empty());

  User bob = NewUser("bob", 5001, Proto::kTcp);
  entered = Enter(bob);
  std::vector<Tree> users = entered.Subs(7);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Uint(1), ann.tinyid);
  EXPECT_EQ(users[0].Bytes(2), "ann");
  EXPECT_EQ(bob.room_index, ann.room_index);

  // Ann heard of Bob during his entry, so her push was already taken from the core by Enter() and
  // has to be fetched from the pending list. Calling Out() here would not return it.
  std::vector<OutPacket> pushes = TakePending();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].peer, ann.peer);
  Got g = Open(ann, pushes[0]);
  EXPECT_EQ(g.type, 3);
  EXPECT_EQ(g.header.Uint(2), 0x2108u);
  EXPECT_EQ(g.header.Uint(5), ann.room_index);
  Tree sync, state;
  ASSERT_TRUE(g.body.Sub(20, &sync));
  ASSERT_TRUE(sync.Sub(1, &state));
  EXPECT_EQ(state.Uint(1), bob.tinyid);
  // Field 5 of the user state tells what happened: 1 when the user came in, and 2 in the push
  // after the quit below.
  EXPECT_EQ(state.Uint(5), 1u);

  // The answer carries the client's address as the server saw it.
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x210C, 30, Tree().AddVarint(1, 3)));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  g = Open(bob, out[0]);
  EXPECT_EQ(g.header.Uint(2), 0x210Du);
  EXPECT_EQ(g.header.Uint(6), 0x0100007Fu);
  EXPECT_EQ(g.header.Uint(7), 5001u);
  Tree full;
  ASSERT_TRUE(g.body.Sub(30, &full));
  EXPECT_EQ(full.Uint(1), 3u);
  ASSERT_EQ(full.Subs(3).size(), 1u);
  EXPECT_EQ(full.Subs(3)[0].Uint(1), ann.tinyid);

  // Quit: the answer, then the others hear of the exit; the session ends.
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x200D, 8, Tree().AddInt(1, 1)));
  out = Out();
  // The quit answer must come first and Ann's push second. The check allows more packets after
  // these two, so it does not fix what else a quit may send.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Open(bob, out[0]).header.Uint(2), 0x200Eu);
  g = Open(ann, out[1]);
  ASSERT_TRUE(g.body.Sub(20, &sync));
  ASSERT_TRUE(sync.Sub(1, &state));
  EXPECT_EQ(state.Uint(5), 2u);
  EXPECT_EQ(core_->SessionCount(), 1u);
}

TEST_F(RoomSimCoreTest, EnterWithAWrongKeyOrTokenIsRefused) {
  User u = NewUser("ann", 5000);
  Tree head, body;
  Query(u, &head, &body);
  // Only the enter key inside the header is wrong. The copy keeps the real room key, so the frame
  // decrypts and the refusal comes from comparing the key, not from a failed decryption.
  User wrong_key = u;
  wrong_key.enter_key = "nope";
  core_->Receive(u.server, u.peer, u.proto,
                 Request(wrong_key, 0x2001, 2, Tree()));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(out[0].bytes, &f, &why));
  Tree h, response;
  ASSERT_TRUE(Tree::Decode(f.head, &h));
  // Answers are type 2, so their header is in head field 3, and a refusal shows as a nonzero code
  // in its field 4. The head can be read without opening the body, which is why Open() is not
  // needed here.
  ASSERT_TRUE(h.Sub(3, &response));
  EXPECT_NE(response.Int32(4), 0);

  User wrong_token = u;
  wrong_token.token = "0000";
  core_->Receive(u.server, u.peer, u.proto,
                 Request(wrong_token, 0x2001, 2, Tree()));
  out = Out();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(ParseFrame(out[0].bytes, &f, &why));
  ASSERT_TRUE(Tree::Decode(f.head, &h));
  ASSERT_TRUE(h.Sub(3, &response));
  EXPECT_NE(response.Int32(4), 0);
  // Neither refused attempt may leave a half-made session behind.
  EXPECT_EQ(core_->SessionCount(), 0u);
}

TEST_F(RoomSimCoreTest, HeartbeatEchoesTheSendTimeAndCountsPackets) {
  User u = NewUser("ann", 5000);
  Enter(u);
  Tree rtt;
  // Field 3 is the client's send time. It returns as field 1 of the echo, beside the core's own
  // clock in field 3, so a client can work out the round trip from its own time alone.
  rtt.AddVarint(1, 0).AddVarint(2, 0).AddVarint(3, 123456);
  core_->Receive(u.server, u.peer, u.proto,
                 Request(u, 0x2003, 3, Tree().AddTree(4, rtt)));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  Got g = Open(u, out[0]);
  EXPECT_EQ(g.header.Uint(2), 0x2004u);
  Tree hb, echo;
  ASSERT_TRUE(g.body.Sub(3, &hb));
  ASSERT_TRUE(hb.Sub(2, &echo));
  EXPECT_EQ(echo.Uint(1), 123456u);
  EXPECT_EQ(echo.Uint(3), static_cast<uint64_t>(now_));
  // Both packet counts are 1 after a single heartbeat, although the enter request reached the same
  // server earlier, so entering does not add to them.
  EXPECT_EQ(hb.Uint(3), 1u);
  EXPECT_EQ(hb.Uint(4), 1u);
}

TEST_F(RoomSimCoreTest, MediaControlAndMembershipRequests) {
  std::pair<User, User> users = AnnAndBobEntered();
  User& ann = users.first;
  User& bob = users.second;

  // Subscribe with own media: a host push of the users with media to both.
  Tree sub;
  sub.AddTree(1, Tree().AddVarint(1, ann.tinyid).AddVarint(4, 3));
  core_->Receive(ann.server, ann.peer, ann.proto,
                 Request(ann, 0x2015, 19, sub));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(Open(ann, out[0]).header.Uint(2), 0x2016u);
  // Ann and Bob both get the push, in no fixed order. The receiver is found from the peer address
  // first, because a packet can be opened only with its own user's room key.
  for (int i = 1; i <= 2; ++i) {
    const User& to = out[static_cast<size_t>(i)].peer == ann.peer ? ann : bob;
    Got g = Open(to, out[static_cast<size_t>(i)]);
    EXPECT_EQ(g.header.Uint(2), 0x2102u);
    Tree push;
    ASSERT_TRUE(g.body.Sub(10, &push));
    ASSERT_EQ(push.Subs(1).size(), 1u);
    EXPECT_EQ(push.Subs(1)[0].Uint(1), ann.tinyid);
    EXPECT_EQ(push.Subs(1)[0].Uint(4), 3u);
  }

  // Statistics: the other anchors' network info.
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x2011, 16, Tree()));
  out = Out();
  ASSERT_EQ(out.size(), 1u);
  Got g = Open(bob, out[0]);
  Tree stats;
  ASSERT_TRUE(g.body.Sub(16, &stats));
  ASSERT_EQ(stats.Subs(4).size(), 1u);
  EXPECT_EQ(stats.Subs(4)[0].Uint(1), ann.tinyid);

  // ARQ: nothing of ann's reached the relay, so every packet state is 0
  // and ann is asked for both (0x2106).
  Tree arq;
  arq.AddTree(1, Tree().AddVarint(1, ann.tinyid).AddVarint(2, 2)
                     .AddVarint(3, 10).AddVarint(3, 11));
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x200F, 14, arq));
  out = Out();
  ASSERT_EQ(out.size(), 2u);
  // The answer and the request to the publisher may come in either order. Swapping puts Bob's
  // answer first, and the indexes below rely on that.
  if (out[0].peer != bob.peer)
    std::swap(out[0], out[1]);
  Got asked = Open(ann, out[1]);
  EXPECT_EQ(asked.header.Uint(2), 0x2106u);
  Tree asked_list;
  ASSERT_TRUE(asked.body.Sub(15, &asked_list));
  ASSERT_EQ(asked_list.Subs(1).size(), 1u);
  EXPECT_EQ(asked_list.Subs(1)[0].Uint(1), ann.tinyid);
  EXPECT_EQ(asked_list.Subs(1)[0].Uint(2), 2u);
  EXPECT_EQ(asked_list.Subs(1)[0].Uints(3),
            (std::vector<uint64_t>{10, 11}));
  Tree arq_answer;
  ASSERT_TRUE(Open(bob, out[0]).body.Sub(14, &arq_answer));
  std::vector<Tree> states = arq_answer.Subs(1).at(0).Subs(3);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].Uint(1), 11u);
  EXPECT_EQ(states[1].Uint(2), 0u);
  // Has(2) checks that the zero state is really written in the answer and not merely left out.
  EXPECT_TRUE(states[1].Has(2));

  // A key-frame request goes to the publisher as 0x2104.
  Tree control;
  control.AddVarint(1, 1).AddTree(2, Tree().AddVarint(1, ann.tinyid)
                                         .AddVarint(2, 2));
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x200B, 7, control));
  out = Out();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Open(bob, out[0]).header.Uint(2), 0x200Cu);
  g = Open(ann, out[1]);
  EXPECT_EQ(g.header.Uint(2), 0x2104u);
  Tree relayed;
  ASSERT_TRUE(g.body.Sub(11, &relayed));
  // Comparing the encoded bytes shows that the control payload reaches the publisher unchanged,
  // whichever fields it holds.
  EXPECT_EQ(relayed.Encode(), control.Encode());

  // Plain OK answers, and the CDN start with its task id in field 45.
  struct Case {
    // The request payload goes in `field` and the answer's payload is looked for in
    // `answer_field`. They are equal in all rows but the last, where the request uses 47 and the
    // answer 45.
    uint32_t cmd, field, answer_field;
  } const kOk[] = {{0x2005, 4, 4},   {0x2007, 5, 5},   {0x2009, 6, 6},
                   {0x201B, 23, 23}, {0x201D, 24, 24}, {0x203D, 52, 52},
                   {0x2017, 21, 21}, {0x2025, 32, 32}, {0x2037, 49, 49},
                   {0x2033, 47, 45}};
  for (const Case& c : kOk) {
    core_->Receive(bob.server, bob.peer, bob.proto,
                   Request(bob, c.cmd, c.field, Tree()));
    out = Out();
    ASSERT_EQ(out.size(), 1u) << std::hex << c.cmd;
    g = Open(bob, out[0]);
    // An answer's command is the request's plus one, so 0x2005 is answered by 0x2006. Exactly one
    // packet comes out per request, which also shows that none of these commands pushes anything
    // to Ann.
    EXPECT_EQ(g.header.Uint(2), c.cmd + 1);
    EXPECT_EQ(g.header.Int32(4), 0);
    Tree payload;
    EXPECT_TRUE(g.body.Sub(c.answer_field, &payload)) << std::hex << c.cmd;
    if (c.cmd == 0x2033) {
      EXPECT_FALSE(payload.Bytes(1).empty());
    }
  }
}

TEST_F(RoomSimCoreTest, CustomMessageAnsweredAndPushedToTheOthers) {
  std::pair<User, User> users = AnnAndBobEntered();
  User& ann = users.first;
  User& bob = users.second;
  Tree ch;
  // Custom messages are type 5 and keep their command in header field 3, not in field 2 as the
  // other typed headers do. Field 2 holds 41 here and returns in the sender's answer. Request()
  // writes type 1 heads, so the frame is put together by hand.
  ch.AddVarint(1, 3).AddVarint(2, 41).AddInt(3, 0x2401);
  ch.AddVarint(4, ann.tinyid).AddVarint(6, ann.room_index);
  ch.AddVarint(9, 1).AddVarint(10, 1).AddVarint(11, 7);
  Tree head, body;
  head.AddInt(1, 5).AddTree(6, ch);
  body.AddInt(1, kAppId).AddTree(17, Tree().AddBytes(1, "hello"));
  std::string frame = BuildFrame(head.Encode(), body.Encode());
  SealFrame(&frame, ann.room_key, ann.tag_len);
  core_->Receive(ann.server, ann.peer, ann.proto, frame);
  std::vector<OutPacket> out = Out();
  // Two packets in all: the answer 0x2402 for Ann and the push 0x2403 for Bob. Ann does not
  // receive her own message, and Bob's copy names her as the sender.
  ASSERT_EQ(out.size(), 2u);
  Got g = Open(ann, out[0]);
  EXPECT_EQ(g.type, 5);
  EXPECT_EQ(g.header.Uint(3), 0x2402u);
  EXPECT_EQ(g.header.Uint(2), 41u);
  g = Open(bob, out[1]);
  EXPECT_EQ(g.header.Uint(3), 0x2403u);
  EXPECT_EQ(g.header.Uint(4), ann.tinyid);
  EXPECT_EQ(g.header.Uint(11), 7u);
  Tree msg;
  ASSERT_TRUE(g.body.Sub(17, &msg));
  EXPECT_EQ(msg.Bytes(1), "hello");
}

TEST_F(RoomSimCoreTest, RulesChangeAnswers) {
  User u = NewUser("ann", 5000);
  Enter(u);
  auto heartbeat = [&] {
    core_->Receive(u.server, u.peer, u.proto,
                   Request(u, 0x2003, 3, Tree().AddTree(4, Tree())));
  };
  struct Case {
    const char* name;
    Rule rule;
  };
  std::vector<Case> cases;
  {
    // Base rule copied into each case below, so a case differs from it by a single effect. It
    // matches one heartbeat on "access1", the first server listed and so the one this user entered
    // on.
    Rule r;
    r.server = "access1";
    r.cmd = 0x2003;
    r.count = 1;
    Rule e = r;
    e.error = -5;
    e.reason = "busy";
    cases.push_back({"error", e});
    Rule s = r;
    s.silent = true;
    cases.push_back({"silent", s});
    Rule d = r;
    d.delay_ms = 700;
    cases.push_back({"delay", d});
    Rule dup = r;
    dup.dup = true;
    cases.push_back({"dup", dup});
    Rule from = r;
    from.from_port = 20002;
    cases.push_back({"from_port", from});
    Rule b = r;
    b.body = Tree().AddVarint(3, 99);
    cases.push_back({"body", b});
  }
  // A rule is added, used up by one heartbeat and followed by a normal one before the next rule
  // goes in. Adding them all at once would let them compete for the same heartbeat.
  for (const Case& c : cases) {
    core_->AddRule(c.rule);
    heartbeat();
    std::vector<OutPacket> out = Out();
    const std::string name = c.name;
    if (name == "silent") {
      EXPECT_TRUE(out.empty());
    } else if (name == "delay") {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(core_->NextDueMs(), now_ + 700);
      // Checks both sides of the limit. With the clock at 50000 the answer is due at 50700:
      // nothing may leave at 50699, and the packet must leave at 50700.
      now_ += 699;
      EXPECT_TRUE(Out().empty());
      now_ += 1;
      EXPECT_EQ(Out().size(), 1u);
    } else if (name == "dup") {
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[0].bytes, out[1].bytes);
    } else {
      ASSERT_EQ(out.size(), 1u) << name;
      Got g = Open(u, out[0]);
      if (name == "error") {
        EXPECT_EQ(g.header.Int32(4), -5);
        EXPECT_EQ(g.header.Bytes(5), "busy");
      } else if (name == "from_port") {
        EXPECT_EQ(g.local.port, 20002);
      } else if (name == "body") {
        Tree hb;
        ASSERT_TRUE(g.body.Sub(3, &hb));
        // The rule's body replaces the heartbeat payload as a whole: field 3 is the rule's 99, and
        // the echo normally sent in field 2 is gone.
        EXPECT_EQ(hb.Uint(3), 99u);
        EXPECT_FALSE(hb.Has(2));
      }
    }
    // count=1: the next heartbeat is answered as usual.
    heartbeat();
    std::vector<OutPacket> next = Out();
    ASSERT_EQ(next.size(), 1u) << name;
    // Also proves that the from_port rule changed one answer only, since the next one leaves from
    // the user's own server again.
    EXPECT_EQ(next[0].local, u.server) << name;
    EXPECT_EQ(Open(u, next[0]).header.Int32(4), 0) << name;
  }

  // A signal-server rule: the overload answer with its no-retry time.
  Rule overload;
  // The error makes Query() return after decoding the head, so `body` stays empty and the user
  // gets no session data. What the client learns is all in the head: code, reason and the 30
  // seconds to wait.
  overload.server = "signal";
  overload.cmd = 0x3001;
  overload.error = -100022;
  overload.reason = "overload";
  overload.overload_s = 30;
  core_->AddRule(overload);
  User v = NewUser("vic", 5002);
  Tree head, body;
  Query(v, &head, &body);
  EXPECT_EQ(head.Int32(5), -100022);
  EXPECT_EQ(head.Uint(8), 30u);
  EXPECT_EQ(head.Bytes(6), "overload");
}

TEST_F(RoomSimCoreTest, PushesInjectedWholeOrInPieces) {
  User u = NewUser("ann", 5000);
  Enter(u);
  Tree kick;
  kick.AddInt(1, 3).AddBytes(2, "bye");
  std::string error;
  // With no room index given, the push carries the session's own. The piece count of 1 and empty
  // order list mean the push goes out as one ordinary packet.
  ASSERT_TRUE(core_->Push(u.tinyid, 0x2102, Tree().AddTree(
                              1, Tree().AddVarint(1, 5)), std::nullopt, 1, {},
                          &error));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  Got g = Open(u, out[0]);
  EXPECT_EQ(g.header.Uint(2), 0x2102u);
  EXPECT_EQ(g.header.Uint(3), u.tinyid);
  EXPECT_EQ(g.header.Uint(5), u.room_index);

  struct Case {
    const char* what;
    uint32_t cmd;
    uint32_t field;
  } const kCases[] = {{"kick", 0x210A, 26}, {"redirect", 0x2112, 46}};
  for (const Case& c : kCases) {
    // Kick is called with tinyid 0 and Redirect with the user's own. With one session in the room
    // both reach the same user, and the two payloads have the same layout, so one set of checks
    // serves for both.
    if (std::string(c.what) == "kick")
      ASSERT_TRUE(core_->Kick(0, 3, "bye", &error));
    else
      ASSERT_TRUE(core_->Redirect(u.tinyid, 3, "bye", &error));
    out = Out();
    ASSERT_EQ(out.size(), 1u);
    g = Open(u, out[0]);
    EXPECT_EQ(g.header.Uint(2), c.cmd);
    Tree payload;
    ASSERT_TRUE(g.body.Sub(c.field, &payload));
    EXPECT_EQ(payload.Int32(1), 3);
    EXPECT_EQ(payload.Bytes(2), "bye");
  }

  // A wrong room index, as asked.
  ASSERT_TRUE(core_->Push(0, 0x2102, Tree(), 999u, 1, {}, &error));
  out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Open(u, out[0]).header.Uint(5), 999u);

  // Three pieces sent 2, 0, 1 reassemble by index into the whole frame,
  // whose body is in clear.
  Tree payload;
  payload.AddBytes(2, std::string(200, 'z'));
  ASSERT_TRUE(core_->Push(u.tinyid, 0x2102, payload, std::nullopt, 3,
                          {2, 0, 1}, &error));
  out = Out();
  ASSERT_EQ(out.size(), 3u);
  // The map sorts pieces by index, so joining them in map order rebuilds the frame however they
  // arrived. The separate `arrival` list keeps the order of sending, which the map would lose.
  std::map<uint64_t, std::string> pieces;
  std::vector<uint64_t> arrival;
  uint64_t group = 0;
  for (const OutPacket& p : out) {
    // Each piece travels in its own packet sealed with the room key, so Open() works on it. The
    // frame rebuilt from the pieces is not sealed a second time and is decoded directly below.
    g = Open(u, p);
    EXPECT_EQ(g.header.Uint(2), 0x2300u);
    Tree piece;
    ASSERT_TRUE(g.body.Sub(13, &piece));
    EXPECT_EQ(piece.Uint(2), 3u);
    group = piece.Uint(1);
    arrival.push_back(piece.Uint(3));
    pieces[piece.Uint(3)] = piece.Bytes(4);
  }
  EXPECT_EQ(arrival, std::vector<uint64_t>({2, 0, 1}));
  EXPECT_NE(group, 0u);
  std::string whole;
  for (const auto& [i, bytes] : pieces)
    whole += bytes;
  Frame f;
  std::string why;
  ASSERT_TRUE(ParseFrame(whole, &f, &why)) << why;
  Tree inner_head, inner_body, inner_payload;
  ASSERT_TRUE(Tree::Decode(f.head, &inner_head));
  ASSERT_TRUE(Tree::Decode(f.body, &inner_body));  // not sealed
  ASSERT_TRUE(inner_body.Sub(10, &inner_payload));
  EXPECT_EQ(inner_payload.Bytes(2), std::string(200, 'z'));

  // Refusals.
  EXPECT_FALSE(core_->Push(42, 0x2102, Tree(), std::nullopt, 1, {}, &error));
  EXPECT_EQ(error, "no_session");
  // For three pieces the order must name 0, 1 and 2 once each; {0, 0, 1} repeats one and lacks
  // another. A piece count of zero is refused as well.
  EXPECT_FALSE(core_->Push(0, 0x2102, Tree(), std::nullopt, 3, {0, 0, 1},
                           &error));
  EXPECT_FALSE(core_->Push(0, 0x2102, Tree(), std::nullopt, 0, {}, &error));

  // Push answers from the client are recorded.
  Tree ack;
  // The client's acknowledgement is type 4 with its header in field 5. Its command is the push's
  // plus one, 0x2103 for 0x2102, and the counter is named after that command in hex.
  ack.AddVarint(1, 5).AddVarint(2, 0x2103).AddVarint(3, u.tinyid);
  std::string frame = BuildFrame(Tree().AddInt(1, 4).AddTree(5, ack).Encode(),
                                 Tree().AddVarint(1, kAppId).Encode());
  SealFrame(&frame, u.room_key, u.tag_len);
  core_->Receive(u.server, u.peer, u.proto, frame);
  EXPECT_EQ(core_->Count("ack.0x2103"), 1);
  EXPECT_EQ(core_->CountCmd(true, 0x2103), 1);
}

TEST_F(RoomSimCoreTest, FaultsKillServersAndSilencePorts) {
  User u = NewUser("ann", 5000);
  Enter(u);
  // Server 1 is the one on port 20001, where the user entered. Killing it ends its sessions at
  // once, and later packets to it are counted but not answered.
  core_->KillAccess(1);
  EXPECT_EQ(core_->SessionCount(), 0u);
  core_->Receive(u.server, u.peer, u.proto, Request(u, 0x2003, 3, Tree()));
  EXPECT_TRUE(Out().empty());
  EXPECT_EQ(core_->Count("dead_server"), 1);
  // A dead server is left out of access answers.
  User v = NewUser("vic", 5002);
  Tree head, body;
  Query(v, &head, &body);
  ASSERT_EQ(body.Subs(2).size(), 1u);
  EXPECT_EQ(body.Subs(2)[0].Uint(2), 20002u);

  // A restart brings back the port but not the sessions. The old client's heartbeat is now counted
  // as an unknown session rather than a dead server, and the client must enter again to go on.
  core_->RestartAccess(1);
  core_->Receive(u.server, u.peer, u.proto, Request(u, 0x2003, 3, Tree()));
  EXPECT_TRUE(Out().empty());
  EXPECT_EQ(core_->Count("unknown_session"), 1);
  Enter(u);  // same port, a new session
  EXPECT_EQ(core_->SessionCount(), 1u);

  // "signal-udp" and "signal-tcp" each cover one protocol, while plain "signal" is tried here over
  // TCP on another port. The bytes "{x}" need not be a real frame, because a silenced port is
  // expected to count whatever arrives.
  struct Case {
    const char* target;
    Proto proto;
    uint16_t port;
  } const kCases[] = {{"signal-udp", Proto::kUdp, 8000},
                      {"signal-tcp", Proto::kTcp, 16285},
                      {"signal", Proto::kTcp, 8080}};
  for (const Case& c : kCases) {
    ASSERT_TRUE(core_->Silence(c.target, true));
    User w = NewUser("w", 6000, c.proto);
    const int64_t before = core_->Count("silenced");
    core_->Receive(Endpoint{kSimIp, c.port}, w.peer, c.proto, "{x}");
    EXPECT_EQ(core_->Count("silenced"), before + 1) << c.target;
    // Lifted again so that the next row tests its own target and not one left silent by the row
    // before.
    ASSERT_TRUE(core_->Silence(c.target, false));
  }
  // The other protocol is not silenced.
  ASSERT_TRUE(core_->Silence("signal-udp", true));
  User t = NewUser("t", 6001, Proto::kTcp);
  Query(t, &head, &body);
  EXPECT_EQ(head.Int32(5), 0);
  ASSERT_TRUE(core_->Silence("access1", true));
  core_->Receive(u.server, u.peer, u.proto, Request(u, 0x2003, 3, Tree()));
  EXPECT_TRUE(Out().empty());
  // An unknown target is reported by the return value, so a misspelt name in a script does not
  // pass for a working fault.
  EXPECT_FALSE(core_->Silence("access9", true));
}

TEST_F(RoomSimCoreTest, TranscriptIsJsonLinesWithSecretsAsLengths) {
  User u = NewUser("ann", 5000);
  Enter(u);
  ASSERT_FALSE(transcript_.empty());
  bool saw_answer = false;
  for (const std::string& line : transcript_) {
    nlohmann::json j = nlohmann::json::parse(line);  // throws when broken
    // contains() has to come before the lookups below, because operator[] on a non-const json
    // object adds a missing key with a null value instead of failing.
    for (const char* key : {"t_ms", "dir"})
      EXPECT_TRUE(j.contains(key)) << line;
    // Event lines need no more than a time and a direction. The packet fields checked next apply
    // to lines for traffic in and out.
    if (j["dir"] == "event")
      continue;
    for (const char* key : {"server", "proto", "local", "peer", "cmd", "seq",
                            "tinyid", "key", "ok"}) {
      EXPECT_TRUE(j.contains(key)) << line;
    }
    EXPECT_EQ(line.find(u.token), std::string::npos) << line;
    EXPECT_EQ(line.find(u.enter_key), std::string::npos) << line;
    // The room key is raw bytes in the user but travels as hex, so the hex form is what a leak
    // into the transcript would look like.
    EXPECT_EQ(line.find(HexEncode(u.room_key)), std::string::npos) << line;
    if (j["cmd"] == "0x3002") {
      saw_answer = true;
      EXPECT_EQ(j["key"], "ecdh");
      // A secret is logged as an object with its length, here the 32 hex characters of a 16-byte
      // key. The tag length in field 7 is no secret and stays a plain number.
      EXPECT_EQ(j["body"]["6"]["len"], 32);
      EXPECT_EQ(j["body"]["7"], 16);
    }
    if (j["cmd"] == "0x2001" && j["dir"] == "in") {
      EXPECT_EQ(j["key"], "room");
      EXPECT_EQ(j["head"]["2"]["8"]["len"], 32);
    }
  }
  EXPECT_TRUE(saw_answer);
}

TEST_F(RoomSimCoreTest, EncryptionOffLeavesAccessFramesInClear) {
  SimOptions o;
  o.encryption = false;
  Make(o);
  User u = NewUser("ann", 5000);
  Tree head, body;
  Query(u, &head, &body);
  // Field 5 of the answer is 1 when encryption is off and 0 otherwise. The access exchange itself
  // is still sealed, as Query() has just opened its answer with the exchanged key.
  EXPECT_EQ(body.Uint(5), 1u);
  Tree header;
  header.AddVarint(1, 1).AddVarint(2, 0x2001).AddVarint(3, u.tinyid);
  header.AddBytes(7, u.enter_key).AddBytes(8, u.token);
  // Request() seals its frames, so a clear one is built by hand, and the answer is opened with
  // `encrypted` set to false to skip decryption.
  std::string frame =
      BuildFrame(Tree().AddInt(1, 1).AddTree(2, header).Encode(),
                 Tree().AddInt(1, kAppId).AddTree(2, Tree()).Encode());
  core_->Receive(u.server, u.peer, u.proto, frame);
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  Got g = Open(u, out[0], /*encrypted=*/false);
  EXPECT_EQ(g.header.Uint(2), 0x2002u);
  EXPECT_TRUE(g.body.Has(2));
}

}  // namespace
}  // namespace room_sim

namespace room_sim {
namespace {

// Builds a media packet in clear, ready for SealUdt(). The same arguments give the same bytes, so
// a test can predict what the relay sends by building the packet again with another command: 1009
// goes in, 1010 is the forwarded copy and 1014 the resent one.
std::string MediaPacket(uint64_t tinyid, uint32_t room, uint16_t cmd,
                        uint32_t seq) {
  std::string b(1, char(0x07));
  // Writes `n` bytes, highest first: put(1009, 2) appends 0x03 and then 0xF1.
  auto put = [&b](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
      b.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // Reserves the two length bytes, which cannot be known until the packet is complete.
  put(0, 2);
  put(seq, 4);
  put(cmd, 2);
  put(tinyid, 8);
  put(room, 4);
  put(11, 4);
  put(seq, 4);
  put(0, 2);
  put(1000 + seq, 4);
  b += "\x01\x01payload";
  b.push_back(char(0x08));
  // Fills in the total size, first and last bytes included. The fixed fields take 35 bytes, the
  // two marker bytes and "payload" 9, and the closing byte 1, so the size is 45 and the bytes
  // become 0x00 and 0x2D. This must come after the last append.
  b[1] = char(b.size() >> 8);
  b[2] = char(b.size() & 0xFF);
  return b;
}

// With requests kept from the publisher, a packet the relay never received
// is answered "cannot resend" and nobody is asked for it.
TEST_F(RoomSimCoreTest, CacheResendOnlyAsksNoPublisher) {
  SimOptions o;
  o.ask_publisher = false;
  Make(o);
  std::pair<User, User> users = AnnAndBobEntered();
  User& ann = users.first;
  User& bob = users.second;
  Tree arq;
  arq.AddTree(1, Tree().AddVarint(1, ann.tinyid).AddVarint(2, 2)
                     .AddVarint(3, 10));
  core_->Receive(bob.server, bob.peer, bob.proto,
                 Request(bob, 0x200F, 14, arq));
  std::vector<OutPacket> out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].peer, bob.peer);
  Got answer = Open(bob, out[0]);
  EXPECT_EQ(answer.header.Uint(2), 0x2010u);
  Tree states;
  ASSERT_TRUE(answer.body.Sub(14, &states));
  std::vector<Tree> packets = states.Subs(1).at(0).Subs(3);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].Uint(2), 0u);
}

// With an audio instruction set, a session's first audio packet brings it
// (and only it) one streaming-control push with that audio part; later
// packets bring none.
TEST_F(RoomSimCoreTest, FirstAudioBringsTheSenderOneAudioInstruction) {
  SimOptions o;
  o.forward_all = true;
  // Only two numbers are set, so the others checked at the end, 0, 20, 25 and 4 in fields 2 to 5,
  // are the type's defaults.
  AudioQos q;
  q.arq_bps = 96000;
  q.pacing_bps = 7;
  o.audio_qos = q;
  Make(o);
  std::pair<User, User> users = AnnAndBobEntered();
  User& ann = users.first;
  User& bob = users.second;
  std::vector<Got> controls;
  // Three packets are sent so that a second instruction would be noticed if the core sent one per
  // packet. The clock moves 20 ms after each.
  for (uint32_t seq = 9; seq < 12; ++seq) {
    std::string packet = MediaPacket(ann.tinyid, ann.room_index, 1009, seq);
    ASSERT_TRUE(SealUdt(&packet, ann.room_key, ann.tag_len));
    core_->Receive(ann.server, ann.peer, Proto::kUdp, packet);
    now_ += 20;
    for (const OutPacket& p : Out()) {
      // The output also holds media relayed to Bob and the host push about Ann's new audio. Media
      // is skipped because it is no frame that Open() can read, and other pushes are passed over
      // by command.
      if (LooksLikeUdt(p.bytes))
        continue;
      Got g = Open(p.peer == ann.peer ? ann : bob, p);
      if (g.header.Uint(2) == 0x2100u) {
        EXPECT_EQ(p.peer, ann.peer);
        controls.push_back(g);
      }
    }
  }
  ASSERT_EQ(controls.size(), 1u);
  Tree body, audio;
  ASSERT_TRUE(controls[0].body.Sub(9, &body));
  ASSERT_TRUE(body.Sub(1, &audio));
  struct Field {
    uint32_t number;
    uint64_t value;
  };
  // Field 6 carries arq_bps and field 8 pacing_bps, the two values set above.
  const Field kFields[] = {{1, 1}, {2, 0}, {3, 20}, {4, 25},
                           {5, 4}, {6, 96000}, {8, 7}};
  for (const Field& f : kFields)
    EXPECT_EQ(audio.Uint(f.number), f.value) << "field " << f.number;
  EXPECT_FALSE(body.Has(2));  // no video entry
}

TEST(AudioQosTest, ParsesFiveOrSixNumbers) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t arq;
    uint32_t pacing;
  };
  // The fifth number is the ARQ rate and the sixth, which may be left out, the pacing rate, then
  // 0. Numbers must fit in 32 unsigned bits: 4294967296 is one more than the largest. Missing or
  // extra items, an empty item, a trailing comma and a minus sign are refused.
  const Case kCases[] = {
      {"0,20,25,4,64000", true, 64000, 0},
      {"32000,20,0,0,48000,9000", true, 48000, 9000},
      {"0,20,25,4", false, 0, 0},
      {"0,20,25,4,64000,1,2", false, 0, 0},
      {"0,20,25,4,", false, 0, 0},
      {"0,20,,4,64000", false, 0, 0},
      {"0,20,25,4,-1", false, 0, 0},
      {"0,20,25,4,4294967296", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : kCases) {
    // A new object for each row, so the expected pacing of 0 comes from the default and not from
    // the row before.
    AudioQos q;
    ASSERT_EQ(ParseAudioQos(c.text, &q), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(q.arq_bps, c.arq) << c.text;
      EXPECT_EQ(q.pacing_bps, c.pacing) << c.text;
    }
  }
}

// Media from an entered session (its room index in the UDT room field)
// reaches the other session from its own access server, under its key, and is resent from the cache on request;
// a session that quit is no longer relayed.
TEST_F(RoomSimCoreTest, RelaysMediaBetweenEnteredSessions) {
  SimOptions o;
  o.forward_all = true;
  Make(o);
  std::pair<User, User> users = AnnAndBobEntered();
  User& ann = users.first;
  User& bob = users.second;
  std::string packet = MediaPacket(ann.tinyid, ann.room_index, 1009, 9);
  ASSERT_TRUE(SealUdt(&packet, ann.room_key, ann.tag_len));
  core_->Receive(ann.server, ann.peer, Proto::kUdp, packet);
  now_ += 1;
  std::vector<OutPacket> out = Out();
  // Ann's first audio packet publishes her audio: both hear of it in a
  // host push.
  std::vector<OutPacket> pushes;
  // Splits the output into media, which stays in `out`, and frames, which move to `pushes`.
  // erase() returns the next element and invalidates the old iterator, so the loop steps forward
  // by hand only when nothing was removed.
  for (auto it = out.begin(); it != out.end();) {
    if (LooksLikeUdt(it->bytes)) {
      ++it;
    } else {
      pushes.push_back(*it);
      it = out.erase(it);
    }
  }
  ASSERT_EQ(pushes.size(), 2u);
  for (const OutPacket& p : pushes) {
    Got push = Open(p.peer == ann.peer ? ann : bob, p);
    EXPECT_EQ(push.header.Uint(2), 0x2102u);
    Tree list;
    ASSERT_TRUE(push.body.Sub(10, &list));
    std::vector<Tree> listed = list.Subs(1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Uint(1), ann.tinyid);
    EXPECT_EQ(listed[0].Uint(4), 0x8u);
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].peer, bob.peer);
  EXPECT_EQ(out[0].local, bob.server);
  std::string plain = out[0].bytes;
  ASSERT_TRUE(OpenUdt(&plain, bob.room_key, bob.tag_len));
  // The forwarded packet equals the sent one but for the command, 1010 in place of 1009. It opens
  // with Bob's key, so the relay has decrypted Ann's packet and sealed it again for him.
  EXPECT_EQ(plain, MediaPacket(ann.tinyid, ann.room_index, 1010, 9));

  // Bob's retransmission request: 9 is in the cache, 10 never came and is
  // asked of ann, whose resend would come through the relay.
  Tree arq;
  arq.AddVarint(1, ann.tinyid).AddVarint(2, 1);
  arq.AddVarint(3, 9).AddVarint(3, 10);
  core_->Receive(bob.server, bob.peer, Proto::kUdp,
                 Request(bob, 0x200F, 14, Tree().AddTree(1, arq)));
  out = Out();
  // One request causes three packets: the cached packet 9 for Bob, the answer with the packet
  // states for Bob, and the request for packet 10 to Ann.
  ASSERT_EQ(out.size(), 3u);
  auto to_ann = std::find_if(out.begin(), out.end(), [&](const OutPacket& p) {
    return p.peer == ann.peer;
  });
  ASSERT_NE(to_ann, out.end());
  Got asked = Open(ann, *to_ann);
  // Open() has already copied what is needed, so the packet can go. The iterator is invalid from
  // here on, and `out` is left with Bob's two packets, which are then put in order with the media
  // first.
  out.erase(to_ann);
  EXPECT_EQ(asked.header.Uint(2), 0x2106u);
  Tree asked_list;
  ASSERT_TRUE(asked.body.Sub(15, &asked_list));
  ASSERT_EQ(asked_list.Subs(1).size(), 1u);
  EXPECT_EQ(asked_list.Subs(1)[0].Uints(3), (std::vector<uint64_t>{10}));
  if (LooksLikeUdt(out[1].bytes))
    std::swap(out[0], out[1]);
  plain = out[0].bytes;
  ASSERT_TRUE(OpenUdt(&plain, bob.room_key, bob.tag_len));
  EXPECT_EQ(plain, MediaPacket(ann.tinyid, ann.room_index, 1014, 9));
  Got answer = Open(bob, out[1]);
  EXPECT_EQ(answer.header.Uint(2), 0x2010u);
  Tree states;
  ASSERT_TRUE(answer.body.Sub(14, &states));
  std::vector<Tree> entries = states.Subs(1);
  ASSERT_EQ(entries.size(), 1u);
  std::vector<Tree> packets = entries[0].Subs(3);
  ASSERT_EQ(packets.size(), 2u);
  // State 1 marks packet 9, resent from the cache, and state 0 marks packet 10, which the relay
  // does not have.
  EXPECT_EQ(packets[0].Uint(2), 1u);
  EXPECT_EQ(packets[1].Uint(2), 0u);

  core_->Receive(ann.server, ann.peer, Proto::kUdp,
                 Request(ann, 0x200D, 8, Tree()));
  // Clears the quit answer and its push, so the emptiness check below is about the media packet
  // alone.
  Out();
  core_->Receive(ann.server, ann.peer, Proto::kUdp, packet);
  EXPECT_TRUE(Out().empty());
  EXPECT_EQ(core_->relay().Count("not_entered"), 1);
  EXPECT_EQ(core_->relay().Count("forwarded"), 2);  // and the resend
}

// Without forward-all the relay follows each client's last 0x2015: what it
// names is forwarded to it, what a newer list leaves out no longer is; a
// request naming only the client itself is its media state and leaves its
// subscriptions alone. The statistics keep every request and change.
TEST_F(RoomSimCoreTest, SubscribeListsDecideWhatIsRelayed) {
  User ann = NewUser("ann", 5000);
  Enter(ann);
  User bob = NewUser("bob", 5001);
  Enter(bob);
  User cat = NewUser("cat", 5002);
  Enter(cat);
  TakePending();
  std::vector<User*> users = {&ann, &bob, &cat};
  struct Entry {
    int user;  // index into `users`
    uint32_t bits;
  };
  // Steps build on each other: the subscriptions left by one are the starting point of the next,
  // so their order cannot be changed. In `bits`, 0x8 stands for audio and 0x1 for video, and 0x9
  // asks for both. A `from` of -1 sends no request.
  struct Step {
    const char* name;
    int from;
    std::vector<Entry> entries;
    std::vector<int> audio_to;  // who takes ann's next audio packet
  } const kSteps[] = {
      {"nobody subscribed yet", -1, {}, {}},
      {"bob takes ann's audio", 1, {{0, 0x8}}, {1}},
      {"cat's media state changes nothing", 2, {{2, 0x8}}, {1}},
      {"cat takes ann's audio and video", 2, {{0, 0x9}, {1, 0x8}}, {1, 2}},
      {"bob keeps only ann's video", 1, {{0, 0x1}}, {2}},
      {"cat names no one", 2, {}, {}},
  };
  uint32_t seq = 1;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    if (step.from >= 0) {
      User& from = *users[static_cast<size_t>(step.from)];
      Tree sub;
      for (const Entry& e : step.entries) {
        const uint64_t tinyid = users[static_cast<size_t>(e.user)]->tinyid;
        sub.AddTree(1, Tree().AddVarint(1, tinyid).AddVarint(4, e.bits));
      }
      core_->Receive(from.server, from.peer, from.proto,
                     Request(from, 0x2015, 19, sub));
      Out();  // the answer and the host pushes
    }
    // The sequence number goes up before use, so each step sends a packet the relay has not seen.
    std::string packet = MediaPacket(ann.tinyid, ann.room_index, 1009, ++seq);
    ASSERT_TRUE(SealUdt(&packet, ann.room_key, ann.tag_len));
    core_->Receive(ann.server, ann.peer, Proto::kUdp, packet);
    now_ += 1;
    std::vector<int> got;
    for (const OutPacket& p : Out()) {
      if (!LooksLikeUdt(p.bytes))
        continue;  // the host push of ann's first audio
      for (size_t i = 0; i < users.size(); ++i) {
        if (p.peer == users[i]->peer)
          got.push_back(static_cast<int>(i));
      }
    }
    // The relay's sending order is not part of the check, so the receivers are sorted to match the
    // ascending lists in the table.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(step.audio_to, got);
  }
  const nlohmann::json stats =
      nlohmann::json::parse(core_->relay().StatsJson());
  using Change = std::tuple<uint64_t, uint64_t, int, bool>;
  // Each entry is receiver, sender, stream and on or off, where stream 1 is audio and 2 is video.
  // A new list is logged as the difference from the old one: when Bob goes from 0x8 to 0x1, audio
  // goes off and video on. The steps give 1, 3, 2 and 3 changes, nine in all.
  const std::vector<Change> kChanges = {
      {bob.tinyid, ann.tinyid, 1, true},  {cat.tinyid, ann.tinyid, 1, true},
      {cat.tinyid, ann.tinyid, 2, true},  {cat.tinyid, bob.tinyid, 1, true},
      {bob.tinyid, ann.tinyid, 1, false}, {bob.tinyid, ann.tinyid, 2, true},
      {cat.tinyid, ann.tinyid, 1, false}, {cat.tinyid, ann.tinyid, 2, false},
      {cat.tinyid, bob.tinyid, 1, false},
  };
  std::vector<Change> changes;
  for (const auto& c : stats["subscribe_log"]) {
    changes.emplace_back(c["to"].get<uint64_t>(), c["from"].get<uint64_t>(),
                         c["stream"].get<int>(), c["on"].get<bool>());
  }
  EXPECT_EQ(kChanges, changes);
  EXPECT_EQ(9, stats["subscribe_changes"].get<int>());
  // Four subscription lists, in order, with their times (ms since the
  // start); the media state is no subscription request.
  const auto& requests = stats["subscribe_requests"];
  ASSERT_EQ(4u, requests.size());
  // The clock moves 1 ms after each step, so the step at index n sends its request at time n. Time
  // 2 is absent because that step was Cat's media state, and step 0 sent no request.
  const int64_t kTimes[] = {1, 3, 4, 5};
  const uint64_t kFrom[] = {bob.tinyid, cat.tinyid, bob.tinyid, cat.tinyid};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kTimes[i], requests[i]["t"].get<int64_t>()) << i;
    EXPECT_EQ(kFrom[i], requests[i]["from"].get<uint64_t>()) << i;
  }
  ASSERT_EQ(1u, requests[0]["users"].size());
  EXPECT_EQ(ann.tinyid, requests[0]["users"][0]["tinyid"].get<uint64_t>());
  EXPECT_EQ(8u, requests[0]["users"][0]["bits"].get<uint32_t>());
  EXPECT_EQ(2u, requests[1]["users"].size());
  // Cat's last request named no one. It is still recorded, with an empty user list, since it is
  // what ended her subscriptions.
  EXPECT_TRUE(requests[3]["users"].empty());
}

}  // namespace
}  // namespace room_sim
