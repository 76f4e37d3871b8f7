/*
 * Builds audio, video and FEC packets through the packetizer's chained setters and reads them back
 * with the packet reader, so writer and reader have to agree on every position checked. The
 * extension length is computed before construction and must match the TLVs written later, since
 * the payload's place depends on it. The remaining tests cover changes to finished packets: the
 * retransmission command, the inserted probe TLV and the total-length field, including that
 * buffers sharing the same bytes stay as they were.
 */
#include "vexa/udt/udt_packetizer.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "vexa/internal/ntp_reliability.h"
#include "vexa/udt/test/udt_test_util.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {
namespace udt_packetizer_test {
namespace {

using test::Buffer;
using test::Bytes;
using test::ToBytes;

bool Reliable() {
  return true;
}

// Restores the default answer of the time service after each test.
class UdtPacketizerTest : public testing::Test {
 protected:
  // Done in the destructor so that it also runs when an ASSERT leaves a test early.
  ~UdtPacketizerTest() override {
    internal::SetNtpReliabilityFunction(nullptr);
  }
};

// An audio packet as the audio channel writes it: TLVs after the payload.
UdtPacketizer WriteAudio(const Bytes& payload,
                         const Bytes& side1000,
                         const Bytes& extra10004,
                         const Bytes& side1008,
                         bool custom_encryption) {
  // Must count the same TLVs as the chain below writes. An empty side buffer adds nothing, neither
  // here nor in the packet.
  const uint32_t ext_length = UdtPacketizer::GetUdtV3ExtHeadLength(
      custom_encryption ? 1 : 0, false, side1000.size(), extra10004.size(),
      side1008.size());
  UdtPacketizer p(payload.size(), 16, ext_length, true);
  p.Start()
      .SetUdtHeader(0x0102030405060708, 1234, 5678, 1009, 77, 66)
      .SetUdtHeaderTlvNtpTimestamp(0x123456789)
      .SetUdtHeaderTlvCustomEncryption(custom_encryption)
      .SetControlHeader(0xCAFE, 1, 1)
      .SetPayload(payload.data(), payload.size())
      .SetUdtHeaderTlvAudioExtendData(Buffer(side1000), udt::kTlvAudioSideData)
      .SetUdtHeaderTlvAudioExtendData(Buffer(extra10004),
                                      udt::kTlvAudioExtraData)
      .SetUdtHeaderTlvAudioExtendData(Buffer(side1008),
                                      udt::kTlvAudioSideData2)
      .End();
  return p;
}

TEST_F(UdtPacketizerTest, AudioWithOneSideBufferHasPayloadAtFifty) {
  const Bytes payload = {10, 20, 30, 40};
  const UdtPacketizer p = WriteAudio(payload, {'a', 'b', 'c'}, {}, {}, false);
  // The send time takes 4 + 2 bytes and the side buffer 4 + 3. The payload then starts at 37 + 13
  // = 50.
  EXPECT_EQ(p.ext_length(), 13u);
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(p.buffer(), &info));
  EXPECT_EQ(info.payload_offset, 50u);
  EXPECT_EQ(info.payload_length, payload.size());
  // 55 bytes: the 16 given to the constructor does not show in the finished size.
  EXPECT_EQ(p.buffer().size(), 50u + payload.size() + 1);
  EXPECT_EQ(0, memcmp(p.buffer().cdata() + 50, payload.data(), 4));
  EXPECT_EQ(info.tinyid, 0x0102030405060708u);
  EXPECT_EQ(info.room_id, 1234u);
  EXPECT_EQ(info.command, 1009u);
  EXPECT_EQ(info.mixed_seq, 77u);
  EXPECT_EQ(info.seq, 66u);
  EXPECT_EQ(info.timestamp, 0xCAFEu);
  EXPECT_EQ(info.frame_type, 1u);
  EXPECT_EQ(p.mixed_sequence(), 77u);
  EXPECT_EQ(p.sequence(), 66u);
  // Location id, bytes 21-24.
  EXPECT_EQ(p.buffer().cdata()[23], 5678 >> 8);
}

TEST_F(UdtPacketizerTest, SendTimeTlvFollowsTimeReliability) {
  for (bool reliable : {false, true}) {
    SCOPED_TRACE(reliable);
    // Null selects the default answer, which counts as not reliable: the send time then goes into
    // TLV 10001 instead of 10003.
    internal::SetNtpReliabilityFunction(reliable ? Reliable : nullptr);
    const UdtPacketizer p = WriteAudio({1}, {'s'}, {'e', 'x'}, {'t'}, true);
    PacketInfo info;
    ASSERT_TRUE(ParsePacket(p.buffer(), &info));
    PacketExtInfo ext;
    ParseExtraPacketInfo(p.buffer().cdata() + info.ext_offset,
                         info.ext_length, &ext);
    // Send time, custom-encryption marker, then the side buffers of 1, 2 and 1 bytes, each with 4
    // bytes of type and length: 26 in all. The choice of send-time type does not change the
    // length.
    EXPECT_EQ(info.ext_length, 6u + 4 + 5 + 6 + 5);
    // Only the low 16 bits of 0x123456789 are sent.
    const std::optional<uint16_t> low16 = 0x6789;
    EXPECT_EQ(ext.send_time_10003, reliable ? low16 : std::nullopt);
    EXPECT_EQ(ext.send_time_10001, reliable ? std::nullopt : low16);
    ASSERT_TRUE(ext.tlv1000 && ext.tlv10004 && ext.tlv1008);
    EXPECT_EQ(ToBytes(*ext.tlv10004), (Bytes{'e', 'x'}));
    // The custom-encryption marker is the second TLV.
    EXPECT_EQ(p.buffer().cdata()[37], 0x27);
    EXPECT_EQ(p.buffer().cdata()[38], 0x12);
  }
}

// The 6-byte send time is in every sum. The marker adds 4, the svc TLV 5, and each non-empty
// buffer 4 plus its size: 6 + 4 + 5 + 5 + 6 + 7 = 33 for the fullest case.
TEST_F(UdtPacketizerTest, ExtHeadLengthCountsPresentTlvs) {
  struct Case {
    uint32_t custom;
    bool svc;
    size_t s1000, s10004, s1008;
    uint32_t length;
  } const kCases[] = {
      {0, false, 0, 0, 0, 6},   {0, false, 3, 0, 0, 13},
      {1, false, 0, 0, 0, 10},  {0, true, 0, 0, 0, 11},
      {1, true, 1, 2, 3, 33},   {0, false, 0, 100, 0, 110},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UdtPacketizer::GetUdtV3ExtHeadLength(c.custom, c.svc, c.s1000,
                                                   c.s10004, c.s1008),
              c.length);
  }
}

