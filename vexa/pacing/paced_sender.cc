/*
 * Checks a finished packet's size and rewrites its send time in place. A big-endian length at byte
 * 29 bounds the TLV block, where each TLV is a 2-byte type, a 2-byte length and the value.
 */
#include "vexa/pacing/paced_sender.h"

#include "vexa/udt/big_endian.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

namespace {

// Bytes 29-30: the length of the TLV block that starts at byte 31.
constexpr size_t kExtLengthOffset = 29;
// One more than the 31 bytes ahead of the TLV block: a packet with an empty block needs 32.
constexpr size_t kPacketOverhead = 32;

}  // namespace

bool PacedSender::HasValidSize(const mavel::CopyOnWriteBuffer& packet) {
  if (packet.size() < kExtLengthOffset + 2)
    return false;
  const uint16_t ext_length = udt::LoadBE16(packet.cdata<uint8_t>() +
                                                   kExtLengthOffset);
  return packet.size() >= static_cast<size_t>(ext_length) + kPacketOverhead;
}

bool PacedSender::UpdateSendTimestamp(mavel::CopyOnWriteBuffer* packet,
                                      uint64_t network_time_ms) {
  const size_t size = packet->size();
  if (size < udt::kUdtV3ExtOffset)
    return false;
  const uint8_t* data = packet->cdata<uint8_t>();
  const size_t ext_length = udt::LoadBE16(data + kExtLengthOffset);
  // A block length that overstates the buffer is cut to it, so the walk stays inside.
  size_t end = udt::kUdtV3ExtOffset + ext_length;
  if (end > size)
    end = size;
  size_t pos = udt::kUdtV3ExtOffset;
  while (pos + 4 <= end) {
    const uint16_t type = udt::LoadBE16(data + pos);
    const uint16_t length = udt::LoadBE16(data + pos + 2);
    if (pos + 4 + length > end)
      return false;
    if (type == udt::kTlvReliableSendTime) {
      // The stamp takes two bytes; in a shorter value it would spill past the TLV.
      if (length < 2)
        return false;
      udt::StoreBE16(packet->data<uint8_t>() + pos + 4,
                            static_cast<uint16_t>(network_time_ms & 0xFFFF));
      return true;
    }
    pos += 4 + length;
  }
  return false;
}

}  // namespace vexa
