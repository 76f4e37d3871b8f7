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

void LocalChannelManager::SetVexaInitParam(const VexaInitParams& params) {
  signal_calls_.push_back("SetVexaInitParam(" + params.user_id + ")");
}

internal::AbilityOptionsSettings LocalChannelManager::GetAbilityOptions()
    const {
  return internal::AbilityOptionsSettings();
}

void LocalChannelManager::Start() {
  signal_calls_.push_back("Start()");
}

void LocalChannelManager::Stop() {
  signal_calls_.push_back("Stop()");
}

void LocalChannelManager::Pause() {
  signal_calls_.push_back("Pause()");
}

void LocalChannelManager::OnConnectionServerChanged(
    uint32_t channel_id,
    TransportProtocol protocol) {
  signal_calls_.push_back("OnConnectionServerChanged(" +
                          std::to_string(channel_id) + "," +
                          std::to_string(static_cast<int>(protocol)) + ")");
}

void LocalChannelManager::OnServerConfig(const VexaServerConfig&) {
  signal_calls_.push_back("OnServerConfig()");
}

void LocalChannelManager::DisableVideoBitrateAdjustByDashAlgorithm(
    bool disabled) {
  signal_calls_.push_back(std::string("DisableVideoBitrateAdjustByDash(") +
                          (disabled ? "1" : "0") + ")");
}

}  // namespace vexa
