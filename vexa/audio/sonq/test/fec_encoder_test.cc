/*
 * Feeds FecEncoder groups of made-up audio packets and checks the parity packets it hands to its
 * client. SetRatio fixes k sources and m FEC packets per group; PutPacket then takes one source at
 * a time and returns true on the one that fills the group. Only after that does
 * EnsureEncodedPacketSent deliver the FEC packets, and it does so before returning, so the tests
 * read the collector straight away.
 */
#include "vexa/audio/sonq/fec_encoder.h"

#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/audio/sonq/rs_codec.h"

namespace vexa {
namespace audio {
namespace {

// Takes ownership of the packets in delivery order. Each test declares it before the encoder,
// which is given its address, so it is destroyed after the encoder.
class Collector : public FecEncoder::Client {
 public:
  void OnFecPacketGenerated(
      std::unique_ptr<mavel::audio::AudioPacket> packet) override {
    packets.push_back(std::move(packet));
  }
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>> packets;
};

mavel::audio::AudioPacket Packet(uint16_t seq, size_t size) {
  mavel::audio::AudioPacket p;
  p.metadata.sequence_number = seq;
  std::vector<uint8_t> bytes(size);
  // Bytes depend on the sequence number and wrap at 256: packet 10 starts 70, 71, 72, packet 11
  // starts 77, so the sources of a group differ.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seq * 7 + i);
  p.payload.SetData(bytes.data(), bytes.size());
  return p;
}

// Runs one group of k packets of `size` bytes from `first`.
void RunGroup(FecEncoder* encoder, int k, uint16_t first, size_t size) {
  for (int i = 0; i < k; ++i) {
    // Each packet is one byte longer than the last, so a group has unequal sizes: 50, 51, 52 and
    // 53 for k = 4 and size 50.
    mavel::audio::AudioPacket p =
        Packet(static_cast<uint16_t>(first + i), size + i);
    const bool complete = encoder->PutPacket(&p);
    EXPECT_EQ(complete, i == k - 1);
    if (complete) {
      // The 40 ms goes only into this copy. Finding it in the FEC packets shows that they take
      // their metadata from this argument and not from the stored packets.
      mavel::audio::AudioPacketMetadata d = p.metadata;
      d.frame_length_ms = 40;
      encoder->EnsureEncodedPacketSent(d, 1000 + i);
    }
  }
}

TEST(FecEncoderTest, SetRatio) {
  struct Case {
    int k, m;
    bool ok;
    int groups_k, fec_count;
  };
  // Both refused ratios ask for more than two FEC packets per source; 4:8, exactly two, passes.
  // 12:24 is accepted but runs as groups of 10 with 20 FEC packets.
  const Case kCases[] = {{4, 9, false, 4, 1},  {4, 8, true, 4, 8},
                         {12, 24, true, 10, 20}, {12, 30, false, 4, 1},
                         {4, 4, true, 4, 4},   {2, 1, true, 2, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.k << ":" << c.m);
    Collector client;
    FecEncoder encoder(&client);
    // A known ratio is set first so that a refusal shows: after 4:9 is refused, the group still
    // has four sources and one FEC packet.
    ASSERT_TRUE(encoder.SetRatio(4, 1));
    EXPECT_EQ(encoder.SetRatio(c.k, c.m), c.ok);
    RunGroup(&encoder, c.groups_k, 10, 50);
    ASSERT_EQ(static_cast<int>(client.packets.size()), c.fec_count);
    // A group has at most k different parities. For 4:8 that is 4, and the other four packets
    // repeat them.
    const int distinct = std::min(c.fec_count, c.groups_k);
    for (int e = 0; e < c.fec_count; ++e) {
      const auto& p = *client.packets[e];
      const uint8_t* f = p.payload.cdata();
      // Parity covers the longest source, 53 bytes for k = 4. The frame adds 10 bytes of header
      // and 2 at the end, giving 65.
      const int length = 50 + c.groups_k - 1;
      ASSERT_EQ(p.payload.size(), static_cast<size_t>(length + 12));
      EXPECT_EQ(p.type, mavel::audio::kAudioPacketTypeFec);
      EXPECT_EQ(p.timestamp, 1000u + c.groups_k - 1);
      EXPECT_EQ(p.metadata.frame_length_ms, 40);
      // Sources hold indexes 0 to k - 1, so parities start at k. With k = 4, packet 5 repeats
      // parity 1 and carries index 5 and sequence 11.
      EXPECT_EQ(f[5], c.groups_k + e % c.groups_k);
      EXPECT_EQ(f[6], c.groups_k);
      EXPECT_EQ(f[7], distinct);
      EXPECT_EQ(f[8] << 8 | f[9], 10 + e % c.groups_k);
      if (e >= c.groups_k) {
        const auto& a = client.packets[e]->payload;
        const auto& b = client.packets[e - c.groups_k]->payload;
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(0, memcmp(a.cdata(), b.cdata(), a.size()));
      }
    }
  }
}

TEST(FecEncoderTest, FourToOneGroup) {
  Collector client;
  FecEncoder encoder(&client);
  ASSERT_TRUE(encoder.SetRatio(4, 1));
  // With no packet pending the encoder reports complete; the first packet of a group turns that
  // false.
  EXPECT_TRUE(encoder.IsPacketGroupCollectionComplete());
  mavel::audio::AudioPacket p = Packet(100, 30);
  EXPECT_FALSE(encoder.PutPacket(&p));
  EXPECT_FALSE(encoder.IsPacketGroupCollectionComplete());
  // Not complete: nothing is sent.
  encoder.EnsureEncodedPacketSent(p.metadata, 5);
  EXPECT_TRUE(client.packets.empty());
  // The early send call must leave the group as it was: three more packets still fill the one that
  // packet 100 opened.
  for (uint16_t s = 101; s <= 103; ++s) {
    p = Packet(s, 30);
    EXPECT_EQ(encoder.PutPacket(&p), s == 103);
  }
  encoder.EnsureEncodedPacketSent(p.metadata, 60);
  ASSERT_EQ(client.packets.size(), 1u);
  const uint8_t* f = client.packets[0]->payload.cdata();
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(f[5], 4);
  EXPECT_EQ(f[6], 4);
  EXPECT_EQ(f[7], 1);
  // The sequence is that of the group's first packet, although the metadata passed in belongs to
  // packet 103.
  EXPECT_EQ(f[8] << 8 | f[9], 100);
  EXPECT_EQ(client.packets[0]->timestamp, 60u);
  EXPECT_TRUE(encoder.IsPacketGroupCollectionComplete());
}

TEST(FecEncoderTest, PacketSizes) {
  struct Case {
    size_t size;
    bool joins;
    size_t fec_count;
  };
  // 2,035 is protected; 2,036 joins but the group's frame check fails;
  // 2,037 joins no group.
  const Case kCases[] = {{2035, true, 1}, {2036, true, 0}, {2037, false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    Collector client;
    FecEncoder encoder(&client);
    // At 1:1 every accepted packet is a whole group, so the size alone decides the outcome.
    ASSERT_TRUE(encoder.SetRatio(1, 1));
    mavel::audio::AudioPacket p = Packet(1, c.size);
    EXPECT_EQ(encoder.PutPacket(&p), c.joins);
    encoder.EnsureEncodedPacketSent(p.metadata, 0);
    EXPECT_EQ(client.packets.size(), c.fec_count);
    if (c.fec_count) {
      // k = 1: the parity is the packet itself.
      EXPECT_EQ(0, memcmp(client.packets[0]->payload.cdata() + 10,
                          p.payload.cdata(), c.size));
    }
  }
  Collector client;
  FecEncoder encoder(&client);
  // No ratio is set on this encoder, so neither packet opens a group and it still reports
  // complete.
  mavel::audio::AudioPacket empty;
  EXPECT_FALSE(encoder.PutPacket(&empty));
  // Shape 0 (never set): ignored.
  mavel::audio::AudioPacket p = Packet(1, 10);
  EXPECT_FALSE(encoder.PutPacket(&p));
  EXPECT_TRUE(encoder.IsPacketGroupCollectionComplete());
}

TEST(FecEncoderTest, RatioChangeTakesEffectAtTheNextGroup) {
  Collector client;
  FecEncoder encoder(&client);
  ASSERT_TRUE(encoder.SetRatio(2, 1));
  mavel::audio::AudioPacket p = Packet(1, 10);
  EXPECT_FALSE(encoder.PutPacket(&p));
  // Accepted in mid-group, but the open group keeps its 2:1 shape: packet 2 fills it and yields
  // one FEC packet.
  ASSERT_TRUE(encoder.SetRatio(3, 3));
  p = Packet(2, 10);
  ASSERT_TRUE(encoder.PutPacket(&p));
  encoder.EnsureEncodedPacketSent(p.metadata, 0);
  EXPECT_EQ(client.packets.size(), 1u);
  client.packets.clear();
  // RunGroup also checks that the third packet is the one that completes the group, which shows
  // the new k as well as the new m.
  RunGroup(&encoder, 3, 3, 10);
  EXPECT_EQ(client.packets.size(), 3u);
}

}  // namespace
}  // namespace audio
}  // namespace vexa
