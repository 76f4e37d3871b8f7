// SignalRoomState: the session state the signal manager's parts share
// (the servers of this join, the packet crypto's settings, the room
// index and the receive path's health marks). A plain struct owned by
// SignalManager; the parts behind a Host reach it through Host::state().
// Read and written on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_

#include <stdint.h>

#include "base/optional.h"
#include "base/time/time.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"

namespace vexa {

struct SignalRoomState {
  // Crypto. The packet key itself stays with the manager's crypto.
  int tag_length = 8;
  bool encryption_disabled = false;

  // Servers.
  mav_base::Optional<mav_net::IPEndPoint> answering_signal_server;
  mav_base::Optional<mav_net::IPEndPoint> access_server;
  TransportProtocol protocol = kTransportProtocolUdp;
  mav_base::Optional<TransportProtocol> entered_protocol;

  // Room.
  uint32_t room_index = 0;

  // Receive health.
  mav_base::TimeTicks last_packet_receive_time;
  mav_base::TimeTicks first_drop_time;
  bool decrypt_failure_reported = false;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_
