/*
 * Runs SonqParser against packets from the packetizer and FEC encoder, and against hand-made FEC
 * frames for the refusals. Sender collects source and FEC packets in sending order; a test drops
 * or changes some and hands the rest to Receiver, which parses each one, puts audio into a
 * PacketBuffer and then asks for recovery. The parser holds a pointer to that buffer, so what has
 * been inserted affects which groups are dropped. The tests follow the parser's state through its
 * group count, finished count and FEC ratio.
 */
#include "vexa/audio/sonq/sonq_parser.h"

#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "base/functional/bind.h"
#include "common_audio/neteq/tick_timer.h"
#include "gtest/gtest.h"
#include "vexa/audio/sonq/fec_encoder.h"
#include "vexa/audio/sonq/sonq_packetizer.h"

namespace vexa {
namespace audio {
namespace sonq_parser_test {
namespace {

using mavel::audio::AudioPacket;
using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so whole payloads can be compared, resized or edited without touching the
// packet.
Bytes ToBytes(const mavel::CopyOnWriteBuffer& b) {
  return Bytes(b.cdata(), b.cdata() + b.size());
}

// The sending channel: packetizer and FEC encoder, 48 kHz mono 20 ms,
// frame i at 20 i ms; FEC packets numbered from 1.
class Sender : public FecEncoder::Client {
 public:
  // encoder_ receives `this` before the later members are built. SetRatio waits for the body, when
  // out_ and fec_sequence_, which the callback uses, exist.
  Sender(int k, int m) : encoder_(this) { encoder_.SetRatio(k, m); }

  // Called back by encoder_ with a FEC frame, which is wrapped and appended to out_. FEC packets
  // have a counter of their own, so they leave no gaps in the audio sequence numbers.
  void OnFecPacketGenerated(std::unique_ptr<AudioPacket> packet) override {
    packet->metadata.sequence_number = fec_sequence_++;
    packetizer_.PacketizeFec(packet.get());
    out_.push_back(*packet);
  }

  // One frame of `size` codec bytes.
  void Send(uint16_t sequence, int index, size_t size) {
    AudioPacket p;
    p.metadata.sequence_number = sequence;
    p.metadata.sample_rate = 48000;
    p.metadata.frame_length_ms = 20;
    p.timestamp = 20u * index;
    p.energy = static_cast<int16_t>(100 + index);
    Bytes bytes(size);
    for (auto& b : bytes)
      b = static_cast<uint8_t>(rng_());
    p.payload.SetData(bytes.data(), bytes.size());
    // Packetize comes before PutPacket, so the FEC covers the whole Sonq packet including its
    // header. A rebuilt packet is therefore again a Sonq packet that has to be parsed at decode
    // time.
    packetizer_.Packetize(&p);
    const bool complete = encoder_.PutPacket(&p);
    // Stored before EnsureEncodedPacketSent, so the last source of a group stands ahead of its FEC
    // packets in out_. With k = 4 the first FEC packet is at index 4.
    out_.push_back(p);
    if (complete)
      encoder_.EnsureEncodedPacketSent(p.metadata, p.timestamp);
  }

  std::vector<AudioPacket>& out() { return out_; }

 private:
  SonqPacketizer packetizer_;
  FecEncoder encoder_;
  std::vector<AudioPacket> out_;
  uint16_t fec_sequence_ = 1;
  // The fixed seed gives the same payload bytes in each run, so a failure can be repeated.
  std::mt19937 rng_{7};
};

// The jitter buffer's input path: parse, insert audio, try recovery.
class Receiver {
 public:
  explicit Receiver(size_t max_cache_ms = 100000)
      : buffer_(max_cache_ms, &timer_, "test"), parser_(&buffer_) {}

  // Returns false only if parsing fails. With `insert` false the packet passes through the parser
  // but never reaches the buffer.
  bool Receive(const AudioPacket& sent, bool insert = true) {
    auto packet = std::make_unique<AudioPacket>(sent);
    if (!parser_.ParsePacket(packet.get()))
      return false;
    if (packet->type != mavel::audio::kAudioPacketTypeFec && insert &&
        packet->type != mavel::audio::kAudioPacketTypeEndOfStream) {
      // The buffer gets a copy because TryRecoverPackets still needs the parsed packet. The insert
      // comes first so that recovery can already find this packet in the buffer.
      Insert(std::make_unique<AudioPacket>(*packet));
    }
    if (parser_.TryRecoverPackets(packet.get())) {
      for (auto& r : parser_.TakeRecoveredPackets()) {
        // Copied for the test before the move gives it away. Rebuilt packets go into the buffer
        // just like received ones.
        recovered.push_back(*r);
        Insert(std::move(r));
      }
    }
    return true;
  }

