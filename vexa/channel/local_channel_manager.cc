#include "vexa/channel/local_channel_manager.h"

#include "vexa/transport/transport_channel.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

LocalChannelManager::LocalChannelManager() = default;
LocalChannelManager::~LocalChannelManager() = default;

std::optional<uint64_t> LocalChannelManager::GetTransportSendCacheSize() {
  return std::nullopt;
}

void LocalChannelManager::OnRttUpdated(int rtt_ms) {
  rtt_ms_.store(rtt_ms, std::memory_order_relaxed);
}

// --- Local channels' side ---

LocalChannelManager::LocalChannelManager(TransportChannel* transport)
    : transport_(transport) {}

void LocalChannelManager::SendPacket(std::unique_ptr<udt::UdtPacket> packet) {
  if (!packet || !transport_)
    return;
  transport_->SendPacket(connection_id_.load(), kPacketTypeUdtV3,
                         packet->buffer);
}

uint32_t LocalChannelManager::NextRawSequence(StreamType type) {
  return sequence_producer_.NextRawSequence(static_cast<int>(type));
}

uint32_t LocalChannelManager::NextFecSequence(StreamType type) {
  return sequence_producer_.NextFecSequence(static_cast<int>(type));
}

uint32_t LocalChannelManager::NextMixedSequence(StreamType type) {
  return sequence_producer_.NextMixedSequence(static_cast<int>(type));
}

void LocalChannelManager::AdvanceSequence(StreamType type) {
  sequence_producer_.AdvanceSequence(static_cast<int>(type));
}

LocalChannelManager::FrameId* LocalChannelManager::FrameIdOf(StreamType type) {
  switch (type) {
    case kStreamTypeBigVideo:
      return &frame_ids_[0];
    case kStreamTypeSmallVideo:
      return &frame_ids_[1];
    case kStreamTypeSubVideo:
      return &frame_ids_[2];
    case kStreamTypeCustomData:
      return &frame_ids_[3];
    default:
      return nullptr;
  }
}

std::pair<uint8_t, uint8_t> LocalChannelManager::NextVideoFrameId(
    StreamType type,
    int32_t frame_type) {
  FrameId* id = FrameIdOf(type);
  if (!id)
    return {0, 0};
  if (frame_type == 0 || id->sub_id == 255) {
    ++id->frame_id;
    id->sub_id = 0;
  } else {
    ++id->sub_id;
  }
  // 0 is never a frame id, also for a delta frame before the first key
  // frame.
  if (id->frame_id == 0)
    id->frame_id = 1;
  return {id->frame_id, id->sub_id};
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
  connection_id_.store(channel_id);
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
