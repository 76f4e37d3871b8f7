/*
 * Pins down a packet's defaults, what its constructor, copy and CopyDescription carry over, and
 * how its payload is narrowed and cleared. Copies share storage, which the tests prove by
 * comparing pointers, while a copied description leaves the target's own buffers alone. Narrowing
 * keeps the payload in the same storage and clamps the requested range to the bytes already there.
 */
#include "mavel_base/core/audio_packet.h"

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace audio {
namespace audio_packet_test {
namespace {

// Uses the buffer's size, so the bytes need no terminating zero.
std::string Text(const CopyOnWriteBuffer& buffer) {
  return std::string(buffer.cdata<char>(), buffer.size());
}

TEST(AudioPacketTest, Defaults) {
  AudioPacket packet;
  EXPECT_EQ(packet.type, kAudioPacketTypeNormal);
  EXPECT_EQ(packet.metadata.codec_format, kAudioCodecFormatOpus);
  EXPECT_EQ(packet.metadata.frame_length_ms, 20);
  EXPECT_EQ(packet.metadata.sample_rate, 48000);
  EXPECT_EQ(packet.metadata.channels, 1);
  EXPECT_EQ(packet.metadata.profile, 1);
  EXPECT_EQ(packet.mode, 2);
  EXPECT_EQ(packet.position, -1);
  EXPECT_TRUE(packet.receive_time.is_null());
  EXPECT_FALSE(packet.payload_is_slice);
}

TEST(AudioPacketTest, ReceivedPacketConstructor) {
  // The explicit length leaves out the literal's terminating zero.
  CopyOnWriteBuffer payload("opus", 4);
  // Taken before the move, to show below that the packet holds the same storage and not a copy.
  const uint8_t* bytes = payload.cdata();
  AudioPacket packet(513, kAudioPacketTypeFec, std::move(payload), 777);
  EXPECT_EQ(packet.metadata.sequence_number, 513);
  EXPECT_EQ(packet.type, kAudioPacketTypeFec);
  EXPECT_EQ(packet.timestamp, 777u);
  EXPECT_EQ(packet.payload.cdata(), bytes);
  EXPECT_EQ(payload.size(), 0u);
  // Metadata that the constructor is not given keeps its default.
  EXPECT_EQ(packet.metadata.sample_rate, 48000);
}

TEST(AudioPacketTest, CopySharesBuffersAndCopyDescriptionKeepsThem) {
  AudioPacket packet(1, kAudioPacketTypeRetransmit, CopyOnWriteBuffer("abc"),
                     5);
  packet.extra_data = CopyOnWriteBuffer("x", 1);
  packet.energy = 12;
  packet.flag = true;
  packet.mode = 7;
  packet.position = 99;
  packet.receive_time = mav_base::TimeTicks::FromInternalValue(4242);
  packet.metadata.profile = 3;

  AudioPacket copy(packet);
  EXPECT_EQ(copy.payload.cdata(), packet.payload.cdata());
  EXPECT_EQ(copy.extra_data.cdata(), packet.extra_data.cdata());
  EXPECT_EQ(copy.position, 99);

  AudioPacket described;
  // A payload of its own shows whether CopyDescription touches buffers.
  described.payload = CopyOnWriteBuffer("own", 3);
  described.CopyDescription(packet);
  EXPECT_EQ(Text(described.payload), "own");
  EXPECT_EQ(described.extra_data.size(), 0u);
  EXPECT_EQ(described.type, kAudioPacketTypeRetransmit);
  EXPECT_EQ(described.timestamp, 5u);
  EXPECT_EQ(described.energy, 12);
  EXPECT_TRUE(described.flag);
  EXPECT_EQ(described.mode, 7);
  EXPECT_EQ(described.position, 99);
  EXPECT_EQ(described.receive_time.ToInternalValue(), 4242);
  EXPECT_EQ(described.metadata.profile, 3);
  // The sequence number came in through the constructor and travels with the rest of the metadata.
  EXPECT_EQ(described.metadata.sequence_number, 1);
}

TEST(AudioPacketTest, SetPayloadNarrowsWithoutCopying) {
  AudioPacket packet(0, kAudioPacketTypeNormal,
                     CopyOnWriteBuffer("0123456789", 10), 0);
  const uint8_t* start = packet.payload.cdata();
  // Skips two of ten bytes, leaving "23456789". The pointer check below proves it is a view into
  // the old storage.
  packet.SetPayload(start + 2, packet.payload.size() - 2);
  EXPECT_TRUE(packet.payload_is_slice);
  EXPECT_EQ(packet.payload.cdata(), start + 2);
  EXPECT_EQ(Text(packet.payload), "23456789");
}

// Parsers take both from a received header; nothing outside the payload is
// ever shown.
TEST(AudioPacketTest, SetPayloadOutsideThePayloadIsCut) {
  struct Case {
    const char* name;
    // Signed, so that a case can start before the payload.
    ptrdiff_t offset;
    // The length is cut to what follows the offset: 100 bytes from offset 6 of 10 leave 4, "6789".
    // A start outside the payload leaves nothing.
    size_t length;
    std::string want;
  } const kCases[] = {
      {"inside", 3, 4, "3456"},        {"length past the end", 6, 100, "6789"},
      {"at the end", 10, 5, ""},       {"after the end", 11, 1, ""},
      {"before the start", -1, 4, ""}, {"far away", 1 << 20, 4, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AudioPacket packet(0, kAudioPacketTypeNormal,
                       CopyOnWriteBuffer("0123456789", 10), 0);
    // Adds the offset as an integer, because forming a pointer outside the array is undefined in
    // C++.
    const uintptr_t at =
        reinterpret_cast<uintptr_t>(packet.payload.cdata()) + c.offset;
    packet.SetPayload(reinterpret_cast<const uint8_t*>(at), c.length);
    EXPECT_EQ(Text(packet.payload), c.want);
    // The packet is marked as a slice even when the cut leaves it empty.
    EXPECT_TRUE(packet.payload_is_slice);
  }
  // With no payload to narrow, both a foreign pointer and null leave the packet empty.
  AudioPacket empty;
  const uint8_t kByte = 0;
  empty.SetPayload(&kByte, 1);
  EXPECT_EQ(empty.payload.size(), 0u);
  empty.SetPayload(nullptr, 0);
  EXPECT_EQ(empty.payload.size(), 0u);
}

TEST(AudioPacketTest, ClearDropsPayloadAndExtraData) {
  AudioPacket packet(0, kAudioPacketTypeNormal, CopyOnWriteBuffer("abc"), 9);
  packet.extra_data = CopyOnWriteBuffer("x", 1);
  packet.spatial_position = CopyOnWriteBuffer("p", 1);
  // Drops the payload and extra data only; the position and the timestamp survive.
  packet.Clear();
  EXPECT_EQ(packet.payload.size(), 0u);
  EXPECT_EQ(packet.extra_data.size(), 0u);
  EXPECT_EQ(packet.spatial_position.size(), 1u);
  EXPECT_EQ(packet.timestamp, 9u);
}

}  // namespace
}  // namespace audio_packet_test
}  // namespace audio
}  // namespace mavel
