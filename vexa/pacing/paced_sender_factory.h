// PacedSenderFactory: makes the pacer for a connection's protocol, a
// UdpPacedSender for UDP and a TcpPacedSender for TCP. Any thread; the
// pacer it returns belongs to the caller's sequence.
#ifndef VEXA_PACING_PACED_SENDER_FACTORY_H_
#define VEXA_PACING_PACED_SENDER_FACTORY_H_

#include <memory>
#include <string>

#include "vexa/common/transport_protocol.h"
#include "vexa/pacing/paced_sender.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class PacedSenderFactory {
 public:
  struct PacingInitParams {
    TransportProtocol protocol = kTransportProtocolUnknown;
    PacedSender::PacingType pacing_type = PacedSender::kPacingTypeDefault;
    PacedSender::Delegate* delegate = nullptr;
    std::string name;
    // The clock of the pacer's timer and times; null: the default clock.
    const mav_base::TickClock* tick_clock = nullptr;
  };

  // None for a protocol other than UDP or TCP.
  static std::unique_ptr<PacedSender> Create(const PacingInitParams& params);
};

}  // namespace vexa

#endif  // VEXA_PACING_PACED_SENDER_FACTORY_H_
