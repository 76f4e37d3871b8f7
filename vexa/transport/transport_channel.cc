#include "vexa/transport/transport_channel.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/time/default_tick_clock.h"
#include "vexa/common/io_buffer_from_copy_on_write.h"
#include "vexa/transport/tcp_network_channel.h"
#include "vexa/transport/transport_log.h"
#include "vexa/transport/udp_network_channel.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {

namespace {

constexpr float kBitsPerSecondScale = 8000.0f;

bool IsMediaKind(int kind) {
  return kind == kPacketTypeOldMedia || kind == kPacketTypeUdtV3;
}

}  // namespace

TransportChannel::ChannelInfo::ChannelInfo() = default;
TransportChannel::ChannelInfo::ChannelInfo(ChannelInfo&&) = default;
TransportChannel::ChannelInfo& TransportChannel::ChannelInfo::operator=(
    ChannelInfo&&) = default;
TransportChannel::ChannelInfo::~ChannelInfo() = default;

TransportChannel::TransportChannel(
    Delegate* delegate,
    Engine::TransportDelegate* external_transport,
    scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : delegate_(delegate),
      external_transport_(external_transport),
      network_runner_(std::move(network_runner)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      logger_(std::move(logger)),
      send_rate_(kRateWindowMs, kBitsPerSecondScale),
      recv_rate_(kRateWindowMs, kBitsPerSecondScale),
      estimator_(clock_) {}

TransportChannel::~TransportChannel() = default;

int64_t TransportChannel::NowMs() const {
  return (clock_->NowTicks() - mav_base::TimeTicks()).InMilliseconds();
}

void TransportChannel::Init() {
  if (external_transport_) {
    TransportLog(logger_, mavel::kLogMessageLevelInfo,
                 ToString() + " Use TransportDelegate");
    return;
  }
  const uint32_t id = ++id_counter_;
  network_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&TransportChannel::RenewUdpChannel,
                                    mav_base::Unretained(this), id));
}

void TransportChannel::Close() {
  network_runner_->PostTask(FROM_HERE,
                            mav_base::BindOnce(&TransportChannel::DoClose,
                                               mav_base::Unretained(this)));
}

uint32_t TransportChannel::CreateChannel(
    const mav_net::IPEndPoint& endpoint,
    TransportProtocol protocol,
    scoped_refptr<mavel::OnlineLogger> logger) {
  const uint32_t id = ++id_counter_;
  network_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&TransportChannel::DoCreateChannel,
                         mav_base::Unretained(this), id, endpoint, protocol,
                         std::move(logger)));
  return id;
}

void TransportChannel::DestroyChannel(uint32_t connection_id) {
  network_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&TransportChannel::DoDestroyChannel,
                                    mav_base::Unretained(this), connection_id));
}

void TransportChannel::SendPacket(uint32_t connection_id,
                                  int packet_type,
                                  const mavel::CopyOnWriteBuffer& buffer) {
  scoped_refptr<mav_net::IOBufferWithSize> io =
      mav_base::MakeRefCounted<IOBufferFromCopyOnWrite>(buffer);
  network_runner_->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&TransportChannel::DoSendOnNetworkThread,
                         mav_base::Unretained(this), connection_id,
                         packet_type, std::move(io)));
}

void TransportChannel::RenewUdpChannel(uint32_t id) {
  udp_error_ = false;
  auto channel = std::make_unique<UdpNetworkChannel>(id, this);
  udp_channel_.reset();
  udp_channel_ = std::move(channel);
  udp_channel_->Init();
}

void TransportChannel::DoCreateChannel(
    uint32_t id,
    mav_net::IPEndPoint endpoint,
    TransportProtocol protocol,
    scoped_refptr<mavel::OnlineLogger> logger) {
  ChannelInfo info;
  info.protocol = protocol;
  info.endpoint = endpoint;
  logger_ = logger;
  if (!external_transport_) {
    if (protocol == kTransportProtocolTcp) {
      auto tcp =
          std::make_unique<TcpNetworkChannel>(id, endpoint, this, logger);
      tcp->Init();
      info.channel = std::move(tcp);
    } else if (protocol == kTransportProtocolUdp && udp_error_) {
      RenewUdpChannel(id);
    }
  }
  ChannelInfo dropped;
  {
    mav_base::AutoLock lock(lock_);
    if (channels_.count(id))
      dropped = std::move(info);
    else
      channels_.emplace(id, std::move(info));
  }
  // `dropped` (and its TCP channel) goes outside the lock.
}

