/*
 * Forwards each set of server instructions straight to the delegate, audio first when present,
 * then the video entries in list order, keeping no copy.
 */
#include "vexa/qos/qos_strategy_server.h"

namespace vexa {

QosStrategyServer::QosStrategyServer(QosDelegate* delegate)
    : delegate_(delegate) {}

QosStrategyServer::~QosStrategyServer() = default;

void QosStrategyServer::OnControlOptionsChanged(
    const ControlOptions& options) {
  if (options.audio_control.has_value())
    delegate_->OnAudioQosChanged(*options.audio_control);
  for (const VideoQoSControl& control : options.video_controls)
    delegate_->OnVideoQosChanged(control);
}

}  // namespace vexa
