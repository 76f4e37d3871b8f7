// QosDelegate: where QoS decisions reach the local media channels. The
// local channel manager implements it; called on the manager's sequence.
#ifndef VEXA_QOS_QOS_DELEGATE_H_
#define VEXA_QOS_QOS_DELEGATE_H_

#include "vexa/qos/control_options.h"

namespace vexa {

class QosDelegate {
 public:
  virtual void OnAudioQosChanged(const AudioQoSControl& control) = 0;
  virtual void OnVideoQosChanged(const VideoQoSControl& control) = 0;
  virtual ~QosDelegate() = default;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_DELEGATE_H_
