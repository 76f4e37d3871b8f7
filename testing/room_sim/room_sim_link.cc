/*
 * Passes one client endpoint's packets straight into the core's Receive, and drains all due
 * packets on the way back, keeping those for other peers in others_ rather than losing them.
 */
#include "testing/room_sim/room_sim_link.h"

namespace room_sim {

RoomSimLink::RoomSimLink(RoomSimCore* core, const Endpoint& client)
    : core_(core), client_(client) {}

void RoomSimLink::FromClient(const Endpoint& to, std::string_view bytes) {
  core_->Receive(to, client_, proto_, bytes);
}

std::vector<RoomSimLink::Delivery> RoomSimLink::ToClient(int64_t now_ms) {
  std::vector<Delivery> out;
  for (OutPacket& p : core_->TakeDue(now_ms)) {
    if (p.peer == client_)
      out.push_back(Delivery{p.local, std::move(p.bytes)});
    else
      others_.push_back(std::move(p));
  }
  return out;
}

}  // namespace room_sim
