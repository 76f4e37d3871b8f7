/*
 * Feeds synthetic frames to the packetizer and checks the packets it hands to a recording client,
 * byte by byte at fixed offsets, without using the production packet reader. The fixture pins the
 * NTP clock and the sender's identity, so header fields can be compared with exact numbers. Parse
 * decodes the header of one packet and finds where its FEC-protected region starts; Reassemble
 * builds on it to join the raw regions back into the frame's bytes. Sent packets and sequence
 * counters accumulate in the client, so tests that packetize in a loop clear the packet list
 * first.
 */
#include "vexa/video/video_packetizer.h"

#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/pts.h"
#include "vexa/fec/rs_fec.h"
#include "vexa/internal/ntp_reliability.h"

namespace vexa {
namespace video_packetizer_test {
namespace {

struct Sent {
  std::unique_ptr<UdtPacketizer> packet;
  udt::PacketPriority priority;
};

// Takes ownership of the packets, which keeps their buffers readable after PacketizeFrame returns.
// The counters are incremented before use: the first raw packet gets 101, the first parity packet
// 501 and the first mixed number is 1. The distant starting values make a mix-up of the counters
// visible.
class RecordingClient : public VideoPacketizer::Client {
 public:
  void OnPacket(std::unique_ptr<UdtPacketizer> packet,
                udt::PacketPriority priority) override {
    sent.push_back({std::move(packet), priority});
  }
  uint32_t NextRawSequence(StreamType) override { return ++raw; }
  uint32_t NextFecSequence(StreamType) override { return ++fec; }
  uint32_t NextMixedSequence(StreamType) override { return ++mixed; }

  std::vector<Sent> sent;
  uint32_t raw = 100;
  uint32_t fec = 500;
  uint32_t mixed = 0;
};

// The value is in microseconds, while the packets carry the low 16 bits of the milliseconds:
// 1700000000123 & 0xffff = 26747.
int64_t FixedNtpUs() {
  return INT64_C(1700000000123) * 1000;
}
bool Reliable() {
  return true;
}

// Reads a big-endian number of up to four bytes; the bytes 0x27 0x13 with width 2 give 10003.
uint32_t BE(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v = (v << 8) | p[i];
  return v;
}

std::unique_ptr<mavel::video::VideoFrame> MakeFrame(size_t size,
                                                    int type,
                                                    uint64_t index) {
  auto frame = std::make_unique<mavel::video::VideoFrame>();
  std::vector<uint8_t> bytes(size);
  // The pattern repeats only after 256 bytes, because 7 and 256 share no factor. Lost, swapped or
  // shifted data therefore shows up unless the shift is a multiple of 256.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  frame->data = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
  frame->frame_type = type;
  frame->frame_index = index;
  frame->gop_index = 3;
  // Frame 0 refers to itself, as index - 1 would wrap around for an unsigned index.
  frame->reference_frame_index = index ? index - 1 : 0;
  // Wider than 32 bits on purpose: the wire timestamp must be the low half, 0x23456789.
  frame->pts = 0x123456789;
  frame->rotation = 90;
  frame->profile = 3;
  return frame;
}

// A packet read by hand along the wire table (E from bytes 29-30).
struct Parsed {
  uint32_t total, mixed, command, sequence, e, timestamp;
  uint8_t stream, type, index, n, m, ext_flag, frame_index, gop_index;
  bool multi;
  uint8_t slice_count = 1, slice_index = 0;
  size_t region;  // FEC-protected region offset
};

// Mismatches are recorded with EXPECT and parsing goes on, so the fields are returned even for a
// malformed packet.
Parsed Parse(const mavel::CopyOnWriteBuffer& b) {
  const uint8_t* p = b.cdata();
  Parsed r{};
  EXPECT_EQ(p[0], 0x07);
  EXPECT_EQ(p[b.size() - 1], 0x08);
  r.total = BE(p + 1, 2);
  r.mixed = BE(p + 3, 4);
  r.command = BE(p + 7, 2);
  r.sequence = BE(p + 25, 4);
  r.e = BE(p + 29, 2);
  // The extension area has variable length e, and everything behind it moves with it. With e = 6
  // the fields from the timestamp on start at byte 37.
  const uint8_t* c = p + 31 + r.e;
  r.timestamp = BE(c, 4);
  r.stream = c[4];
  r.type = c[5];
  r.index = c[6];
  r.n = c[7];
  r.m = c[8];
  r.ext_flag = c[9];
  r.frame_index = c[10];
  r.gop_index = c[11];
  r.multi = r.ext_flag == 12;
  const uint8_t* x = c + 12;
  // A frame cut into slices has four more bytes here, with the slice count and index, so its
  // protected region starts four bytes later. With e = 6 that is byte 57 instead of 53.
  if (r.multi) {
    EXPECT_EQ(x[0], 4);
    EXPECT_EQ(x[1], 1);
    r.slice_count = x[2];
    r.slice_index = x[3];
    x += 4;
  }
  EXPECT_EQ(x[0], 4);
  EXPECT_EQ(x[1], 4);
  EXPECT_EQ(x[2], 1);
  EXPECT_EQ(x[3], 0);
  r.region = static_cast<size_t>(x + 4 - p);
  return r;
}

class VideoPacketizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::SetNtpTimestampFunction(&FixedNtpUs);
    internal::SetNtpReliabilityFunction(&Reliable);
    internal::SelfSettings self;
    self.tinyid = 0x1122334455667788ull;
    self.room_id = 8848;
    self.location_id = 7;
    internal::CryptoState crypto;
    packetizer_.SetInfo(&self, &crypto);
  }
  // The two functions are not members of the packetizer, so they are taken out again and do not
  // stay installed for tests that run later.
  void TearDown() override {
    internal::SetNtpTimestampFunction(nullptr);
    internal::SetNtpReliabilityFunction(nullptr);
  }

