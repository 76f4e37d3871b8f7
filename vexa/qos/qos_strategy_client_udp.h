// QosStrategyClientUdp: client control over UDP, which leaves the send
// rates to the pacer and the encoder: every input is ignored. Owned by the
// QoS controller, on the local channel manager's sequence.
#ifndef VEXA_QOS_QOS_STRATEGY_CLIENT_UDP_H_
#define VEXA_QOS_QOS_STRATEGY_CLIENT_UDP_H_

#include "vexa/qos/qos_delegate.h"
#include "vexa/qos/qos_strategy.h"

namespace vexa {

class QosStrategyClientUdp : public QosStrategy {
 public:
  explicit QosStrategyClientUdp(QosDelegate* delegate) : delegate_(delegate) {}
  ~QosStrategyClientUdp() override = default;

  void SetVideoTargetBitrateAndResolution(StreamType stream,
                                          int bitrate,
                                          int width,
                                          int height) override {}
  void SetVideoTargetFramerate(int fps) override {}
  void SetAudioEncodeBitrate(int bitrate, int bitrate2) override {}
  void OnQosStatsChanged(const RemoteQosStats& stats) override {}
  void OnControlOptionsChanged(const ControlOptions& options) override {}

 private:
  [[maybe_unused]] QosDelegate* const delegate_;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_STRATEGY_CLIENT_UDP_H_
