/*
 * Turns a received datagram into header values and offsets without copying the payload.
 * ParsePacket picks the framing from the first and last byte and hands the bytes to the parser of
 * that kind, which finishes its length checks before it writes to the result. For UDT v3 media the
 * result also locates the extension block, which a caller can then pass to ParseExtraPacketInfo
 * for the TLV values.
 */
#include "vexa/udt/udt_packet_reader.h"

#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

constexpr uint8_t kSignalStart = 0x7B;
constexpr uint8_t kSignalEnd = 0x7D;
constexpr uint8_t kOldMediaStart = 0x02;
constexpr uint8_t kOldMediaEnd = 0x03;
constexpr uint8_t kUdtV3Start = 0x07;
constexpr uint8_t kUdtV3End = 0x08;

// Signal frame: start byte, head length H (u32), body length B (u32), head,
// body, end byte.
bool ParseSignal(const uint8_t* data, size_t size, PacketInfo* info) {
  // The two lengths and the framing bytes take 10 bytes and the minimum is 11, so a frame whose
  // head and body are both empty is refused.
  if (size < udt::kSignalMinSize)
    return false;
  const uint32_t head_length = udt::LoadBE32(data + 1);
  const uint32_t body_length = udt::LoadBE32(data + 5);
  // In 64 bits the sum cannot wrap, so lengths that only match the size
  // modulo 2^32 are refused.
  if (uint64_t{head_length} + body_length + 10 != size)
    return false;
  info->head_offset = 9;
  info->head_length = head_length;
  info->payload_offset = uint64_t{head_length} + 9;
  info->payload_length = body_length;
  return true;
}

// Bytes 3 to 20, where both media forms agree.
void ReadMediaHeader(const uint8_t* data, PacketInfo* info) {
  info->mixed_seq = udt::LoadBE32(data + 3);
  info->command = udt::LoadBE16(data + 7);
  info->tinyid = udt::LoadBE64(data + 9);
  info->room_id = udt::LoadBE32(data + 17);
}

bool ParseUdtV3(const uint8_t* data, size_t size, PacketInfo* info) {
  // The field has 16 bits but is compared with the full size, so a datagram over 65,535 bytes is
  // refused too.
  if (size < udt::kUdtV3MinSize || udt::LoadBE16(data + 1) != size)
    return false;
  const size_t ext_length = udt::LoadBE16(data + 29);
  // The minimum already counts the control header and the end byte, so this also keeps the reads
  // at `control` inside the datagram.
  if (size < ext_length + udt::kUdtV3MinSize)
    return false;
  ReadMediaHeader(data, info);
  info->seq = udt::LoadBE32(data + 25);
  const uint8_t* control = data + udt::kUdtV3ExtOffset + ext_length;
  info->timestamp = udt::LoadBE32(control);
  info->stream_type = control[4];
  info->frame_type = control[5];
  // With 10 TLV bytes and a size of 148, the control header is at 41, the payload at 47 with
  // length 100, and the end byte at 147. An empty payload passes with length 0.
  info->payload_offset = ext_length + 37;
  info->payload_length = size - ext_length - udt::kUdtV3MinSize;
  info->ext_offset = udt::kUdtV3ExtOffset;
  info->ext_length = ext_length;
  return true;
}

// The older form, read only: its sender is the server. Its timestamp is the
// one little-endian field of the room's wire formats.
bool ParseOldMedia(const uint8_t* data, size_t size, PacketInfo* info) {
  if (size < udt::kOldMediaMinSize || udt::LoadBE16(data + 1) != size)
    return false;
  const size_t ext_length = udt::LoadBE16(data + 40);
  if (size < ext_length + udt::kOldMediaMinSize)
    return false;
  ReadMediaHeader(data, info);
  info->seq = udt::LoadBE32(data + 36);
  const uint8_t* control = data + 42 + ext_length;
  info->timestamp = uint32_t{control[0]} | (uint32_t{control[1]} << 8) |
                    (uint32_t{control[2]} << 16) |
                    (uint32_t{control[3]} << 24);
  info->stream_type = control[4];
  info->frame_type = control[5];
  info->payload_offset = ext_length + 48;
  // 49 is the 48 fixed bytes before the payload plus the end byte. As the size is at least
  // ext_length + 50, the payload has one byte or more.
  info->payload_length = size - ext_length - 49;
  info->ext_offset = 0;
  info->ext_length = 0;
  return true;
}

}  // namespace

