/*
 * Defines playout order through unsigned differences, so that it survives wrap-around of
 * timestamps and sequence numbers.
 */
#include "common_audio/neteq/packet.h"

#include <utility>

namespace mav_webrtc {

Packet::Packet() = default;
Packet::Packet(Packet&& other) = default;
Packet& Packet::operator=(Packet&& other) = default;
Packet::~Packet() = default;

bool Packet::operator<(const Packet& rhs) const {
  // A timestamp of 0xFFFFFFF0 precedes 0x10, since the difference is 0x20.
  if (timestamp != rhs.timestamp)
    return static_cast<uint32_t>(rhs.timestamp - timestamp) < 0x7FFFFFFFu;
  if (packet_sequence_number != rhs.packet_sequence_number) {
    return static_cast<uint16_t>(rhs.packet_sequence_number -
                                 packet_sequence_number) < 0x7FFF;
  }
  return priority < rhs.priority;
}

}  // namespace mav_webrtc
