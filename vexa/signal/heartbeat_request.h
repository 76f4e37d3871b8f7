// HeartbeatRequest: keeps the session alive on the access server (command
// 0x2003, body tag 3) and carries the local statistics and the round-trip
// measurement. HeartbeatResponse reads its answer (0x2004). Built or read
// within one task on the signal manager's sequence.
#ifndef VEXA_SIGNAL_HEARTBEAT_REQUEST_H_
#define VEXA_SIGNAL_HEARTBEAT_REQUEST_H_

#include <stdint.h>

#include <vector>

#include "base/optional.h"
#include "vexa/internal/heartbeat_stats.h"
#include "vexa/internal/internal_types.h"
#include "vexa/signal/signal_body_reader.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class HeartbeatRequest : public SignalRequest<0x2003> {
 public:
  using SignalRequest::SignalRequest;

  class Builder : public C2SRequestBuilder<Builder, HeartbeatRequest, 3> {
   public:
    Builder() = default;

    // Nothing written without a value.
    Builder& SetAudioStats(const mav_base::Optional<AudioStats>& stats);
    Builder& SetVideoStats(const std::vector<VideoStats>& stats);
    Builder& SetNetStats(const NetStats& stats);
    Builder& SetBandwidthStats(const BandwidthStats& stats);
    Builder& SetSysLoadStats(const SysLoadStats& stats);
    Builder& SetRttRequest(const internal::RttRequest& rtt);
  };
};

// The round trip the server echoes.
struct RttResponse {
  uint64_t send_time_ms = 0;
  uint32_t holding_ms = 0;
  uint64_t server_time = 0;
};

class HeartbeatResponse : public SignalBodyReader {
 public:
  static constexpr int kCmd = 0x2004;
  static constexpr int kBodyTag = 3;

  HeartbeatResponse() : SignalBodyReader(kBodyTag) {}

  RttResponse GetRttResponse();
  // Expected packets in the low 32 bits, received ones in the high 32.
  uint64_t GetPacketRecvStats() const;
  AudioStats GetAudioStats();
  std::vector<RemoteVideoStats> GetVideoStats();
  uint32_t GetBandwidthStats();
  uint32_t GetServerAbility();
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_HEARTBEAT_REQUEST_H_
