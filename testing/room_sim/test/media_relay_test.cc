/*
 * Drives MediaRelay in memory, without sockets, on a clock the tests set by hand. Packets are
 * built byte by byte, sealed with the sender's key and passed to Receive(); whatever the relay
 * sends is collected with TakeDue() and opened with the receiver's key. Results are checked on the
 * recovered plaintext, on the named counters that record why a packet was dropped, and on the
 * trace and summary texts. Forwarding needs either `forward_all` or a subscription, so most tests
 * set the option first.
 */
#include "testing/room_sim/media_relay.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/room_sim/crypto.h"
#include "testing/room_sim/frame.h"

namespace room_sim {
namespace {

constexpr uint64_t kA = 0x100001001ull, kB = 0x100001002ull,
                   kC = 0x100001003ull;
constexpr uint32_t kRoom = 777;
const Endpoint kAccess1{0x7F000002, 20001}, kAccess2{0x7F000002, 20002};

// Appends the low `bytes` bytes of `v`, high byte first: Put(&b, 0x1234, 2) adds 0x12 then 0x34.
// Higher bits are dropped silently.
void Put(std::string* b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    b->push_back(char((v >> (8 * i)) & 0xFF));
}

// An audio UDT v3 packet with one send-time TLV.
std::string Udt(uint64_t tinyid,
                uint32_t room,
                uint16_t cmd,
                uint32_t seq,
                const std::string& payload,
                uint8_t stream = 1) {
  // The start byte is followed by two length bytes, left at zero until the size is known. The
  // fixed fields end at offset 29.
  std::string b(1, char(0x07));
  Put(&b, 0, 2);
  Put(&b, seq + 100, 4);  // mixed
  Put(&b, cmd, 2);
  Put(&b, tinyid, 8);
  Put(&b, room, 4);
  Put(&b, 11, 4);  // location
  Put(&b, seq, 4);
  // The TLV block: its total size (6), then type, value length (2) and value, 2 bytes each. It
  // ends at offset 37; the timestamp, stream and one more byte bring the payload to offset 43.
  Put(&b, 6, 2);
  Put(&b, 10003, 2);
  Put(&b, 2, 2);
  Put(&b, 0x1234, 2);
  Put(&b, 90000 + seq, 4);
  b.push_back(char(stream));
  b.push_back(1);
  b += payload;
  b.push_back(char(0x08));
  // The length counts the whole packet, start and end bytes included: with "hello" it is 43 + 5 +
  // 1 = 49.
  b[1] = char(b.size() >> 8);
  b[2] = char(b.size() & 0xFF);
  return b;
}

// Three users in one room who differ in what the relay must respect per receiver: tag length (16,
// 8, 12), transport (B is on TCP) and access server (C is on the second). The relay's clock reads
// `now` through `this`, so a Fixture must stay where it was built; a copy's relay would follow the
// original's clock. `now` is declared before `relay` so that it is set before the relay's
// constructor runs.
struct Fixture {
  explicit Fixture(RelayOptions o = RelayOptions())
      : relay(o, [this] { return now; }) {
    users = {{kA,
              kRoom,
              RandomBytes(16),
              16,
              kAccess1,
              {0x7F000001, 40001},
              Proto::kUdp},
             {kB,
              kRoom,
              RandomBytes(16),
              8,
              kAccess1,
              {0x7F000001, 40002},
              Proto::kTcp},
             {kC,
              kRoom,
              RandomBytes(16),
              12,
              kAccess2,
              {0x7F000001, 40003},
              Proto::kUdp}};
    for (const RelayUser& u : users)
      relay.SetUser(u);
  }
  // Builds and seals a packet as user number `user` (0 is A, 1 is B, 2 is C) would, with that
  // user's own key and tag length.
  std::string Sealed(int user,
                     uint16_t cmd,
                     uint32_t seq,
                     const std::string& payload) {
    std::string p = Udt(users[user].tinyid, kRoom, cmd, seq, payload);
    EXPECT_TRUE(SealUdt(&p, users[user].key, users[user].tag_len));
    return p;
  }
  // Delivers bytes on the user's own access endpoint, peer address and transport, the three things
  // by which the relay recognises a sender.
  void From(int user, const std::string& bytes) {
    relay.Receive(users[user].local, users[user].peer, users[user].proto,
                  bytes);
  }
  int64_t now = 0;
  MediaRelay relay;
  std::vector<RelayUser> users;
};

TEST(MediaRelayTest, ReadsAndSealsUdtPackets) {
  std::string p = Udt(kA, kRoom, 1009, 5, "hello");
  UdtHeader h;
  ASSERT_TRUE(ParseUdt(p, &h));
  EXPECT_EQ(h.tinyid, kA);
  EXPECT_EQ(h.room_id, kRoom);
  EXPECT_EQ(h.cmd, 1009);
  EXPECT_EQ(h.seq, 5u);
  EXPECT_EQ(h.mixed_seq, 105u);
  EXPECT_EQ(h.timestamp, 90005u);
  // 29 bytes of fixed fields, 8 of TLV block with its size, 4 of timestamp and 2 single bytes make
  // 43.
  EXPECT_EQ(h.payload_offset, 43u);
  EXPECT_EQ(h.payload_len, 5u);
  const std::string key = RandomBytes(16);
  std::string sealed = p;
  ASSERT_TRUE(SealUdt(&sealed, key, 16));
  EXPECT_EQ(sealed.size(), p.size() + 16);
  std::string wrong_iv = sealed;
  // Offset 8 is the low byte of the command, so 1009 becomes 1008 while ciphertext and tag stay
  // intact.
  wrong_iv[8] ^= 1;  // the command is part of the IV
  EXPECT_FALSE(OpenUdt(&wrong_iv, key, 16));
  ASSERT_TRUE(OpenUdt(&sealed, key, 16));
  // Opening restores the exact original, so the length field no longer counts the tag either.
  EXPECT_EQ(sealed, p);
  // Cut right after the TLV block: 38 bytes with no timestamp, while the length field still says
  // 49.
  EXPECT_FALSE(ParseUdt(p.substr(0, 37) + "\x08", &h));
  std::string bad_len = p;
  // Turns the stated length 49 into 48 on a packet that is otherwise intact.
  bad_len[2] ^= 1;
  EXPECT_FALSE(ParseUdt(bad_len, &h));
}

// UDT packets follow each other on TCP by their total length.
TEST(MediaRelayTest, DelimitsUdtPacketsOnTcp) {
  const std::string a = Udt(kA, kRoom, 1009, 1, "abc");
  const std::string b = Udt(kA, kRoom, 1009, 2, std::string(1400, 'x'));
  std::string big = Udt(kA, kRoom, 1009, 3, std::string(1500, 'x'));
  // `want` is the size of the first complete packet, 0 when more bytes are needed, and -1 when the
  // stream cannot be followed any further. For a + b the answer is 47, the size of `a` alone. Two
  // bytes give 0 because the length field is not complete yet.
  struct Case {
    std::string data;
    long want;
  } cases[] = {
      {a + b, static_cast<long>(a.size())},
      {b, static_cast<long>(b.size())},
      {a.substr(0, 2), 0},
      {a.substr(0, a.size() - 1), 0},
      {big, -1},                             // over 1500 bytes
      {std::string("\x07\x00\x00", 3), -1},  // zero length
      {std::string("\x07\x00\x25", 3), -1},  // shorter than a header
  };
  for (const Case& c : cases)
    EXPECT_EQ(DelimitTcp(c.data), c.want) << c.data.size();
}

// A's raw packet reaches B and C with the command + 1, sealed with each
// receiver's key and tag, from each one's access endpoint and transport;
// nothing goes back to A.
TEST(MediaRelayTest, ResealsPerReceiverFromItsAccessEndpoint) {
  RelayOptions o;
  o.forward_all = true;
  Fixture f(o);
  f.From(0, f.Sealed(0, 1009, 7, "voice"));
  std::vector<OutPacket> out = f.relay.TakeDue(0);
  ASSERT_EQ(out.size(), 2u);
  for (const OutPacket& p : out) {
    // Any peer other than B's is checked as C, so a packet sent back to A would fail on C's access
    // endpoint.
    const RelayUser& to = p.peer == f.users[1].peer ? f.users[1] : f.users[2];
    ASSERT_NE(to.tinyid, kA);
    EXPECT_EQ(p.local, to.local);
    EXPECT_EQ(p.proto, to.proto);
    std::string plain = p.bytes;
    ASSERT_TRUE(OpenUdt(&plain, to.key, to.tag_len)) << to.tinyid;
    // Comparing the whole plaintext shows that the command alone changed: the sender's tinyid,
    // sequence numbers and timestamp pass through as they were.
    EXPECT_EQ(plain, Udt(kA, kRoom, 1010, 7, "voice"));
  }
  // Counts copies sent, not packets received: one packet to two receivers gives 2.
  EXPECT_EQ(f.relay.Count("forwarded"), 2);
  f.From(0, f.Sealed(0, 1011, 8, "fec"));
  f.From(0, f.Sealed(0, 1013, 7, "again"));
  std::vector<uint16_t> cmds;
  for (const OutPacket& p : f.relay.TakeDue(0)) {
    UdtHeader h;
    // The header stays readable in a sealed packet, so the command can be read without opening it.
    ASSERT_TRUE(ParseUdt(p.bytes, &h));
    cmds.push_back(h.cmd);
  }
  EXPECT_EQ(cmds, (std::vector<uint16_t>{1012, 1012, 1014, 1014}));
}

TEST(MediaRelayTest, DropsWhatItMustNotForwardByReason) {
  RelayOptions o;
  o.forward_all = true;
  Fixture f(o);
  // Each case is wrong in a single respect, so that the counter names the check that caught it.
  // `wrong_key` uses B's key but keeps A's tag length of 16; the packets with a foreign tinyid or
  // room are sealed correctly with A's key.
  const std::string good = f.Sealed(0, 1009, 1, "x");
  std::string wrong_key = Udt(kA, kRoom, 1009, 1, "x");
  ASSERT_TRUE(SealUdt(&wrong_key, f.users[1].key, 16));
  std::string other_sender = Udt(kB, kRoom, 1009, 1, "x");
  ASSERT_TRUE(SealUdt(&other_sender, f.users[0].key, 16));
  std::string other_room = Udt(kA, kRoom + 1, 1009, 1, "x");
  ASSERT_TRUE(SealUdt(&other_room, f.users[0].key, 16));
  // The "not_entered" cases change the peer, the access endpoint and the transport in turn, since
  // all three must match an entered user. The "bad_packet" case is one byte longer than its length
  // field says. 1010 is what the relay itself sends for 1009, so it is refused from a client.
  struct Case {
    const char* reason;
    Endpoint local, peer;
    Proto proto;
    std::string bytes;
  } cases[] = {
      {"not_entered", kAccess1, {0x7F000001, 49999}, Proto::kUdp, good},
      {"not_entered", kAccess2, f.users[0].peer, Proto::kUdp, good},
      {"not_entered", kAccess1, f.users[0].peer, Proto::kTcp, good},
      {"bad_packet", kAccess1, f.users[0].peer, Proto::kUdp,
       good.substr(0, good.size() - 1) + "\x08\x08"},
      {"bad_sender", kAccess1, f.users[0].peer, Proto::kUdp, other_sender},
      {"bad_room", kAccess1, f.users[0].peer, Proto::kUdp, other_room},
      {"decrypt_failed", kAccess1, f.users[0].peer, Proto::kUdp, wrong_key},
      {"bad_command", kAccess1, f.users[0].peer, Proto::kUdp,
       f.Sealed(0, 1010, 1, "x")},
      {"bad_command", kAccess1, f.users[0].peer, Proto::kUdp,
       f.Sealed(0, 725, 1, "x")},
  };
  for (const Case& c : cases) {
    // Reasons repeat in the table, so the counter is compared with its value just before the call.
    const int64_t before = f.relay.Count(c.reason);
    f.relay.Receive(c.local, c.peer, c.proto, c.bytes);
    EXPECT_EQ(f.relay.Count(c.reason), before + 1) << c.reason;
    EXPECT_TRUE(f.relay.TakeDue(0).empty()) << c.reason;
  }
  EXPECT_EQ(f.relay.Count("forwarded"), 0);
  // "in" counts each packet handed to Receive(), including those from unknown senders: nine cases,
  // nine packets.
  EXPECT_EQ(f.relay.Count("in"), 9);
}

TEST(MediaRelayTest, ForwardsOnlyToSubscribersOfTheStream) {
  Fixture f;
  f.From(0, f.Sealed(0, 1009, 1, "a"));
  EXPECT_TRUE(f.relay.TakeDue(0).empty());
  // The arguments are receiver, sender, stream and on/off. The packets carry stream 1, so B's
  // subscription to stream 2 brings it nothing.
  f.relay.Subscribe(kC, kA, 1, true);
  f.relay.Subscribe(kB, kA, 2, true);
  f.From(0, f.Sealed(0, 1009, 2, "a"));
  std::vector<OutPacket> out = f.relay.TakeDue(0);
  // The packet sent before the subscription is not delivered afterwards; just the new one comes
  // out.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].peer, f.users[2].peer);
  f.relay.Subscribe(kC, kA, 1, false);
  f.From(0, f.Sealed(0, 1009, 3, "a"));
  EXPECT_TRUE(f.relay.TakeDue(0).empty());
  // Two subscriptions and one cancellation make 3.
  EXPECT_NE(f.relay.StatsJson().find("\"subscribe_changes\":3"),
            std::string::npos);
}

// Raw packets are kept 2 s for retransmission answers, sent as 1014.
TEST(MediaRelayTest, ResendsFromTheTwoSecondCache) {
  Fixture f;
  f.From(0, f.Sealed(0, 1009, 41, "p41"));
  f.now = 1000;
  f.From(0, f.Sealed(0, 1009, 42, "p42"));
  f.now = 1999;
  // At 1999 ms packet 41 is 1999 ms old and still cached, and 42 is 999 ms old. 43 was never sent,
  // so it adds the first "resend_missing".
  EXPECT_EQ(f.relay.Resend(kB, kA, 1, {41, 42, 43}), 2);
  std::vector<OutPacket> out = f.relay.TakeDue(f.now);
  ASSERT_EQ(out.size(), 2u);
  std::string plain = out[0].bytes;
  ASSERT_TRUE(OpenUdt(&plain, f.users[1].key, f.users[1].tag_len));
  EXPECT_EQ(plain, Udt(kA, kRoom, 1014, 41, "p41"));
  EXPECT_EQ(out[0].local, f.users[1].local);
  // Packet 41 is now exactly 2000 ms old and already expired, the second missing one; 42 is still
  // there.
  f.now = 2000;
  EXPECT_EQ(f.relay.Resend(kB, kA, 1, {41, 42}), 1);
  EXPECT_EQ(f.relay.Resend(kB, kA, 2, {42}), 0);  // another stream
  RelayUser elsewhere = f.users[1];
  elsewhere.room_id = kRoom + 1;
  // SetUser() with a known tinyid replaces that user's entry, which moves B to the other room.
  f.relay.SetUser(elsewhere);
  EXPECT_EQ(f.relay.Resend(kB, kA, 1, {42}), 0);  // not to another room
  EXPECT_EQ(f.relay.Count("resend_other_room"), 1);
  // 43, then the expired 41, then 42 asked for on stream 2. The refusal for another room has its
  // own counter and is not included.
  EXPECT_EQ(f.relay.Count("resend_missing"), 3);
}

// A packet the sender's uplink lost never reached the relay: a
// retransmission request for it is answered as missing.
TEST(MediaRelayTest, CachesOnlyWhatTheUplinkDelivered) {
  RelayOptions o;
  o.forward_all = true;
  std::string error;
  ImpairRule up;
  ASSERT_TRUE(ParseImpairRule("up:*:blackout=0+500", &up, &error)) << error;
  o.impair = {up};
  Fixture f(o);
  // The blackout covers 0 to 499 ms on the relay's clock, so 100 falls inside it and 600 outside.
  f.now = 100;
  f.From(0, f.Sealed(0, 1009, 41, "p41"));  // in the blackout
  f.now = 600;
  f.From(0, f.Sealed(0, 1009, 42, "p42"));
  f.relay.TakeDue(f.now);
  EXPECT_EQ(f.relay.Resend(kB, kA, 1, {41}), 0);
  EXPECT_EQ(f.relay.Resend(kB, kA, 1, {42}), 1);
  EXPECT_EQ(f.relay.Count("resend_missing"), 1);
}

// Uplink and downlink impairments apply per user; the trace shows each
// packet's fate and the summary each impaired link's counts.
TEST(MediaRelayTest, ImpairsPerUserAndDirection) {
  RelayOptions o;
  o.forward_all = true;
  std::string error;
  ImpairRule up, down;
  ASSERT_TRUE(ParseImpairRule("up:*:loss=50", &up, &error));
  ASSERT_TRUE(ParseImpairRule("down:" + std::to_string(kC) + ":delay=30", &down,
                              &error));
  o.impair = {up, down};
  Fixture f(o);
  std::vector<std::string> trace;
  f.relay.SetTrace([&trace](const std::string& l) { trace.push_back(l); });
  for (uint32_t i = 0; i < 400; ++i)
    f.From(0, f.Sealed(0, 1009, i, "z"));
  const int64_t accepted = f.relay.Count("accepted");
  // Half of 400 is 200 with a standard deviation of 10, so these bounds are six deviations wide on
  // each side.
  EXPECT_GT(accepted, 140);
  EXPECT_LT(accepted, 260);
  // The clock stays at 0, so B's copies are due at once and C's at exactly 30 ms: TakeDue(29) must
  // leave them queued.
  std::vector<OutPacket> now = f.relay.TakeDue(29);
  EXPECT_EQ(static_cast<int64_t>(now.size()), accepted);  // B only
  EXPECT_EQ(static_cast<int64_t>(f.relay.TakeDue(30).size()), accepted);
  std::vector<std::string> lines = f.relay.SummaryLines();
  // One relay line, the downlink of C, and one uplink for each of the three users, because the "*"
  // rule covers them all. Downlinks come first, then uplinks in tinyid order.
  ASSERT_EQ(lines.size(), 5u);  // every user's impaired links, used or not
  EXPECT_EQ(lines[0], "relay in=400 forwarded=" + std::to_string(2 * accepted) +
                          " not_entered=0 bad_sender=0 bad_room=0 "
                          "decrypt_failed=0 bad_command=0");
  // The downlink counts just what survived the uplink, so its packet number is `accepted` and not
  // 400.
  EXPECT_EQ(lines[1], "link dir=down user=" + std::to_string(kC) +
                          " packets=" + std::to_string(accepted) +
                          " lost=0 dup=0 reordered=0 blackout=0 ratecap=0");
  // rfind() with position 0 tests for a prefix; the rest of the line is left open.
  EXPECT_EQ(
      lines[2].rfind("link dir=up user=" + std::to_string(kA) +
                         " packets=400 lost=" + std::to_string(400 - accepted),
                     0),
      0u);
  EXPECT_EQ(lines[3], "link dir=up user=" + std::to_string(kB) +
                          " packets=0 lost=0 dup=0 reordered=0 blackout=0 "
                          "ratecap=0");
  // One line per packet received, whatever its fate, plus one per copy sent to B and C. With 200
  // accepted that would be 400 + 400 = 800.
  ASSERT_EQ(trace.size(), static_cast<size_t>(400 + 2 * accepted));
  EXPECT_NE(trace[0].find("\"ev\":\"in\""), std::string::npos);
  EXPECT_NE(trace[0].find("\"seq\":0"), std::string::npos);
  bool lost = false, delayed = false;
  for (const std::string& l : trace) {
    lost |= l.find("\"fate\":\"lost\"") != std::string::npos;
    delayed |= l.find("\"delay_ms\":30") != std::string::npos;
  }
  EXPECT_TRUE(lost);
  EXPECT_TRUE(delayed);
}

}  // namespace
}  // namespace room_sim
