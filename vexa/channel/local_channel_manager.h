// LocalChannelManager: the owner of a room session's local media channels.
// So far it keeps what the QoS strategies read of the session: the latest
// round-trip time of the room connection and the bytes waiting in the
// connection's TCP send cache.
//
// Lives on the engine's main sequence. OnRttUpdated and rtt_ms may be
// called from any thread (an atomic).
#ifndef VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
#define VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "vexa/common/rtt_observer.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/internal/vexa_server_config.h"

namespace vexa {

class LocalChannelManager : public RttObserver {
 public:
  LocalChannelManager();
  LocalChannelManager(const LocalChannelManager&) = delete;
  LocalChannelManager& operator=(const LocalChannelManager&) = delete;
  ~LocalChannelManager() override;

  // Bytes waiting in the send cache of the current connection; absent while
  // no transport connection is open.
  virtual std::optional<uint64_t> GetTransportSendCacheSize();

  // RttObserver:
  void OnRttUpdated(int rtt_ms) override;
  // The last round-trip time given to OnRttUpdated (0 before).
  int rtt_ms() const { return rtt_ms_.load(std::memory_order_relaxed); }

  // What the signal manager tells the local channels of the session. So
  // far each call is kept as "Name(args)" for the callers' tests.
  void SetVexaInitParam(const VexaInitParams& params);
  internal::AbilityOptionsSettings GetAbilityOptions() const;
  void Start();
  void Stop();
  // The local streams stop until the next Start (a scheduled reconnect).
  void Pause();
  void OnConnectionServerChanged(uint32_t channel_id,
                                 TransportProtocol protocol);
  void OnServerConfig(const VexaServerConfig& config);
  void DisableVideoBitrateAdjustByDashAlgorithm(bool disabled);
  const std::vector<std::string>& signal_calls() const { return signal_calls_; }

 private:
  std::atomic<int> rtt_ms_{0};
  std::vector<std::string> signal_calls_;
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
