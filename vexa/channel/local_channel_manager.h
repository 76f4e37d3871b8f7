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

#include "vexa/common/rtt_observer.h"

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

 private:
  std::atomic<int> rtt_ms_{0};
};

}  // namespace vexa

#endif  // VEXA_CHANNEL_LOCAL_CHANNEL_MANAGER_H_