  // Expects a parsed or rebuilt packet, since the sample timestamp and sequence number come from
  // its metadata. They must be read before the move below empties `packet`.
  void Insert(std::unique_ptr<AudioPacket> packet) {
    mav_webrtc::Packet p;
    p.timestamp = packet->metadata.timestamp_in_samples;
    p.sequence_number = packet->metadata.sequence_number;
    p.packet_sequence_number = packet->metadata.sequence_number;
    p.packet = std::move(packet);
    buffer_.InsertPacket(std::move(p));
  }

  // The order of these members matters: buffer_ takes the address of timer_, and parser_ that of
  // buffer_, so each must be built before the next and outlive it.
  mav_webrtc::TickTimer timer_;
  mav_webrtc::PacketBuffer buffer_;
  SonqParser parser_;
  std::vector<AudioPacket> recovered;
};

// Meant for Sender's packets: a rebuilt source also has type kAudioPacketTypeFec, so this would be
// true for it as well.
bool IsFec(const AudioPacket& p) {
  return p.type == mavel::audio::kAudioPacketTypeFec;
}

class SonqParserTest : public testing::Test {
 protected:
  // The timestamp is shared by all packetizers in the process; without this the expected sample
  // timestamps would depend on the tests run before.
  void SetUp() override { SonqPacketizer::SetGlobalTimestampForTesting(0); }
};

// Sends two groups, 10..13 and 14..17, and in each round drops one source of the second. Each
// frame is 13 bytes longer than the one before, so the sources of a group differ in size.
TEST_F(SonqParserTest, EverySingleLossOfAFourToOneGroupIsRecovered) {
  for (int lost = 0; lost < 4; ++lost) {
    SCOPED_TRACE(lost);
    // SetUp runs once per test, not once per round, so the timestamp has to be set back here too.
    SonqPacketizer::SetGlobalTimestampForTesting(0);
    Sender sender(4, 1);
    for (int i = 0; i < 8; ++i)
      sender.Send(static_cast<uint16_t>(10 + i), i, 40 + 13 * i);
    // The FEC packet goes out after its group's fourth packet.
    ASSERT_EQ(sender.out().size(), 10u);
    ASSERT_TRUE(IsFec(sender.out()[4]));
    Receiver receiver;
    const AudioPacket* gone = nullptr;
    for (const AudioPacket& p : sender.out()) {
      // Numbering starts at 10, so 14 + lost is frame 4 + lost. `gone` points into out(), which
      // stays valid because nothing more is sent.
      if (!IsFec(p) && p.metadata.sequence_number == 14 + lost) {
        gone = &p;
        continue;
      }
      ASSERT_TRUE(receiver.Receive(p));
    }
    ASSERT_EQ(receiver.recovered.size(), 1u);
    const AudioPacket& r = receiver.recovered[0];
    EXPECT_EQ(r.type, mavel::audio::kAudioPacketTypeFec);
    EXPECT_EQ(r.metadata.sequence_number, 14 + lost);
    EXPECT_EQ(r.timestamp, gone->timestamp);
    // Frame i carries 960 * (i + 1) samples, 960 being 20 ms at 48 kHz. For lost = 0 that is frame
    // 4 with 4800, while its millisecond timestamp is 80.
    EXPECT_EQ(r.metadata.timestamp_in_samples, 960u * (5 + lost));
    EXPECT_EQ(r.metadata.sample_rate, 48000);
    EXPECT_EQ(r.energy, 104 + lost);
    // The lost Sonq packet padded with zeros to the group's L (its largest).
    Bytes want = ToBytes(gone->payload);
    want.resize(sender.out()[3 + 5].payload.size() + 0, 0);
    // The largest packet of the group is frame 7: 40 + 91 codec bytes and 24 bytes of Sonq
    // overhead make 155. Recovery yields blocks of this length, so a shorter packet comes back
    // with zeros behind it.
    const size_t group_l = 40 + 13 * 7 + 24;
    want.resize(group_l, 0);
    EXPECT_EQ(ToBytes(r.payload), want);
    // The group is gone once it has been used. One FEC packet for four sources gives the ratio 1 *
    // 100 / 4 = 25.
    EXPECT_EQ(receiver.parser_.group_count(), 0u);
    EXPECT_EQ(receiver.parser_.GetFecRatio(), 25);

    // At decode time the recovered packet gives its codec frame.
    mav_webrtc::Packet decode;
    decode.packet = std::make_unique<AudioPacket>(r);
    // Parsing drops the padding: for lost = 0 the 155 bytes give back the codec frame of 40 + 13 *
    // 4 = 92 bytes.
    ASSERT_TRUE(receiver.parser_.ParseSonqAudio(&decode));
    EXPECT_EQ(decode.packet->payload.size(),
              static_cast<size_t>(40 + 13 * (4 + lost)));
  }
}

TEST_F(SonqParserTest, CompleteGroupsAndFinishedGroups) {
  // With k = 4 and m = 2, out() holds sources 0..3 at the same indexes and the FEC packets at 4
  // and 5.
  Sender sender(4, 2);
  for (int i = 0; i < 4; ++i)
    sender.Send(static_cast<uint16_t>(i), i, 50);
  ASSERT_EQ(sender.out().size(), 6u);
  // FEC first: once it and three sources are in, the fourth is rebuilt
  // before it arrives.
  {
    Receiver receiver;
    ASSERT_TRUE(receiver.Receive(sender.out()[4]));
    EXPECT_EQ(receiver.parser_.group_count(), 1u);
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(receiver.Receive(sender.out()[i]));
    EXPECT_EQ(receiver.parser_.group_count(), 0u);
    ASSERT_EQ(receiver.recovered.size(), 1u);
    // The FEC block and sources 0, 1 and 2 are the four blocks needed, so source 3 is rebuilt
    // during the third source's Receive. The real source 3 then opens no new group.
    EXPECT_EQ(receiver.recovered[0].metadata.sequence_number, 3);
  }
  // All four sources in the buffer while the group is short of k blocks:
  // dropped without decoding.
  {
    Receiver receiver;
    ASSERT_TRUE(receiver.Receive(sender.out()[4]));
    for (int i = 0; i < 3; ++i) {
      // Parsed and inserted without TryRecoverPackets, so nothing can be decoded before the last
      // source goes through Receive.
      auto p = std::make_unique<AudioPacket>(sender.out()[i]);
      ASSERT_TRUE(receiver.parser_.ParsePacket(p.get()));
      receiver.Insert(std::move(p));
    }
    ASSERT_TRUE(receiver.Receive(sender.out()[3]));
    EXPECT_EQ(receiver.parser_.group_count(), 0u);
    // Stays 0 because nothing was decoded; in the next block, where decoding takes place, the same
    // count becomes 1.
    EXPECT_EQ(receiver.parser_.finished_count(), 0u);
    EXPECT_TRUE(receiver.recovered.empty());
  }
  // Two sources lost, both FEC frames: both rebuilt; a late repeat of a
  // FEC frame of the finished group is valid and stores nothing.
  {
    Receiver receiver;
    ASSERT_TRUE(receiver.Receive(sender.out()[0]));
    ASSERT_TRUE(receiver.Receive(sender.out()[3]));
    ASSERT_TRUE(receiver.Receive(sender.out()[4]));
    ASSERT_TRUE(receiver.Receive(sender.out()[5]));
    ASSERT_EQ(receiver.recovered.size(), 2u);
    // Sources 0 and 3 with two FEC blocks are just the four needed. The rebuilt packets come out
    // in sequence order.
    EXPECT_EQ(receiver.recovered[0].metadata.sequence_number, 1);
    EXPECT_EQ(receiver.recovered[1].metadata.sequence_number, 2);
    EXPECT_EQ(receiver.parser_.finished_count(), 1u);
    ASSERT_TRUE(receiver.Receive(sender.out()[5]));
    EXPECT_EQ(receiver.parser_.group_count(), 0u);
    EXPECT_EQ(receiver.parser_.GetFecRatio(), 50);
  }
}

// A FEC packet around a hand-made frame.
AudioPacket FecPacket(const Bytes& frame, uint32_t ms = 0) {
  AudioPacket p;
  // The frame goes in unchanged and PacketizeFec puts the outer header around it, so a refusal
  // comes from the checks on the FEC frame itself.
  p.payload.SetData(frame.data(), frame.size());
  p.timestamp = ms;
  SonqPacketizer packetizer;
  packetizer.PacketizeFec(&p);
  return p;
}

// Ten header bytes, then `length` zero bytes, then 'C' and 'D'. Length and sequence number are
// big-endian: 2036 becomes 0x07, 0xF4. With length 10 the frame has 22 bytes and ends with 'C' at
// 20 and 'D' at 21. `seq` is the number of the group's first source.
Bytes Frame(int length, int index, int k, int m, uint16_t seq) {
  Bytes f(static_cast<size_t>(length) + 12, 0);
  f[0] = 1;
  f[1] = 'R';
  f[2] = 'S';
  f[3] = static_cast<uint8_t>(length >> 8);
  f[4] = static_cast<uint8_t>(length);
  f[5] = static_cast<uint8_t>(index);
  f[6] = static_cast<uint8_t>(k);
  f[7] = static_cast<uint8_t>(m);
  f[8] = static_cast<uint8_t>(seq >> 8);
  f[9] = static_cast<uint8_t>(seq);
  f[length + 10] = 'C';
  f[length + 11] = 'D';
  return f;
}

TEST_F(SonqParserTest, FecFrameChecks) {
  struct Case {
    const char* name;
    Bytes frame;
    bool valid;
  };
  Bytes bad_sync = Frame(10, 4, 4, 1, 0);
  bad_sync[1] = 'x';
  bad_sync[2] = 'y';
  // One wrong byte in each sync word still passes. A word is refused when both its bytes are
  // wrong, as in bad_sync and bad_cd.
  Bytes one_sync = Frame(10, 4, 4, 1, 0);
  one_sync[1] = 'x';
  one_sync[21] = 'z';
  Bytes bad_cd = Frame(10, 4, 4, 1, 0);
  bad_cd[20] = 0;
  bad_cd[21] = 0;
  // One byte less than the 22 that length 10 calls for.
  Bytes short_frame = Frame(10, 4, 4, 1, 0);
  short_frame.resize(21);
  Bytes type2 = Frame(10, 4, 4, 1, 0);
  type2[0] = 2;
  // Accepted and refused neighbours mark the limits: length 2035, k 10 and m 9 pass, one more of
  // any does not. FEC indexes follow the source indexes, so they run from k to k + m - 1; with k =
  // 4 and m = 1 only 4 is valid.
  const Case kCases[] = {
      {"ok", Frame(10, 4, 4, 1, 0), true},
      {"either sync word", one_sync, true},
      {"no RS", bad_sync, false},
      {"no CD", bad_cd, false},
      {"type", type2, false},
      {"L 2036", Frame(2036, 4, 4, 1, 0), false},
      {"L 2035", Frame(2035, 4, 4, 1, 0), true},
      {"id 20", Frame(10, 20, 10, 9, 0), false},
      {"k 11", Frame(10, 11, 11, 1, 0), false},
      {"k 10 m 10", Frame(10, 10, 10, 10, 0), false},
      {"k 10 m 9", Frame(10, 10, 10, 9, 0), true},
      {"shorter than L + 12", short_frame, false},
      {"index below k", Frame(10, 3, 4, 1, 0), false},
      {"index past k + m", Frame(10, 5, 4, 1, 0), false},
      {"header only", Bytes(11, 1), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new parser for each case, so the ratio starts at 0 and a refused frame must leave it
    // there. The accepted frame with k = 10 and m = 9 gives 9 * 100 / 10 = 90.
    Receiver receiver;
    EXPECT_EQ(receiver.Receive(FecPacket(c.frame)), c.valid);
    EXPECT_EQ(receiver.parser_.GetFecRatio(), c.valid ? c.frame[7] * 100 /
                                                            c.frame[6]
                                                      : 0);
  }
  // A refused frame leaves the previous ratio.
  Receiver receiver;
  ASSERT_TRUE(receiver.Receive(FecPacket(Frame(10, 4, 4, 1, 0))));
  EXPECT_FALSE(receiver.Receive(FecPacket(Frame(10, 10, 10, 10, 0))));
  EXPECT_EQ(receiver.parser_.GetFecRatio(), 25);
}

TEST_F(SonqParserTest, FecRatioReturnsToZeroWithoutFec) {
  Sender sender(4, 1);
  for (int i = 0; i < 60; ++i)
    sender.Send(static_cast<uint16_t>(i), i, 30);
  Receiver receiver;
  int fec_seen = 0;
  for (const AudioPacket& p : sender.out()) {
    if (IsFec(p)) {
      // Only the first FEC packet is delivered. Later ones are counted but dropped, so nothing
      // renews the ratio.
      if (fec_seen++ == 0)
        receiver.Receive(p);
      continue;
    }
    receiver.Receive(p);
    // The first FEC packet follows source 3, so the ratio is 0 for sources 0..3, 25 for 4..25 and
    // 0 again from 26 on. One 25 below is a percentage, the other a distance in packets.
    const int seq = p.metadata.sequence_number;
    // The group starts at 0: 500 / 20 = 25 packets past it.
    EXPECT_EQ(receiver.parser_.GetFecRatio(),
              fec_seen && seq <= 25 ? 25 : 0)
        << seq;
  }
}

// The sources are 65534, 65535, 0 and 1. The lost one is the third frame, hence timestamp 2 * 20 =
// 40. Plain comparison of the 16-bit numbers would place it before the start of its own group.
TEST_F(SonqParserTest, GroupAcrossTheWrap) {
  Sender sender(4, 1);
  for (int i = 0; i < 4; ++i)
    sender.Send(static_cast<uint16_t>(65534 + i), i, 20 + i);
  Receiver receiver;
  for (const AudioPacket& p : sender.out()) {
    if (!IsFec(p) && p.metadata.sequence_number == 0)
      continue;
    ASSERT_TRUE(receiver.Receive(p));
  }
  ASSERT_EQ(receiver.recovered.size(), 1u);
  EXPECT_EQ(receiver.recovered[0].metadata.sequence_number, 0);
  EXPECT_EQ(receiver.recovered[0].timestamp, 40u);
}

// The first group is 65532..65535, the second 0..3. The lost 65533 is frame 1, so its timestamp is
// 20.
TEST_F(SonqParserTest, GroupEndingAt65535IsRebuilt) {
  // first + k is 0 in 16 bits: the group is aged by its distance only.
  Sender sender(4, 1);
  for (int i = 0; i < 8; ++i)
    sender.Send(static_cast<uint16_t>(65532 + i), i, 30);
  Receiver receiver;
  for (const AudioPacket& p : sender.out()) {
    if (!IsFec(p) && p.metadata.sequence_number == 65533)
      continue;
    ASSERT_TRUE(receiver.Receive(p));
  }
  ASSERT_EQ(receiver.recovered.size(), 1u);
  EXPECT_EQ(receiver.recovered[0].metadata.sequence_number, 65533);
  EXPECT_EQ(receiver.recovered[0].timestamp, 20u);
}

TEST_F(SonqParserTest, MergePackets) {
  Sender sender(2, 1);
  sender.Send(1, 0, 30);
  sender.Send(2, 1, 30);
  ASSERT_EQ(sender.out().size(), 3u);
  // The second packet carries the FEC packet behind its audio part.
  Bytes merged = ToBytes(sender.out()[1].payload);
  const size_t audio_size = merged.size();
  // With 0x50 as its first byte this is a merge packet: the audio part is followed by a complete
  // FEC packet with its own header.
  merged[0] = 0x50;
  const Bytes fec = ToBytes(sender.out()[2].payload);
  merged.insert(merged.end(), fec.begin(), fec.end());
  AudioPacket merge = sender.out()[1];
  merge.payload.SetData(merged.data(), merged.size());

  Receiver receiver;
  ASSERT_TRUE(receiver.Receive(merge));
  // One Receive brings source 2 and the FEC block, the two blocks this group needs, so source 1 is
  // rebuilt at once. The ratio is 1 * 100 / 2 = 50.
  EXPECT_EQ(receiver.parser_.GetFecRatio(), 50);
  ASSERT_EQ(receiver.recovered.size(), 1u);
  EXPECT_EQ(receiver.recovered[0].metadata.sequence_number, 1);
  // Both frames have 30 codec bytes, so the packets are equally long and the rebuilt one carries
  // no padding that would spoil this comparison.
  EXPECT_EQ(ToBytes(receiver.recovered[0].payload),
            ToBytes(sender.out()[0].payload));
  // The merge packet itself became the plain audio packet.
  const mav_webrtc::Packet* inserted = receiver.buffer_.PeekNextPacket();
  ASSERT_NE(inserted, nullptr);

  // Fewer than 4 bytes after the audio part: a plain audio packet.
  Bytes tail = ToBytes(sender.out()[1].payload);
  tail[0] = 0x50;
  // A single extra byte is too short for a FEC part, so the packet is accepted and the ratio stays
  // 0.
  tail.push_back(0xAB);
  AudioPacket plain = sender.out()[1];
  plain.payload.SetData(tail.data(), tail.size());
  Receiver other;
  ASSERT_TRUE(other.Receive(plain));
  EXPECT_EQ(other.parser_.GetFecRatio(), 0);
  // A broken FEC part loses the audio part too.
  Bytes broken = ToBytes(sender.out()[1].payload);
  broken[0] = 0x50;
  // Four bytes are enough to be taken for a FEC part, and its failure makes Receive refuse the
  // whole packet.
  broken.insert(broken.end(), {0x20, 0x03, 0x0E, 0x00});
  AudioPacket bad = sender.out()[1];
  bad.payload.SetData(broken.data(), broken.size());
  EXPECT_FALSE(other.Receive(bad));
  (void)audio_size;
}

TEST_F(SonqParserTest, GroupsOfAParsedOnlyStreamStayBounded) {
  Sender sender(4, 1);
  for (int i = 0; i < 2000; ++i)
    sender.Send(static_cast<uint16_t>(i), i, 60);
  // A 1,200 ms buffer that never gets the packets: 60 + 26 packets.
  Receiver receiver(1200);
  size_t most = 0;
  for (const AudioPacket& p : sender.out()) {
    // Nothing is inserted, so the buffer cannot show any source as present; the limits below must
    // hold without its help.
    receiver.Receive(p, /*insert=*/false);
    most = std::max(most, receiver.parser_.group_count());
  }
  // In integer division (60 + 26) / 4 is 21 groups; with 2 to spare the limit is 23, however long
  // the stream runs.
  EXPECT_LE(most, (1200u / 20 + 26) / 4 + 2);
  EXPECT_GT(most, 0u);
  EXPECT_LE(receiver.parser_.finished_count(), 30u);
  // A FEC frame far ahead of the stream opens no group.
  Receiver ahead;
  ASSERT_TRUE(ahead.Receive(sender.out()[0]));
  // The frame itself is valid, so Receive returns true. Only source 0 has been seen, and a group
  // starting at 1000 is too far from it, while one starting at 8 is near enough.
  ASSERT_TRUE(ahead.Receive(FecPacket(Frame(10, 4, 4, 1, 1000))));
  EXPECT_EQ(ahead.parser_.group_count(), 0u);
  ASSERT_TRUE(ahead.Receive(FecPacket(Frame(10, 4, 4, 1, 8))));
  EXPECT_EQ(ahead.parser_.group_count(), 1u);
}

TEST_F(SonqParserTest, OversizedPacketJoinsNoGroup) {
  Receiver receiver;
  // This FEC block opens a group for sources 5 and 6 that holds one of the two blocks it needs. If
  // source 5 were stored below, the group would have both.
  ASSERT_TRUE(receiver.Receive(FecPacket(Frame(100, 2, 2, 1, 5))));
  ASSERT_EQ(receiver.parser_.group_count(), 1u);
  Sender sender(1, 1);
  sender.Send(5, 0, 2030);  // 2,054 bytes: too big for FEC
  // With k = 1 and m = 1 a FEC packet would normally follow the source. The single packet shows
  // that the encoder made none for this size.
  ASSERT_EQ(sender.out().size(), 1u);
  ASSERT_TRUE(receiver.Receive(sender.out()[0], /*insert=*/false));
  // Not stored: the group still waits for a second block.
  EXPECT_EQ(receiver.parser_.group_count(), 1u);
  EXPECT_TRUE(receiver.recovered.empty());
}

TEST_F(SonqParserTest, EndOfStreamAndDecodeTimeParse) {
  SonqPacketizer packetizer;
  AudioPacket eos;
  eos.metadata.sample_rate = 16000;
  eos.metadata.sequence_number = 3;
  // The packet takes its sequence number from the callback, so the parser reads 9 and not the 3
  // set above.
  packetizer.PacketizeEos(
      &eos, mav_base::BindOnce([]() -> unsigned int { return 9; }));
  Receiver receiver;
  auto packet = std::make_unique<AudioPacket>(eos);
  ASSERT_TRUE(receiver.parser_.ParsePacket(packet.get()));
  EXPECT_EQ(packet->type, mavel::audio::kAudioPacketTypeEndOfStream);
  EXPECT_TRUE(packet->payload.empty());
  EXPECT_EQ(packet->metadata.sequence_number, 9);
  EXPECT_EQ(packet->metadata.sample_rate, 16000);

  // Header failures and empty packets are refused.
  AudioPacket empty;
  EXPECT_FALSE(receiver.parser_.ParsePacket(&empty));
  AudioPacket junk;
  const uint8_t bytes[2] = {0, 3};
  junk.payload.SetData(bytes, 2);
  EXPECT_FALSE(receiver.parser_.ParsePacket(&junk));

  // AAC: the frame loses its first (byte >> 4) + 1 bytes.
  struct Case {
    Bytes payload;
    bool ok;
    size_t left;
  };
  // 0x10 removes 1 + 1 = 2 of three bytes and leaves one. 0x30 would remove four of two and is
  // refused. 0x00 removes the only byte, and the empty result is still accepted.
  const Case kCases[] = {{{0x10, 0xAA, 0xBB}, true, 1},
                         {{0x30, 0xAA}, false, 0},
                         {{0x00}, true, 0}};
  for (const Case& c : kCases) {
    // Builds the packet by hand to choose codec 11 and its payload. The calls must run as begin,
    // payload, end; the end call gives the size, which tells how much of the 200-byte buffer is
    // packet.
    zymavel::fmt_enc_info_s info;
    info.flags = 0xBF;
    info.rate_index = 7;
    info.codec = 11;
    info.frame_size = 1;
    Bytes out(200);
    zymavel::fmt_enc_s state;
    zymavel::fmt_enc_begin_v3(&info, out.data(), out.size(), &state);
    zymavel::fmt_enc_payload_v3(&state, c.payload.data(), c.payload.size());
    size_t size = 0;
    zymavel::fmt_enc_end_v3(&state, &size);
    mav_webrtc::Packet p;
    p.packet = std::make_unique<AudioPacket>();
    p.packet->payload.SetData(out.data(), size);
    EXPECT_EQ(receiver.parser_.ParseSonqAudio(&p), c.ok);
    if (c.ok) {
      EXPECT_EQ(p.packet->payload.size(), c.left);
      EXPECT_EQ(p.packet->metadata.codec_format,
                mavel::audio::kAudioCodecFormatAACAlt);
    }
  }
  // A FEC packet is not audio at decode time.
  mav_webrtc::Packet fec;
  fec.packet =
      std::make_unique<AudioPacket>(FecPacket(Frame(10, 4, 4, 1, 0)));
  EXPECT_FALSE(receiver.parser_.ParseSonqAudio(&fec));
}

TEST_F(SonqParserTest, MetadataMapping) {
  struct Case {
    uint8_t rate_index, codec, frame_size;
    bool ok;
    int rate, frame_ms;
  };
  // A refusal does not clear the rest: with codec 3 or frame size 3 the rate is still 48000, while
  // rate index 4 leaves it at 0. Frame size 1 is 20 ms and 2 is 40 ms.
  const Case kCases[] = {{0, 14, 1, true, 8000, 20},
                         {2, 14, 2, true, 16000, 40},
                         {6, 11, 1, true, 32000, 20},
                         {4, 14, 1, false, 0, 20},
                         {7, 3, 1, false, 48000, 20},
                         {7, 14, 3, false, 48000, 20}};
  for (const Case& c : kCases) {
    zymavel::frame_s h;
    h.rate_index = c.rate_index;
    h.codec = c.codec;
    h.frame_size = c.frame_size;
    h.timestamp = 77;
    mavel::audio::AudioPacketMetadata md;
    EXPECT_EQ(SonqParser::ParseMetadata(h, &md), c.ok);
    EXPECT_EQ(md.sample_rate, c.rate);
    EXPECT_EQ(md.frame_length_ms, c.frame_ms);
    // The timestamp is carried over in the refused cases too.
    EXPECT_EQ(md.timestamp_in_samples, 77u);
  }
}

}  // namespace
}  // namespace sonq_parser_test
}  // namespace audio
}  // namespace vexa
