#include "vexa/channel/local_channel_manager.h"

namespace vexa {

LocalChannelManager::LocalChannelManager() = default;
LocalChannelManager::~LocalChannelManager() = default;

std::optional<uint64_t> LocalChannelManager::GetTransportSendCacheSize() {
  return std::nullopt;
}

void LocalChannelManager::OnRttUpdated(int rtt_ms) {
  rtt_ms_.store(rtt_ms, std::memory_order_relaxed);
}

}  // namespace vexa
