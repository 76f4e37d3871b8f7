/*
 * Seals and opens whole packets in place with PacketCrypto and compares them byte by byte with the
 * plain ones. Packets come from the UDT test helpers, in a media and a signal form, and
 * ParsePacket tells where the payload lies before and after sealing. SetKey has to come before
 * Encrypt or Decrypt. Sealing lengthens the payload by the tag and corrects a length field;
 * opening undoes both, and a failed call must leave the packet as it was.
 */
#include "vexa/crypto/packet_crypto.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/udt/test/udt_test_util.h"
#include "vexa/udt/udt_packetizer.h"

namespace vexa {
namespace packet_crypto_test {
namespace {

using test::Buffer;
using test::Bytes;
using test::ToBytes;

const std::string kKey = "0123456789abcdef";

// Values step by 7 modulo 256, so neighbours differ and no value returns within 256 bytes. A
// payload shifted by a few bytes therefore cannot compare equal.
Bytes Payload(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(i * 7 + 1);
  return out;
}

Bytes AudioPacket(size_t payload_size) {
  return test::MakeUdtV3(test::Tlv(10003, {0x12, 0x34}), Payload(payload_size));
}

struct Sample {
  const char* name;
  Bytes packet;
};

// Both packet kinds, each with an edge: with an empty media payload the sealed payload is the tag
// alone, and a signal without a head gives the nonce no head bytes.
std::vector<Sample> Samples() {
  return {
      {"audio", AudioPacket(160)},
      {"empty media payload", AudioPacket(0)},
      {"signal", test::MakeSignal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Payload(40))},
      {"signal without head", test::MakeSignal({}, Payload(3))},
  };
}

// Where the payload and its length field lie, from the reader.
PacketInfo Parse(const mavel::CopyOnWriteBuffer& packet) {
  PacketInfo info;
  EXPECT_TRUE(ParsePacket(packet, &info));
  return info;
}

TEST(PacketCryptoTest, RoundTripGrowsPayloadByTheTag) {
  for (int tag_length : {4, 8, 16}) {
    for (const Sample& s : Samples()) {
      SCOPED_TRACE(testing::Message() << s.name << " tag " << tag_length);
      PacketCrypto crypto;
      crypto.SetKey(kKey, tag_length);
      mavel::CopyOnWriteBuffer packet = Buffer(s.packet);
      const PacketInfo plain = Parse(packet);
      ASSERT_TRUE(crypto.Encrypt(&packet));
      EXPECT_EQ(packet.size(), s.packet.size() + tag_length);
      const PacketInfo sealed = Parse(packet);
      EXPECT_EQ(sealed.payload_length, plain.payload_length + tag_length);
      EXPECT_EQ(sealed.payload_offset, plain.payload_offset);
      // The header up to the payload is untouched but for a length field.
      Bytes head = ToBytes(packet);
      head.resize(plain.payload_offset);
      Bytes want(s.packet.begin(), s.packet.begin() + plain.payload_offset);
      if (plain.kind == kPacketTypeSignal) {
        // In a signal packet, byte 8 is the low byte of the length field that grows with the
        // payload.
        want[8] += static_cast<uint8_t>(tag_length);
      } else {
        // Byte 2 is the low byte of the total length. The addition ignores a carry into byte 1,
        // which holds for these samples: 160 bytes of audio make a packet of 204, and 204 + 16 =
        // 220 still fits one byte. A larger sample would need the carry.
        want[2] += static_cast<uint8_t>(tag_length);
      }
      EXPECT_EQ(head, want);
      // Opening has to restore the length field too, or the comparison with the plain packet
      // fails.
      ASSERT_TRUE(crypto.Decrypt(&packet));
      EXPECT_EQ(ToBytes(packet), s.packet);
    }
  }
}

TEST(PacketCryptoTest, NonceBytesAreAuthenticatedTheRestOfTheHeaderIsNot) {
  PacketCrypto crypto;
  crypto.SetKey(kKey, 16);
  mavel::CopyOnWriteBuffer packet = Buffer(AudioPacket(100));
  ASSERT_TRUE(crypto.Encrypt(&packet));
  const Bytes sealed = ToBytes(packet);
  // Bytes 3-14 form the nonce; 15-28 (tinyid tail, room, location,
  // sequence), the TLV (33-36) and the control header (37-42) do not.
  std::vector<size_t> positions;
  for (size_t i = 3; i <= 28; ++i)
    positions.push_back(i);
  for (size_t i : {33, 35, 36, 37, 40, 41, 42})
    positions.push_back(i);
  for (size_t i : positions) {
    SCOPED_TRACE(i);
    Bytes tampered = sealed;
    // One bit is flipped in a fresh copy each time, so each result belongs to a single position.
    tampered[i] ^= 0x40;
    mavel::CopyOnWriteBuffer p = Buffer(tampered);
    const bool in_nonce = i >= 3 && i <= 14;
    EXPECT_EQ(crypto.Decrypt(&p), !in_nonce);
    if (in_nonce) {
      EXPECT_EQ(ToBytes(p), tampered);
    } else {
      // Outside the nonce the change goes unnoticed: the packet opens and is just the 16-byte tag
      // shorter.
      EXPECT_EQ(p.size(), sealed.size() - 16);
    }
  }
}

TEST(PacketCryptoTest, FailuresLeaveThePacketUnchanged) {
  PacketCrypto good;
  good.SetKey(kKey, 8);
  mavel::CopyOnWriteBuffer sealed = Buffer(AudioPacket(20));
  ASSERT_TRUE(good.Encrypt(&sealed));
  Bytes flipped_tag = ToBytes(sealed);
  ASSERT_GT(flipped_tag.size(), 45u);
  // The sealed packet has 72 bytes: 44 around the payload, 20 of payload and 8 of tag. Index 70 is
  // in the tag, and index 45 below is in the encrypted payload.
  flipped_tag[flipped_tag.size() - 2] ^= 1;
  Bytes flipped_text = ToBytes(sealed);
  flipped_text[45] ^= 1;
  // Total length one off: does not parse.
  Bytes bad_length = ToBytes(sealed);
  // The low byte of the length goes from 72 to 73, one more than the packet has.
  bad_length[2] ^= 1;
  // A sealed media packet past 65,535 bytes would carry a wrong total
  // length.
  const Bytes too_big = AudioPacket(65535 - 38 - 6 - 7);

  // The flag `encrypt` picks the call under test. The tag length passed to SetKey must match the
  // one used for sealing, since the packet is cut by it when opened.
  struct Case {
    const char* name;
    std::string key;
    int tag_length;
    bool encrypt;
    Bytes packet;
  } const kCases[] = {
      {"payload shorter than the tag", kKey, 8, false, AudioPacket(7)},
      {"flipped tag", kKey, 8, false, flipped_tag},
      {"flipped text", kKey, 8, false, flipped_text},
      {"wrong key", "fedcba9876543210", 8, false, ToBytes(sealed)},
      {"longer tag than sealed with", kKey, 16, false, ToBytes(sealed)},
      {"does not parse", kKey, 8, true, bad_length},
      {"unknown kind", kKey, 8, true, Bytes{1, 2, 3}},
      {"empty packet", kKey, 8, true, Bytes{}},
      {"15-byte key", kKey.substr(1), 8, true, AudioPacket(5)},
      {"17-byte key", kKey + "x", 8, true, AudioPacket(5)},
      {"3-byte tag", kKey, 3, true, AudioPacket(5)},
      {"17-byte tag", kKey, 17, true, AudioPacket(5)},
      {"negative tag", kKey, -8, true, AudioPacket(5)},
      {"sealed past 65,535 bytes", kKey, 8, true, too_big},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PacketCrypto crypto;
    crypto.SetKey(c.key, c.tag_length);
    mavel::CopyOnWriteBuffer packet = Buffer(c.packet);
    // Bad key sizes and tag lengths are expected to surface here, as a false from Encrypt. The
    // comparison after it also rules out a packet left half processed or with a changed length.
    EXPECT_FALSE(c.encrypt ? crypto.Encrypt(&packet) : crypto.Decrypt(&packet));
    EXPECT_EQ(ToBytes(packet), c.packet);
  }
  // One byte less fits.
  PacketCrypto crypto;
  crypto.SetKey(kKey, 8);
  // AudioPacket adds 44 bytes to its payload. Here 65,483 + 44 + 8 = 65,535, the most a 16-bit
  // length can hold; `too_big` has one payload byte more and would reach 65,536.
  mavel::CopyOnWriteBuffer fits = Buffer(AudioPacket(65535 - 38 - 6 - 8));
  ASSERT_TRUE(crypto.Encrypt(&fits));
  EXPECT_EQ(fits.size(), 65535u);
  EXPECT_TRUE(Parse(fits).kind == kPacketTypeUdtV3);
}

TEST(PacketCryptoTest, NoKeyNoCrypto) {
  PacketCrypto crypto;
  mavel::CopyOnWriteBuffer packet = Buffer(AudioPacket(5));
  EXPECT_FALSE(crypto.Encrypt(&packet));
  EXPECT_EQ(crypto.tag_length(), 0);
  EXPECT_TRUE(crypto.key().empty());
}

// The nonce is 12 bytes for both kinds. Media packets give bytes 3 to 14 as they are. Signal
// packets give the head length as four big-endian bytes, then the first eight head bytes, padded
// with zeros: a 5-byte head leaves three zeros, and of a 9-byte head the last byte drops out.
TEST(PacketCryptoTest, IvOfEachKind) {
  const Bytes media = AudioPacket(4);
  const Bytes head5 = test::MakeSignal({0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {9});
  const Bytes head9 = test::MakeSignal({1, 2, 3, 4, 5, 6, 7, 8, 9}, {9});
  const Bytes head0 = test::MakeSignal({}, {9});
  struct Case {
    const char* name;
    Bytes packet;
    std::optional<Bytes> iv;
  } const kCases[] = {
      {"media", media, Bytes(media.begin() + 3, media.begin() + 15)},
      {"5-byte head", head5,
       Bytes{0, 0, 0, 5, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0, 0, 0}},
      {"9-byte head", head9, Bytes{0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"no head", head0, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PacketInfo info;
    ASSERT_TRUE(ParsePacket(c.packet.data(), c.packet.size(), &info));
    const auto iv = PacketCrypto::GetIV(c.packet.data(), c.packet.size(), info);
    ASSERT_TRUE(iv);
    EXPECT_EQ(Bytes(iv->begin(), iv->end()), *c.iv);
  }

  // A parse result that does not belong to the bytes gives none.
  PacketInfo unknown;
  // A default PacketInfo names neither packet kind, so there is no rule for picking nonce bytes.
  EXPECT_FALSE(PacketCrypto::GetIV(media.data(), media.size(), unknown));
  PacketInfo media_info;
  media_info.kind = kPacketTypeUdtV3;
  // The media nonce ends at byte 14, so 15 bytes are needed and 14 are one too few.
  EXPECT_FALSE(PacketCrypto::GetIV(media.data(), 14, media_info));
  PacketInfo signal_info;
  signal_info.kind = kPacketTypeSignal;
  signal_info.head_length = 8;
  // The head starts after the length field that ends at byte 8, so eight head bytes need at least
  // 17 bytes of packet; 16 are given.
  EXPECT_FALSE(PacketCrypto::GetIV(head5.data(), 16, signal_info));
}

TEST(PacketCryptoTest, ProbeFlagBeforeOrAfterSealing) {
  PacketCrypto crypto;
  crypto.SetKey(kKey, 16);
  const Bytes plain = AudioPacket(50);
  for (bool mark_first : {false, true}) {
    SCOPED_TRACE(mark_first);
    mavel::CopyOnWriteBuffer packet = Buffer(plain);
    if (mark_first) {
      ASSERT_TRUE(UdtPacketizer::MarkBandwidthProbeFlag(&packet));
    }
    ASSERT_TRUE(crypto.Encrypt(&packet));
    if (!mark_first) {
      // Marking a sealed packet works only while the flag lies outside the nonce and the payload.
      // Moving it into either would make the Decrypt below fail.
      ASSERT_TRUE(UdtPacketizer::MarkBandwidthProbeFlag(&packet));
    }
    ASSERT_TRUE(crypto.Decrypt(&packet));
    mavel::CopyOnWriteBuffer expected = Buffer(plain);
    ASSERT_TRUE(UdtPacketizer::MarkBandwidthProbeFlag(&expected));
    EXPECT_EQ(ToBytes(packet), ToBytes(expected));
  }
}

TEST(PacketCryptoTest, WritesThroughASharedBufferLeaveTheOtherCopy) {
  PacketCrypto crypto;
  crypto.SetKey(kKey, 8);
  const mavel::CopyOnWriteBuffer original = Buffer(AudioPacket(30));
  // Copying shares the storage, so Encrypt has to take its own copy before it writes or resizes;
  // otherwise `original` would change with it.
  mavel::CopyOnWriteBuffer packet = original;
  ASSERT_TRUE(crypto.Encrypt(&packet));
  EXPECT_EQ(ToBytes(original), AudioPacket(30));
}

}  // namespace
}  // namespace packet_crypto_test
}  // namespace vexa
