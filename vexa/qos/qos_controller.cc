#include "vexa/qos/qos_controller.h"

#include "vexa/qos/qos_strategy_client_tcp.h"
#include "vexa/qos/qos_strategy_client_udp.h"
#include "vexa/qos/qos_strategy_server.h"

namespace vexa {

QosController::QosController(QosDelegate* delegate,
                             uint32_t mode,
                             TransportProtocol protocol,
                             LocalChannelManager* manager,
                             const mav_base::TickClock* tick_clock)
    : delegate_(delegate), mode_(mode) {
  if (mode_ != kQosControlModeClient) {
    strategy_ = std::make_unique<QosStrategyServer>(delegate_);
  } else if (protocol == kTransportProtocolTcp) {
    strategy_ =
        std::make_unique<QosStrategyClientTcp>(delegate_, manager, tick_clock);
  } else if (protocol == kTransportProtocolUdp) {
    strategy_ = std::make_unique<QosStrategyClientUdp>(delegate_);
  }
}

QosController::~QosController() = default;

void QosController::SetVideoTargetBitrateAndResolution(StreamType stream,
                                                       int bitrate,
                                                       int width,
                                                       int height) {
  if (strategy_)
    strategy_->SetVideoTargetBitrateAndResolution(stream, bitrate, width,
                                                  height);
}

void QosController::SetVideoTargetFramerate(int fps) {
  if (strategy_)
    strategy_->SetVideoTargetFramerate(fps);
}

void QosController::SetAudioEncodeBitrate(int bitrate, int bitrate2) {
  if (strategy_)
    strategy_->SetAudioEncodeBitrate(bitrate, bitrate2);
}

void QosController::OnQosStatsChanged(const RemoteQosStats& stats) {
  // The present strategies have no use for the server's statistics.
}

void QosController::OnControlOptionsChanged(const ControlOptions& options) {
  if (strategy_)
    strategy_->OnControlOptionsChanged(options);
}

}  // namespace vexa
