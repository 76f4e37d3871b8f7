// UdtPacketType: whether a video packet carries frame bytes or parity.
#ifndef VEXA_UDT_UDT_PACKET_TYPE_H_
#define VEXA_UDT_UDT_PACKET_TYPE_H_

namespace vexa {
namespace udt {

enum UdtPacketType : int {
  kUdtPacketTypeRaw = 1,
  kUdtPacketTypeFec = 2,
};

}  // namespace udt
}  // namespace vexa

#endif  // VEXA_UDT_UDT_PACKET_TYPE_H_
