// Glue for driving the simulator without sockets from an engine on the
// outside transport, where packets carry no protocol and no local address:
// what the client sends to an endpoint goes in as UDP from one client
// endpoint, and what the simulator sends to that endpoint comes back with
// the sending server's endpoint. On the core's sequence, like the core.
#ifndef TESTING_ROOM_SIM_ROOM_SIM_LINK_H_
#define TESTING_ROOM_SIM_ROOM_SIM_LINK_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/room_sim/room_sim_core.h"

namespace room_sim {

class RoomSimLink {
 public:
  struct Delivery {
    Endpoint sender;
    std::string bytes;
  };

  // `core` must outlive the link.
  RoomSimLink(RoomSimCore* core, const Endpoint& client);

  void FromClient(const Endpoint& to, std::string_view bytes);
  // What the client's packets go in as from now on (UDP first): with TCP,
  // each packet is taken as one whole frame of a TCP stream.
  void set_protocol(Proto proto) { proto_ = proto; }
  // Packets due by `now_ms` for the client, in order. Packets for other
  // peers stay with `others()`.
  std::vector<Delivery> ToClient(int64_t now_ms);
  const std::vector<OutPacket>& others() const { return others_; }

 private:
  RoomSimCore* core_;
  Endpoint client_;
  Proto proto_ = Proto::kUdp;
  std::vector<OutPacket> others_;
};

}  // namespace room_sim

#endif  // TESTING_ROOM_SIM_ROOM_SIM_LINK_H_