  // The slice payloads rebuilt from the raw packets, in slice order.
  std::vector<uint8_t> Reassemble(std::vector<size_t>* slice_sizes = nullptr) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> slice;
    uint32_t padding = 0;
    // Relies on send order: the raw packets of a slice must follow one another with rising index,
    // and one slice must end before the next begins.
    for (const auto& s : client_.sent) {
      const auto& b = s.packet->buffer();
      const Parsed r = Parse(b);
      if (r.index >= r.n)
        continue;
      const uint8_t* p = b.cdata();
      size_t start = r.region;
      // The first raw packet of a slice opens with 16 bytes of header inside the protected region.
      // The padding length found there applies to the end of the slice, so it is kept until the
      // last raw packet.
      if (r.index == 0) {
        EXPECT_EQ(p[start + 3], 12);
        EXPECT_EQ(p[start + 4], 3);
        padding = BE(p + start + 6, 4);
        EXPECT_EQ(p[start + 10], 0x10);
        EXPECT_EQ(BE(p + start + 12, 4), r.sequence);
        start += 16;
      }
      // The last byte of the packet is the end marker and not part of the region.
      slice.insert(slice.end(), p + start, p + b.size() - 1);
      // For n regions of L bytes, n * L - 16 bytes have been collected by now, and the last
      // `padding` of them must be zeros.
      if (r.index + 1 == r.n) {
        EXPECT_LE(padding, slice.size());
        // EXPECT_LE does not stop the function, and without this exit the subtraction below would
        // wrap around.
        if (padding > slice.size())
          return {};
        const size_t kept = slice.size() - padding;
        for (size_t i = kept; i < slice.size(); ++i)
          EXPECT_EQ(slice[i], 0);
        slice.erase(slice.begin() + static_cast<ptrdiff_t>(kept), slice.end());
        if (slice_sizes)
          slice_sizes->push_back(slice.size());
        out.insert(out.end(), slice.begin(), slice.end());
        slice.clear();
      }
    }
    return out;
  }

  // Must stay declared before the packetizer, which is given its address: members are built in
  // this order and destroyed in reverse, so the client outlives its user.
  RecordingClient client_;
  VideoPacketizer packetizer_{kStreamTypeBigVideo, &client_};
};

