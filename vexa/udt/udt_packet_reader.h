// The reader of received room datagrams: which of the three framings a
// datagram has (signal 0x7B...0x7D, UDT v3 media 0x07...0x08, older media
// 0x02...0x03), the fields of its header, and the extension TLVs of a UDT v3
// packet. Free functions on caller-owned bytes; they keep no state and may
// run on any thread. Every length comes from the datagram, so each one is
// checked against its size before it is used: nothing is read outside it.
#ifndef VEXA_UDT_UDT_PACKET_READER_H_
#define VEXA_UDT_UDT_PACKET_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace vexa {

enum PacketType : int {
  kPacketTypeUnknown = 0,
  kPacketTypeSignal = 1,
  kPacketTypeOldMedia = 2,
  kPacketTypeUdtV3 = 3,
};

namespace udt {

// Types of the UDT v3 extension TLVs (u16 type, u16 value length, value).
enum Udtv3ExtHeadTlvType : uint16_t {
  kTlvAudioSideData = 1000,        // first side buffer of the audio packet
  kTlvAudioSideData2 = 1008,       // second side buffer of the audio packet
  kTlvSendTime = 10001,            // u16 ms, network time not reliable
  kTlvCustomEncryption = 10002,    // marker
  kTlvReliableSendTime = 10003,    // u16 ms, network time reliable
  kTlvAudioExtraData = 10004,      // the app's extra data of a raw packet
  kTlvSvcInfo = 10005,             // u8
  kTlvBandwidthProbe = 10006,      // marker
  kTlvServerVolumeData = 10020,    // from servers only
  kTlvServerMixed = 10021,         // u8, from servers only
};

// Sizes of the fixed parts of a UDT v3 packet.
inline constexpr size_t kUdtV3ExtOffset = 31;
// Start byte, header, control header and end byte around the TLVs.
inline constexpr size_t kUdtV3MinSize = 38;
inline constexpr size_t kSignalMinSize = 11;
inline constexpr size_t kOldMediaMinSize = 50;

}  // namespace udt

// What ParsePacket read. All zero after construction; a failed parse leaves
// every field but the kind as it was.
struct PacketInfo {
  PacketType kind = kPacketTypeUnknown;
  // Media: the payload without the end byte. Signal: the body.
  uint64_t payload_offset = 0;
  uint64_t payload_length = 0;
  // The TLV block of a UDT v3 packet; 0 for the other kinds.
  uint64_t ext_offset = 0;
  uint64_t ext_length = 0;
  // Signal only.
  uint32_t head_offset = 0;
  uint32_t head_length = 0;
  // Media header.
  uint64_t tinyid = 0;
  uint32_t stream_type = 0;
  uint32_t mixed_seq = 0;
  uint32_t room_id = 0;
  uint32_t seq = 0;
  uint16_t command = 0;
  uint32_t timestamp = 0;
  uint8_t frame_type = 0;
};

// The TLVs ParseExtraPacketInfo kept; absent when the block has none of the
// type. Buffers own a copy of the value.
struct PacketExtInfo {
  PacketExtInfo();
  PacketExtInfo(const PacketExtInfo& other);
  PacketExtInfo& operator=(const PacketExtInfo& other);
  ~PacketExtInfo();

  std::optional<uint16_t> send_time_10003;
  std::optional<uint8_t> svc;
  std::optional<mavel::CopyOnWriteBuffer> tlv1000;
  std::optional<mavel::CopyOnWriteBuffer> tlv10004;
  std::optional<mavel::CopyOnWriteBuffer> tlv1008;
  std::optional<mavel::CopyOnWriteBuffer> tlv10020;
  std::optional<uint8_t> server_mix;
  std::optional<uint16_t> send_time_10001;
};

// The kind from the first and the last byte; unknown for an empty datagram
// or framing bytes of no kind.
PacketType PeekPacketType(const uint8_t* data, size_t size);
PacketType PeekPacketType(const mavel::CopyOnWriteBuffer& packet);

// Stores the kind in `info`, then checks and reads the header of that kind.
// False for an unknown kind, a size below the kind's minimum, a total-length
// field that differs from the size, an extension running past the end, or
// (signal) head and body lengths that do not add up to the size.
bool ParsePacket(const uint8_t* data, size_t size, PacketInfo* info);
bool ParsePacket(const mavel::CopyOnWriteBuffer& packet, PacketInfo* info);

// Walks the TLV block of a UDT v3 packet (the `ext_length` bytes at
// `ext_offset`) and keeps the known values; a later TLV of a type replaces
// an earlier one. Stops at a TLV that runs past the block and keeps what it
// read before. A u16 or u8 TLV whose value is too short for it is skipped.
void ParseExtraPacketInfo(const uint8_t* data,
                          size_t size,
                          PacketExtInfo* ext_info);

}  // namespace vexa

#endif  // VEXA_UDT_UDT_PACKET_READER_H_
