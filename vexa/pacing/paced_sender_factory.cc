/*
 * Maps the connection's protocol to a concrete pacer. The pacing type reaches the UDP pacer only,
 * and a protocol other than the two gives null, which the caller has to check for.
 */
#include "vexa/pacing/paced_sender_factory.h"

#include "vexa/pacing/tcp_paced_sender.h"
#include "vexa/pacing/udp_paced_sender.h"

namespace vexa {

std::unique_ptr<PacedSender> PacedSenderFactory::Create(
    const PacingInitParams& params) {
  switch (params.protocol) {
    case kTransportProtocolTcp:
      return std::make_unique<TcpPacedSender>(params.delegate, params.name,
                                              params.tick_clock);
    case kTransportProtocolUdp:
      return std::make_unique<UdpPacedSender>(
          params.pacing_type, params.delegate, params.name, params.tick_clock);
    default:
      return nullptr;
  }
}

}  // namespace vexa