// Payload offsets past L add up from 43, the end of the control and RTP headers: 8 bytes of items
// with several slices or 4 with one, then 16 for the frame header on index 0. That gives 43 + 8 +
// 16 = 67 for the first of two slices and 43 + 4 = 47 for a later packet of a single slice.
TEST_F(UdtPacketizerTest, VideoPayloadPositions) {
  struct Case {
    uint8_t slices;
    uint8_t index;
    bool svc;
    size_t offset_past_l;
  } const kCases[] = {
      {2, 0, false, 67}, {2, 1, false, 51}, {1, 0, false, 63},
      {1, 1, true, 47},  {3, 0, true, 67},
  };
  const Bytes payload = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << int{c.slices} << "/" << int{c.index});
    const uint32_t ext_length = 6 + (c.svc ? 5 : 0);
    const bool several = c.slices > 1;
    UdtPacketizer p(payload.size(), 0, ext_length, false);
    p.Start()
        .SetUdtHeader(42, 7, 8, 1009, 100, 200)
        .SetUdtHeaderTlvNtpTimestamp(5)
        .SetUdtHeaderTlvSvcInfo(c.svc, 3)
        .SetControlHeader(90000, 2, 0)
        .SetRtpHeader(c.index, 2, 1, several ? 12 : 11, 9, 4)
        .SetRtpExtHeader(1, c.slices);
    // Only the packet with index 0 carries the frame header, so later packets have their payload
    // 16 bytes earlier.
    if (c.index == 0)
      p.SetFrameHeader(5, 1, 14, 100, 33);
    p.SetPayload(payload.data(), payload.size()).End();
    EXPECT_FALSE(p.is_fec());

    PacketInfo info;
    ASSERT_TRUE(ParsePacket(p.buffer(), &info));
    const size_t offset = ext_length + c.offset_past_l;
    const Bytes& bytes = ToBytes(p.buffer());
    ASSERT_EQ(bytes.size(), offset + payload.size() + 1);
    EXPECT_EQ(Bytes(bytes.begin() + offset, bytes.end() - 1), payload);
    // The reader's payload is everything after the control header.
    EXPECT_EQ(info.payload_offset, ext_length + 37u);
    // The size helper undoes the layout: in the first case 79 bytes in total, less the 73 in front
    // and the end byte, give back 5.
    EXPECT_EQ(static_cast<size_t>(UdtPacketizer::GetVideoPacketPayloadSize(
                  several, c.index == 0, static_cast<int>(bytes.size()),
                  ext_length)),
              payload.size());
    const size_t items = ext_length + 43;
    if (several) {
      EXPECT_EQ(Bytes(bytes.begin() + items, bytes.begin() + items + 8),
                (Bytes{4, 1, c.slices, 1, 4, 4, 1, 0}));
    } else {
      EXPECT_EQ(Bytes(bytes.begin() + items, bytes.begin() + items + 4),
                (Bytes{4, 4, 1, 0}));
    }
    if (c.index == 0) {
      const size_t head = items + (several ? 8 : 4);
      // The last two arguments appear in reverse order, 33 before 100, each as four big-endian
      // bytes.
      EXPECT_EQ(Bytes(bytes.begin() + head, bytes.begin() + head + 16),
                (Bytes{5, 1, 14, 12, 3, 4, 0, 0, 0, 33, 16, 4, 0, 0, 0, 100}));
    }
  }
}

