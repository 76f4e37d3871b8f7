// TransportProtocol: the kind of a server connection of the room transport.
#ifndef VEXA_COMMON_TRANSPORT_PROTOCOL_H_
#define VEXA_COMMON_TRANSPORT_PROTOCOL_H_

namespace vexa {

enum TransportProtocol : int {
  kTransportProtocolUnknown = 0,
  kTransportProtocolUdp = 1,
  kTransportProtocolTcp = 2,
};

}  // namespace vexa

#endif  // VEXA_COMMON_TRANSPORT_PROTOCOL_H_