TEST_F(VideoPacketizerTest, SizesFollowTheRatios) {
  struct Case {
    unsigned ratio;
    bool key;
    unsigned size;
    unsigned n, m;
  } const kCases[] = {
      {0, false, 1000, 1, 0},      // no FEC
      {50, false, 1000, 2, 1},     // q = 500
      {20, false, 1000, 3, 1},     // q = 400 floor
      {250, false, 1000, 1, 1},    // stored as 100: m = n
      {30, true, 100000, 88, 27},  // the key frame of the benchmark
      {0, false, 0, 1, 0},         // frame header only
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ratio);
    VideoPacketizer packetizer(kStreamTypeBigVideo, &client_);
    packetizer.SetFecRatio(c.ratio, c.ratio);
    // The parity count follows from n and not from the byte size, rounded up: 20 percent of 3
    // packets is 0.6 and gives 1, 30 percent of 88 is 26.4 and gives 27.
    const unsigned n = packetizer.CalcRawPacketCount(false, c.key, c.size);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(packetizer.CalcFecPacketCount(c.key, n), c.m);
  }
  VideoPacketizer packetizer(kStreamTypeBigVideo, &client_);
  // Both ratios are capped at 100, each on its own, so parity never outnumbers the raw packets.
  packetizer.SetFecRatio(300, 101);
  EXPECT_EQ(packetizer.key_frame_fec_ratio(), 100u);
  EXPECT_EQ(packetizer.other_fec_ratio(), 100u);
}

TEST_F(VideoPacketizerTest, PacketsCarryTheWireFields) {
  // The first ratio is for key frames, the second for others. This frame has type 1, so 50 percent
  // applies: two raw packets and one parity packet.
  packetizer_.SetFecRatio(0, 50);
  packetizer_.PacketizeFrame(MakeFrame(1000, 1, 7));
  ASSERT_EQ(client_.sent.size(), 3u);
  size_t total = 0;
  for (size_t i = 0; i < client_.sent.size(); ++i) {
    const auto& b = client_.sent[i].packet->buffer();
    const Parsed r = Parse(b);
    const uint8_t* p = b.cdata();
    EXPECT_EQ(client_.sent[i].priority, udt::kPacketPriorityMedium);
    EXPECT_EQ(r.total, b.size());
    if (i == 0)
      total = b.size();
    // Parity is computed over regions of equal length, so raw and parity packets must all have the
    // same size.
    EXPECT_EQ(b.size(), total);
    // The mixed number runs across raw and parity packets alike (1, 2, 3), while each of the two
    // kinds also has its own sequence (101, 102 and 501).
    EXPECT_EQ(r.mixed, i + 1);
    // The 64-bit id is sent as two words, high half first.
    EXPECT_EQ(BE(p + 9, 4), 0x11223344u);
    EXPECT_EQ(BE(p + 13, 4), 0x55667788u);
    EXPECT_EQ(BE(p + 17, 4), 8848u);
    EXPECT_EQ(BE(p + 21, 4), 7u);
    // One extension entry: two bytes of type, two of length and a two-byte value, here the low 16
    // bits of the send time in milliseconds.
    EXPECT_EQ(r.e, 6u);
    EXPECT_EQ(BE(p + 31, 2), 10003u);
    EXPECT_EQ(BE(p + 33, 2), 2u);
    EXPECT_EQ(BE(p + 35, 2), (1700000000123ull) & 0xffff);
    EXPECT_EQ(r.timestamp, 0x23456789u);
    EXPECT_EQ(r.stream, 2);
    EXPECT_EQ(r.type, 1);
    EXPECT_EQ(r.index, i);
    EXPECT_EQ(r.n, 2);
    EXPECT_EQ(r.m, 1);
    EXPECT_EQ(r.ext_flag, 11);
    EXPECT_EQ(r.frame_index, 7);
    EXPECT_EQ(r.gop_index, 3);
    EXPECT_EQ(client_.sent[i].packet->frame_timestamp(), 0x23456789u);
    if (i < 2) {
      EXPECT_EQ(r.command, 1009u);
      EXPECT_EQ(r.sequence, 101 + i);
      EXPECT_FALSE(client_.sent[i].packet->is_fec());
    } else {
      EXPECT_EQ(r.command, 1011u);
      EXPECT_EQ(r.sequence, 501u);
      EXPECT_TRUE(client_.sent[i].packet->is_fec());
    }
  }
  const uint8_t* head = client_.sent[0].packet->buffer().cdata() +
                        Parse(client_.sent[0].packet->buffer()).region;
  // Frame 7 refers to frame 6, and the rotation is sent in quarter turns.
  EXPECT_EQ(head[0], 6);  // reference frame index
  EXPECT_EQ(head[1], 1);  // 90 degrees
  EXPECT_EQ(head[2], 3);  // profile
  const std::vector<uint8_t> payload = Reassemble();
  ASSERT_EQ(payload.size(), 1000u);
  for (size_t i = 0; i < payload.size(); ++i)
    ASSERT_EQ(payload[i], static_cast<uint8_t>(i * 7 + 3));
}

