// QosStrategyServer: server control. The server's instructions reach the
// local channels unchanged; the encoder's own targets are not used. Owned
// by the QoS controller, on the local channel manager's sequence.
#ifndef VEXA_QOS_QOS_STRATEGY_SERVER_H_
#define VEXA_QOS_QOS_STRATEGY_SERVER_H_

#include "vexa/qos/qos_delegate.h"
#include "vexa/qos/qos_strategy.h"

namespace vexa {

class QosStrategyServer : public QosStrategy {
 public:
  // `delegate` must outlive the strategy.
  explicit QosStrategyServer(QosDelegate* delegate);
  ~QosStrategyServer() override;

  void SetVideoTargetBitrateAndResolution(StreamType stream,
                                          int bitrate,
                                          int width,
                                          int height) override {}
  void SetVideoTargetFramerate(int fps) override {}
  void SetAudioEncodeBitrate(int bitrate, int bitrate2) override {}
  void OnQosStatsChanged(const RemoteQosStats& stats) override {}
  void OnControlOptionsChanged(const ControlOptions& options) override;

 private:
  QosDelegate* const delegate_;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_STRATEGY_SERVER_H_