TEST_F(UdtPacketizerTest, FecPacketEndsAfterItsPayloadRegion) {
  const uint32_t ext_length = 6;
  // SetPayload is not called below, yet the 10 bytes reserved here still count: End puts the
  // closing byte behind them, at 63.
  UdtPacketizer p(10, 0, ext_length, false);
  p.Start()
      .SetUdtHeader(1, 2, 3, 1011, 5, 1)
      .SetUdtHeaderTlvNtpTimestamp(0)
      .SetControlHeader(0, 2, 1)
      .SetRtpHeader(2, 2, 1, 11, 0, 0)
      .SetRtpExtHeader(0, 1)
      .End();
  EXPECT_TRUE(p.is_fec());
  // The same positions as for video without a frame header: 6 + 47 with one slice, 6 + 51 with
  // several.
  EXPECT_EQ(UdtPacketizer::GetVideoFecPayloadOffset(false, ext_length), 53);
  EXPECT_EQ(UdtPacketizer::GetVideoFecPayloadOffset(true, ext_length), 57);
  EXPECT_EQ(p.buffer().size(), 53u + 10 + 1);
  PacketInfo info;
  EXPECT_TRUE(ParsePacket(p.buffer(), &info));
}

TEST_F(UdtPacketizerTest, MarkArqFlagRewritesTheCommandOnly) {
  UdtPacketizer p = WriteAudio({1, 2}, {}, {}, {}, false);
  const Bytes before = ToBytes(p.buffer());
  // Taken before the change, so both objects share one buffer at the moment it is rewritten.
  UdtPacketizer copy = p;
  UdtPacketizer::MarkArqFlag(&p);
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(p.buffer(), &info));
  EXPECT_EQ(info.command, 1013u);
  Bytes after = ToBytes(p.buffer());
  // Bytes 7 and 8 hold the command, which went from 1009 to 1013. With them put back, any other
  // difference would be an unwanted write.
  after[7] = before[7];
  after[8] = before[8];
  EXPECT_EQ(after, before);
  // The copy shared the bytes and keeps its own.
  EXPECT_EQ(ToBytes(copy.buffer()), before);
}

