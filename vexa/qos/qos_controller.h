// QosController: picks the QoS strategy for a control mode and a transport
// protocol once, at construction, and hands it every input: server mode
// gives QosStrategyServer whatever the protocol, client mode
// QosStrategyClientTcp over TCP and QosStrategyClientUdp over UDP; client
// mode on any other protocol gives no strategy, and every call is ignored.
// Remote statistics go to no strategy.
//
// Owned by the local channel manager (also the delegate and the manager
// given here) and used on its sequence; the TCP strategy's timer runs there.
#ifndef VEXA_QOS_QOS_CONTROLLER_H_
#define VEXA_QOS_QOS_CONTROLLER_H_

#include <stdint.h>

#include <memory>

#include "vexa/common/transport_protocol.h"
#include "vexa/qos/qos_delegate.h"
#include "vexa/qos/qos_strategy.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class LocalChannelManager;

class QosController : public QosStrategy {
 public:
  // `delegate` and `manager` must outlive the controller, and `tick_clock`
  // (the TCP strategy's clock; null: the default one) too.
  QosController(QosDelegate* delegate,
                uint32_t mode,
                TransportProtocol protocol,
                LocalChannelManager* manager,
                const mav_base::TickClock* tick_clock = nullptr);
  QosController(const QosController&) = delete;
  QosController& operator=(const QosController&) = delete;
  ~QosController() override;

  // QosStrategy:
  void SetVideoTargetBitrateAndResolution(StreamType stream,
                                          int bitrate,
                                          int width,
                                          int height) override;
  void SetVideoTargetFramerate(int fps) override;
  void SetAudioEncodeBitrate(int bitrate, int bitrate2) override;
  void OnQosStatsChanged(const RemoteQosStats& stats) override;
  void OnControlOptionsChanged(const ControlOptions& options) override;

  // The chosen strategy; null for client mode on an unknown protocol.
  QosStrategy* strategy() const { return strategy_.get(); }

 private:
  QosDelegate* const delegate_;
  const uint32_t mode_;
  std::unique_ptr<QosStrategy> strategy_;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_CONTROLLER_H_
