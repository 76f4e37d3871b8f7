// QosStrategy: the inputs of QoS decisions, shared by the QoS controller and
// the strategies it picks from. Used on the local channel manager's
// sequence.
#ifndef VEXA_QOS_QOS_STRATEGY_H_
#define VEXA_QOS_QOS_STRATEGY_H_

#include "vexa/channel/remote_qos_stats.h"
#include "vexa/internal/stream_type.h"
#include "vexa/qos/control_options.h"

namespace vexa {

class QosStrategy {
 public:
  virtual ~QosStrategy() = default;
  // The encoder target of a local video stream (bits per second).
  virtual void SetVideoTargetBitrateAndResolution(StreamType stream,
                                                  int bitrate,
                                                  int width,
                                                  int height) = 0;
  virtual void SetVideoTargetFramerate(int fps) = 0;
  virtual void SetAudioEncodeBitrate(int bitrate, int bitrate2) = 0;
  virtual void OnQosStatsChanged(const RemoteQosStats& stats) = 0;
  virtual void OnControlOptionsChanged(const ControlOptions& options) = 0;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_STRATEGY_H_