TEST_F(UdtPacketizerTest, BandwidthProbeFlagGoesInFrontOfTheTlvs) {
  const Bytes payload = {7, 7, 7};
  UdtPacketizer p = WriteAudio(payload, {'q'}, {}, {}, false);
  PacketInfo before;
  ASSERT_TRUE(ParsePacket(p.buffer(), &before));
  mavel::CopyOnWriteBuffer packet = p.buffer();
  // Inserts a 4-byte TLV with no value at 31, so the extension grows by 4 and everything behind it
  // moves by 4. The extension length and total length have to follow, or the parse below fails.
  ASSERT_TRUE(UdtPacketizer::MarkBandwidthProbeFlag(&packet));
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(packet, &info));
  EXPECT_EQ(info.ext_length, before.ext_length + 4);
  EXPECT_EQ(info.payload_offset, before.payload_offset + 4);
  EXPECT_EQ(info.payload_length, before.payload_length);
  EXPECT_EQ(info.timestamp, before.timestamp);
  EXPECT_EQ(packet.cdata()[31], 0x27);
  // 0x2716 is type 10006.
  EXPECT_EQ(packet.cdata()[32], 0x16);
  PacketExtInfo ext;
  ParseExtraPacketInfo(packet.cdata() + 31, info.ext_length, &ext);
  // The older TLVs must still be found behind the new one.
  EXPECT_TRUE(ext.send_time_10001);
  ASSERT_TRUE(ext.tlv1000);
  EXPECT_EQ(ToBytes(*ext.tlv1000), Bytes{'q'});
  // The packetizer's own buffer, shared before, is untouched.
  EXPECT_EQ(p.buffer().size(), packet.size() - 4);
}

TEST_F(UdtPacketizerTest, BandwidthProbeFlagRefusesWhatDoesNotFit) {
  const Bytes signal = test::MakeSignal({1}, {2});
  // The 4 added bytes must leave a total that fits the 16-bit length field: 65,532 + 4 is 65,536,
  // one too many, while 65,531 + 4 is exactly 65,535.
  const Bytes big = test::MakeUdtV3({}, Bytes(65535 - 38 - 3, 0));
  const Bytes biggest_ok = test::MakeUdtV3({}, Bytes(65535 - 38 - 4, 0));
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  } const kCases[] = {
      {"signal", signal, false},
      {"bad length", Bytes{0x07, 0, 0, 0x08}, false},
      {"65,532 bytes", big, false},
      {"65,531 bytes", biggest_ok, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mavel::CopyOnWriteBuffer packet = Buffer(c.bytes);
    EXPECT_EQ(UdtPacketizer::MarkBandwidthProbeFlag(&packet), c.ok);
    if (!c.ok) {
      // A refused packet keeps its bytes and can still be sent as it was.
      EXPECT_EQ(ToBytes(packet), c.bytes);
    } else {
      PacketInfo info;
      EXPECT_TRUE(ParsePacket(packet, &info));
    }
  }
}

TEST_F(UdtPacketizerTest, UpdateLengthWrapsAtSixteenBits) {
  struct Case {
    size_t size;
    uint16_t field;
    bool parses;
  } const kCases[] = {
      {100, 100, true},
      {65535, 65535, true},
      {65536, 0, false},
      {70000, 70000 % 65536, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    // 38 bytes are the v3 packet without payload, so the result has exactly the size of the case;
    // a size below 38 would wrap around.
    Bytes bytes = test::MakeUdtV3({}, Bytes(c.size - 38, 0));
    mavel::CopyOnWriteBuffer packet = Buffer(bytes);
    UdtPacketizer::UpdateLength(&packet);
    // The field keeps the size modulo 65,536: 70,000 becomes 4,464. UpdateLength does not report
    // this; it shows up only when the reader compares the field with the real size and refuses the
    // packet.
    EXPECT_EQ((packet.cdata()[1] << 8) | packet.cdata()[2], c.field);
    PacketInfo info;
    EXPECT_EQ(ParsePacket(packet, &info), c.parses);
  }
}

}  // namespace
}  // namespace udt_packetizer_test
}  // namespace vexa
