// SignalManagerInterface: what the media channels ask of the signalling
// (subscriptions, key frames, RPS acknowledgements, ARQ requests and
// changes of the decode ability). The signal manager implements it on its
// sequence; its proxy implements it on any thread by posting there.
#ifndef VEXA_SIGNAL_MANAGER_INTERFACE_H_
#define VEXA_SIGNAL_MANAGER_INTERFACE_H_

#include <stdint.h>

#include <set>

#include "vexa/internal/internal_types.h"
#include "vexa/internal/user_info.h"

namespace vexa {

// A result code given to the engine's client: 0 on success.
using NetworkError = int32_t;

// What the local decoders can take; the second value is the supported
// codec bit of the ability options.
struct VideoDecodeAbility {
  uint32_t first = 0;
  uint32_t second = 0;
};

class SignalManagerInterface {
 public:
  virtual ~SignalManagerInterface() = default;

  virtual void Subscribe(const std::set<UserInfo>& users) = 0;
  virtual void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) = 0;
  virtual void SendRpsAck(const internal::RpsAck& ack) = 0;
  virtual void SendArq(const internal::ArqRequestData& request) = 0;
  virtual void OnVideoDecodeAbilityChanged(
      const VideoDecodeAbility& ability) = 0;
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_INTERFACE_H_