PacketExtInfo::PacketExtInfo() = default;
PacketExtInfo::PacketExtInfo(const PacketExtInfo& other) = default;
PacketExtInfo& PacketExtInfo::operator=(const PacketExtInfo& other) = default;
PacketExtInfo::~PacketExtInfo() = default;

PacketType PeekPacketType(const uint8_t* data, size_t size) {
  if (!data || size == 0)
    return kPacketTypeUnknown;
  const uint8_t first = data[0];
  const uint8_t last = data[size - 1];
  // Start and end bytes differ in each framing, so a one-byte datagram, whose first byte is also
  // its last, matches none of them.
  if (first == kSignalStart && last == kSignalEnd)
    return kPacketTypeSignal;
  if (first == kOldMediaStart && last == kOldMediaEnd)
    return kPacketTypeOldMedia;
  if (first == kUdtV3Start && last == kUdtV3End)
    return kPacketTypeUdtV3;
  return kPacketTypeUnknown;
}

PacketType PeekPacketType(const mavel::CopyOnWriteBuffer& packet) {
  return PeekPacketType(packet.cdata(), packet.size());
}

bool ParsePacket(const uint8_t* data, size_t size, PacketInfo* info) {
  info->kind = PeekPacketType(data, size);
  switch (info->kind) {
    case kPacketTypeSignal:
      return ParseSignal(data, size, info);
    case kPacketTypeUdtV3:
      return ParseUdtV3(data, size, info);
    case kPacketTypeOldMedia:
      return ParseOldMedia(data, size, info);
    case kPacketTypeUnknown:
      break;
  }
  return false;
}

bool ParsePacket(const mavel::CopyOnWriteBuffer& packet, PacketInfo* info) {
  return ParsePacket(packet.cdata(), packet.size(), info);
}

void ParseExtraPacketInfo(const uint8_t* data,
                          size_t size,
                          PacketExtInfo* ext_info) {
  size_t pos = 0;
  // pos never passes size, because the length check below ends the walk first, so the unsigned
  // difference cannot wrap. One to three leftover bytes are ignored.
  while (size - pos >= 4) {
    const uint16_t type = udt::LoadBE16(data + pos);
    const size_t length = udt::LoadBE16(data + pos + 2);
    const uint8_t* value = data + pos + 4;
    // In a 10-byte block, a first TLV with 2 value bytes moves pos to 6; a second one claiming 1
    // byte has 0 left and ends the walk.
    if (length > size - pos - 4)
      break;
    switch (type) {
      case udt::kTlvAudioSideData:
        ext_info->tlv1000.emplace(value, length);
        break;
      case udt::kTlvAudioSideData2:
        ext_info->tlv1008.emplace(value, length);
        break;
      case udt::kTlvAudioExtraData:
        ext_info->tlv10004.emplace(value, length);
        break;
      case udt::kTlvServerVolumeData:
        ext_info->tlv10020.emplace(value, length);
        break;
      case udt::kTlvSendTime:
        if (length >= 2)
          ext_info->send_time_10001 = udt::LoadBE16(value);
        break;
      case udt::kTlvReliableSendTime:
        if (length >= 2)
          ext_info->send_time_10003 = udt::LoadBE16(value);
        break;
      case udt::kTlvSvcInfo:
        if (length >= 1)
          ext_info->svc = value[0];
        break;
      case udt::kTlvServerMixed:
        if (length >= 1)
          ext_info->server_mix = value[0];
        break;
      default:
        // Markers (10002, 10006) and types this reader does not know.
        break;
    }
    // The step uses the length from the wire, not the byte count read above, so unknown types and
    // longer values are skipped whole.
    pos += 4 + length;
  }
}

}  // namespace vexa