void TransportChannel::DoDestroyChannel(uint32_t id) {
  ChannelInfo removed;
  {
    mav_base::AutoLock lock(lock_);
    auto it = channels_.find(id);
    if (it == channels_.end())
      return;
    removed = std::move(it->second);
    channels_.erase(it);
  }
}

void TransportChannel::DoSendOnNetworkThread(
    uint32_t id,
    int packet_type,
    scoped_refptr<mav_net::IOBufferWithSize> buffer) {
  auto it = channels_.find(id);
  if (it == channels_.end()) {
    TransportLog(logger_, mavel::kLogMessageLevelWarning,
                 ToString() + " DoSendOnNetworkThread: channel id not exist:" +
                     std::to_string(id));
    return;
  }
  const ChannelInfo& info = it->second;
  const int size = buffer->size();
  if (external_transport_) {
    external_transport_->SendPacket(buffer->data(), size, info.endpoint,
                                    Engine::TransportDelegate::kProtocolUdt);
    return;
  }
  if (info.protocol == kTransportProtocolUdp) {
    if (!udp_channel_)
      return;
    udp_channel_->Send(std::move(buffer), info.endpoint);
  } else if (info.protocol == kTransportProtocolTcp && info.channel) {
    info.channel->Send(std::move(buffer), info.endpoint);
  } else {
    return;
  }
  const uint64_t bytes = static_cast<uint64_t>(size);
  mav_base::AutoLock lock(lock_);
  send_rate_.UpdateUdtPacket(bytes, NowMs());
  stats_.sent_bytes += bytes;
  stats_.sent_packets += 1;
  if (IsMediaKind(packet_type)) {
    stats_.media_sent_bytes += bytes;
    stats_.media_sent_packets += 1;
  }
}

void TransportChannel::DoClose() {
  udp_channel_.reset();
  std::unordered_map<uint32_t, ChannelInfo> removed;
  {
    mav_base::AutoLock lock(lock_);
    removed.swap(channels_);
  }
}

void TransportChannel::OnPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                        const mav_net::IPEndPoint& from,
                                        mav_base::TimeTicks arrival) {
  const uint64_t size = buffer.size();
  {
    mav_base::AutoLock lock(lock_);
    recv_rate_.UpdateUdtPacket(size, NowMs());
    stats_.recv_bytes += size;
    stats_.recv_packets += 1;
  }
  const PacketType kind = PeekPacketType(buffer);
  if (kind == kPacketTypeSignal) {
    delegate_->OnSignalPacketReceived(buffer, from, arrival);
  } else if (IsMediaKind(kind)) {
    {
      mav_base::AutoLock lock(lock_);
      stats_.media_recv_bytes += size;
      stats_.media_recv_packets += 1;
      estimator_.IncomingPacket(arrival, size);
    }
    delegate_->OnMediaPacketReceived(buffer, from, arrival);
  }
}

void TransportChannel::OnChannelError(uint32_t connection_id,
                                      TransportProtocol protocol) {
  if (protocol == kTransportProtocolUdp) {
    udp_error_ = true;
    return;
  }
  delegate_->OnChannelError(connection_id, protocol);
}

std::string TransportChannel::ToString() const {
  return "TransportChannel";
}

TransportChannel::TrafficStats TransportChannel::GetStats() {
  mav_base::AutoLock lock(lock_);
  const int64_t now = NowMs();
  stats_.send_rate = send_rate_.Rate(now).value_or(0);
  stats_.recv_rate = recv_rate_.Rate(now).value_or(0);
  return stats_;
}

uint32_t TransportChannel::GetEstimatedBandwidth() {
  mav_base::AutoLock lock(lock_);
  return estimator_.estimate();
}

std::optional<uint64_t> TransportChannel::GetSendCacheSize(
    uint32_t connection_id) {
  if (external_transport_)
    return std::nullopt;
  mav_base::AutoLock lock(lock_);
  auto it = channels_.find(connection_id);
  if (it == channels_.end() || it->second.protocol != kTransportProtocolTcp ||
      !it->second.channel) {
    return std::nullopt;
  }
  return it->second.channel->GetSendCacheSize();
}

mav_net::IPEndPoint TransportChannel::udp_local_address_for_testing() const {
  return udp_channel_ ? udp_channel_->local_address() : mav_net::IPEndPoint();
}

}  // namespace vexa