// Types 0 and 8 are high whatever the index in the table, while for type 1 the priority drops
// between frame 7 and frame 8. No FEC ratio is set, so each 10-byte frame gives exactly one
// packet.
TEST_F(VideoPacketizerTest, PrioritiesByFrameKind) {
  struct Case {
    int type;
    uint64_t index;
    udt::PacketPriority priority;
  } const kCases[] = {
      {0, 0, udt::kPacketPriorityHigh},   {8, 20, udt::kPacketPriorityHigh},
      {1, 7, udt::kPacketPriorityMedium}, {1, 8, udt::kPacketPriorityLow},
      {7, 200, udt::kPacketPriorityLow},
  };
  for (const auto& c : kCases) {
    client_.sent.clear();
    packetizer_.PacketizeFrame(MakeFrame(10, c.type, c.index));
    ASSERT_EQ(client_.sent.size(), 1u);
    EXPECT_EQ(client_.sent[0].priority, c.priority) << c.type << "/" << c.index;
  }
}

// 128000 bytes still fit one slice. One byte more needs two, and the remainder goes to the last:
// 128001 / 2 = 64000, then 64001. 300000 bytes need three, since two slices hold at most 256000.
TEST_F(VideoPacketizerTest, SlicesAtTheLimit) {
  struct Case {
    size_t size;
    std::vector<size_t> slices;
  } const kCases[] = {
      {128000, {128000}},
      {128001, {64000, 64001}},
      {300000, {100000, 100000, 100000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    client_.sent.clear();
    packetizer_.SetFecRatio(30, 30);
    packetizer_.PacketizeFrame(MakeFrame(c.size, 0, 0));
    std::vector<size_t> seen;
    for (const auto& s : client_.sent) {
      const Parsed r = Parse(s.packet->buffer());
      EXPECT_EQ(r.multi, c.slices.size() > 1);
      EXPECT_EQ(r.slice_count, c.slices.size());
      if (r.index == 0)
        seen.push_back(r.slice_index);
    }
    EXPECT_EQ(seen.size(), c.slices.size());
    std::vector<size_t> sizes;
    const std::vector<uint8_t> payload = Reassemble(&sizes);
    EXPECT_EQ(sizes, c.slices);
    ASSERT_EQ(payload.size(), c.size);
    // A sample of about 300 positions is enough for the largest case, as the total and the slice
    // sizes have been compared exactly.
    for (size_t i = 0; i < payload.size(); i += 997)
      ASSERT_EQ(payload[i], static_cast<uint8_t>(i * 7 + 3));
  }
}

TEST_F(VideoPacketizerTest, OptionalTlvsGrowTheExtensionArea) {
  packetizer_.SetCustomEncryption(true);
  auto frame = MakeFrame(50, 1, 1);
  frame->svc = true;
  frame->svc_info = 0x5a;
  packetizer_.PacketizeFrame(std::move(frame));
  ASSERT_EQ(client_.sent.size(), 1u);
  const auto& b = client_.sent[0].packet->buffer();
  const uint8_t* p = b.cdata();
  // The send time takes 6 bytes, the SVC entry 4 + 1 and the custom encryption mark 4 with no
  // value: 15 in all. They lie at bytes 31, 37 and 42 in that order.
  EXPECT_EQ(BE(p + 29, 2), 15u);
  EXPECT_EQ(BE(p + 37, 2), 10005u);
  EXPECT_EQ(BE(p + 39, 2), 1u);
  EXPECT_EQ(p[41], 0x5a);
  EXPECT_EQ(BE(p + 42, 2), 10002u);
  EXPECT_EQ(BE(p + 44, 2), 0u);
  // Reassembling still works only if the extension length in the header matches what was written,
  // since the region is located through it.
  EXPECT_EQ(Reassemble().size(), 50u);
}

TEST_F(VideoPacketizerTest, CryptoTagRoomIsReserved) {
  internal::SelfSettings self;
  internal::CryptoState crypto;
  crypto.enabled = true;
  crypto.tag_length = 8;
  packetizer_.SetInfo(&self, &crypto);
  packetizer_.PacketizeFrame(MakeFrame(500, 1, 1));
  ASSERT_EQ(client_.sent.size(), 1u);
  const auto& b = client_.sent[0].packet->buffer();
  // The spare capacity lets an 8-byte tag be added in place; the tag is not yet counted in the
  // packet's size.
  EXPECT_GE(b.capacity(), b.size() + 8);
}

// The XOR packet and the Reed-Solomon packets rebuild lost raw regions.
TEST_F(VideoPacketizerTest, ParityRebuildsLostPackets) {
  for (unsigned ratio : {50u, 30u}) {
    SCOPED_TRACE(ratio);
    client_.sent.clear();
    packetizer_.SetFecRatio(ratio, ratio);
    // 1000 bytes at 50 percent give two raw packets and a single parity packet, the XOR case.
    // 20000 bytes at 30 percent need several parity packets and so take the Reed-Solomon path.
    packetizer_.PacketizeFrame(MakeFrame(ratio == 50 ? 1000 : 20000, 0, 0));
    const Parsed r0 = Parse(client_.sent[0].packet->buffer());
    const unsigned n = r0.n, m = r0.m;
    ASSERT_EQ(client_.sent.size(), n + m);
    // One offset and one length serve for all packets, because the frame fits a single slice and
    // its packets share the same header layout. The end marker is left out.
    const size_t length =
        client_.sent[0].packet->buffer().size() - 1 - r0.region;
    std::vector<std::vector<uint8_t>> regions;
    for (const auto& s : client_.sent) {
      const uint8_t* p = s.packet->buffer().cdata();
      regions.emplace_back(p + r0.region, p + r0.region + length);
    }
    if (m == 1) {
      // XORing the parity with each raw region but the first leaves the first: for n = 2, parity ^
      // packet 1 = packet 0.
      std::vector<uint8_t> x(regions[n]);
      for (unsigned k = 1; k < n; ++k)
        for (size_t i = 0; i < length; ++i)
          x[i] ^= regions[k][i];
      EXPECT_EQ(x, regions[0]);  // packet 0 rebuilt
      continue;
    }
    RsFec fec(false);
    ASSERT_TRUE(fec.UpdateParams(static_cast<uint8_t>(n),
                                 static_cast<uint8_t>(m), true));
    std::vector<std::vector<uint8_t>> data(regions.begin(),
                                           regions.begin() + n);
    std::vector<uint32_t> data_idx, parity_idx;
    for (unsigned k = 0; k < n; ++k) {
      // The first m raw regions are blanked and left out of the index list, which is the most that
      // m parity packets can replace.
      if (k < m)
        data[k] = std::vector<uint8_t>(length);  // lost
      else
        data_idx.push_back(k);
    }
    std::vector<uint8_t*> dp;
    for (auto& d : data)
      dp.push_back(d.data());
    std::vector<const uint8_t*> pp;
    for (unsigned j = 0; j < m; ++j) {
      pp.push_back(regions[n + j].data());
      // Parity indices count from 0 within the parity packets, although on the wire they follow
      // the raw ones from n on.
      parity_idx.push_back(j);
    }
    // The lost regions are rebuilt in place through the pointers in dp, so the vectors in data
    // must not be resized or moved after the pointers are taken.
    ASSERT_TRUE(fec.Decode(dp, data_idx, pp, parity_idx,
                           static_cast<uint32_t>(length)));
    for (unsigned k = 0; k < m; ++k)
      EXPECT_EQ(data[k], regions[k]) << k;
  }
}

}  // namespace
}  // namespace video_packetizer_test
}  // namespace vexa

namespace vexa {
namespace video_packetizer_test {
namespace {

TEST_F(VideoPacketizerTest, ChorusShiftsTheSendTimeByTheFrameAge) {
  ChorusParam chorus;
  chorus.enabled = true;
  packetizer_.SetChorusParam(chorus);
  auto frame = MakeFrame(10, 1, 1);
  // The frame is dated 500 ms before the present, so the send time should lie near the fixed NTP
  // time minus 500 ms, whose low 16 bits are 26747 - 500 = 26247.
  frame->pts = static_cast<int64_t>(mavel::PTS::NowMs()) - 500;
  packetizer_.PacketizeFrame(std::move(frame));
  ASSERT_EQ(client_.sent.size(), 1u);
  const uint32_t sent = BE(client_.sent[0].packet->buffer().cdata() + 35, 2);
  const uint32_t expected = (1700000000123u - 500u) & 0xffff;
  EXPECT_LE((sent - expected) & 0xffff, 50u);
}

}  // namespace
}  // namespace video_packetizer_test
}  // namespace vexa
