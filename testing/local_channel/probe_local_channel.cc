#include "testing/local_channel/probe_local_channel.h"

#include <string>
#include <utility>

#include "vexa/channel/local_channel_manager.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {

ProbeLocalChannel::ProbeLocalChannel(
    LocalChannelManager* manager,
    PacingSyncInterface* pacing_sync,
    StreamType type,
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : LocalChannelBase(manager,
                       pacing_sync,
                       type,
                       std::move(task_runner),
                       std::move(logger),
                       clock) {}

ProbeLocalChannel::~ProbeLocalChannel() = default;

uint32_t ProbeLocalChannel::SendMediaPacket(uint32_t sequence,
                                            uint32_t payload_size) {
  const std::string payload(payload_size, static_cast<char>(sequence & 0xFF));
  auto packetizer = std::make_unique<UdtPacketizer>(payload.size(), 16, 0,
                                                    /*audio=*/true);
  packetizer->Start()
      .SetUdtHeader(static_cast<int64_t>(self_settings_.tinyid),
                    static_cast<int>(self_settings_.room_id),
                    static_cast<int>(self_settings_.location_id),
                    UdtPacketizer::kCommandMedia,
                    manager_->NextMixedSequence(stream_type_), sequence)
      .SetControlHeader(sequence * 20, static_cast<int>(stream_type_), 0)
      .SetPayload(reinterpret_cast<const uint8_t*>(payload.data()),
                  payload.size())
      .End();
  mavel::CopyOnWriteBuffer bytes = packetizer->buffer();
  const auto priority = udt::kPacketPriorityMedium;
  std::optional<UdtPacketizer> stored;
  {
    mav_base::AutoLock lock(history_lock_);
    history_.PutPacket(std::move(packetizer), priority, Now());
  }

  // The real channels' gate: chorus audio always asks; otherwise only a
  // rate past 100 that makes copies (150: even numbers; 200 and more).
  const uint32_t rate = redundancy_rate_.load();
  const bool chorus_audio =
      chorus_param_.enabled && stream_type_ == kStreamTypeAudio;
  const bool gate =
      chorus_audio ||
      (rate >= 101 && ((rate == 150 && sequence % 2 == 0) || rate >= 200));
  uint32_t redundancy_bytes = 0;
  if (gate) {
    std::optional<UdtPacketHistory::StoredPacket> found;
    {
      mav_base::AutoLock lock(history_lock_);
      found = history_.GetPackets(sequence);
    }
    if (found && found->packet)
      redundancy_bytes = SendRedundancyPacket(&*found->packet);
  }

  if (!SealPacket(&bytes))
    return redundancy_bytes;
  auto packet = std::make_unique<udt::UdtPacket>();
  packet->stream_type = static_cast<int>(stream_type_);
  packet->kind = udt::UdtPacket::kMedia;
  packet->priority = static_cast<udt::PacketPriority>(0);
  packet->sequence = sequence;
  packet->timestamp = sequence * 20;
  packet->create_time_ms = clock_->NowMs();
  packet->buffer = bytes;
  manager_->SendPacket(std::move(packet));
  NotifySentData(true);
  return redundancy_bytes;
}

void ProbeLocalChannel::SetStatsForTesting(uint32_t sent_packets) {
  mav_base::AutoLock lock(stats_lock_);
  stats_.audio_net.sent_packets = sent_packets;
  stats_.video_net.expected_packets = sent_packets;
  stats_.audio_net.resend_count = sent_packets;
}

std::string ProbeLocalChannel::packet_key() const {
  mav_base::AutoLock lock(crypto_lock_);
  return packet_crypto_.key();
}

uint32_t ProbeLocalChannel::arq_cache_duration_ms() {
  mav_base::AutoLock lock(history_lock_);
  return history_.cache_duration_ms();
}

void ProbeLocalChannel::OnVideoQosChanged(const VideoQoSControl& control) {
  mav_base::AutoLock lock(qos_lock_);
  video_qos_.push_back(control);
}

std::vector<VideoQoSControl> ProbeLocalChannel::video_qos() const {
  mav_base::AutoLock lock(qos_lock_);
  return video_qos_;
}

void ProbeLocalChannel::SetAudioPacketExtraDataListener(
    const mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>&
        listener) {
  mav_base::AutoLock lock(qos_lock_);
  extra_data_listeners_.push_back(listener);
}

std::vector<mav_base::Optional<std::weak_ptr<AudioPacketExtraDataInterface>>>
ProbeLocalChannel::extra_data_listeners() const {
  mav_base::AutoLock lock(qos_lock_);
  return extra_data_listeners_;
}

void ProbeLocalChannel::OnGotServerStats(const AudioStats& stats) {
  mav_base::AutoLock lock(qos_lock_);
  server_stats_.push_back(stats);
}

std::vector<AudioStats> ProbeLocalChannel::server_stats() const {
  mav_base::AutoLock lock(qos_lock_);
  return server_stats_;
}

void ProbeLocalChannel::Start() {
  start_count_.fetch_add(1);
  state_.store(1);
}

void ProbeLocalChannel::Stop() {
  state_.store(2);
}

void ProbeLocalChannel::Pause() {
  state_.store(3);
}

void ProbeLocalChannel::Resume() {
  state_.store(1);
}

std::vector<uint32_t> ProbeLocalChannel::OnArqRequest(
    const std::vector<uint32_t>& sequence_numbers) {
  UdtPacketHistory::Result result;
  {
    mav_base::AutoLock lock(history_lock_);
    result = history_.GetPackets(sequence_numbers);
  }
  for (auto& stored : result.packets) {
    if (!stored.packet)
      continue;
    UdtPacketizer::MarkArqFlag(&*stored.packet);
    mavel::CopyOnWriteBuffer bytes = stored.packet->buffer();
    if (!SealPacket(&bytes))
      continue;
    auto packet = std::make_unique<udt::UdtPacket>();
    packet->stream_type = static_cast<int>(stream_type_);
    packet->kind = udt::UdtPacket::kResent;
    packet->priority = stored.priority;
    packet->sequence = stored.sequence_number;
    packet->create_time_ms = clock_->NowMs();
    packet->buffer = bytes;
    manager_->SendPacket(std::move(packet));
    resend_count_.fetch_add(1);
  }
  return result.not_found;
}

mav_base::Optional<LocalChannelStats> ProbeLocalChannel::GetStatsInternal() {
  mav_base::AutoLock lock(stats_lock_);
  return mav_base::Optional<LocalChannelStats>(stats_);
}

void ProbeLocalChannel::OnConnectionServerChanged(TransportProtocol protocol) {
  transport_protocol_ = protocol;
}

void ProbeLocalChannel::SetEncodedDataProcessingListener(
    const mav_base::Optional<std::weak_ptr<EncodedDataInterface>>& listener) {
  encoded_data_listener_ = listener;
}

mav_base::Optional<LocalChannelBase::ChannelStatistics>
ProbeLocalChannel::GetChannelStatistics(StreamType) {
  return mav_base::Optional<ChannelStatistics>();
}

void ProbeLocalChannel::SetChorusParam(const ChorusParam& param) {
  chorus_param_ = param;
}

void ProbeLocalChannel::SetChorusBgmDelay(uint32_t ms) {
  chorus_bgm_delay_ms_ = ms;
}

}  // namespace vexa
