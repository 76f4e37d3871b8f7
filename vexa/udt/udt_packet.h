// UdtPacket: one finished outgoing UDT packet on its way from a local
// channel to the network, through a pacer or straight to the transport. The
// buffer is the packet as it goes on the wire (encrypted when encryption is
// on). Whoever holds the packet owns it; a plain value, moved along.
#ifndef VEXA_UDT_UDT_PACKET_H_
#define VEXA_UDT_UDT_PACKET_H_

#include <stdint.h>

#include "mavel_base/core/copy_on_write_buffer.h"
#include "vexa/udt/packet_priority.h"

namespace vexa {
namespace udt {

struct UdtPacket {
  enum Kind : int {
    kMedia = 0,
    kFec = 1,
    kResent = 2,
    kPadding = 3,
  };

  int stream_type = 0;
  Kind kind = kMedia;
  PacketPriority priority = kPacketPriorityLow;
  uint32_t sequence = 0;
  uint32_t timestamp = 0;
  // When the channel made the packet, on the sender's tick clock (ms).
  int64_t create_time_ms = 0;
  mavel::CopyOnWriteBuffer buffer;
};

}  // namespace udt
}  // namespace vexa

#endif  // VEXA_UDT_UDT_PACKET_H_
