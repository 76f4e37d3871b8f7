// PacketPriority: how much a sent packet matters when retransmissions and
// padding compete for bandwidth. The video packetizer gives every packet of
// a frame the frame's priority; the sent-packet history and the pacer read
// it.
#ifndef VEXA_UDT_PACKET_PRIORITY_H_
#define VEXA_UDT_PACKET_PRIORITY_H_

#include <stdint.h>

namespace vexa {
namespace udt {

enum PacketPriority : uint8_t {
  kPacketPriorityHigh = 0,    // key frames
  kPacketPriorityMedium = 1,  // other frames with a frame index below 8
  kPacketPriorityLow = 2,     // the rest, and placeholders
};

}  // namespace udt
}  // namespace vexa

#endif  // VEXA_UDT_PACKET_PRIORITY_H_
