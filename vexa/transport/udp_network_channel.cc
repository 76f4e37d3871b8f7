/*
 * Picks a socket by the address family of the destination and hands whatever either socket
 * receives to the one client. Init opens only the IPv4 side; the IPv6 side opens on demand.
 */
#include "vexa/transport/udp_network_channel.h"

#include <utility>

#include "net/base/ip_address.h"

namespace vexa {

UdpNetworkChannel::UdpNetworkChannel(uint32_t connection_id,
                                     NetworkChannel::Client* client)
    : connection_id_(connection_id), client_(client) {}

UdpNetworkChannel::~UdpNetworkChannel() = default;

void UdpNetworkChannel::Init() {
  ipv4_channel_ = std::make_unique<mavel::UdpAsyncChannel>(this);
  ipv4_channel_->Init(
      mav_net::IPEndPoint(mav_net::IPAddress::IPv4AllZeros(), 0));
}

void UdpNetworkChannel::Close() {
  ipv4_channel_.reset();
  ipv6_channel_.reset();
}

void UdpNetworkChannel::Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
                             const mav_net::IPEndPoint& endpoint) {
  if (endpoint.address().IsIPv4()) {
    // Before Init and after Close there is no IPv4 socket, and the packet is dropped without an
    // error.
    if (ipv4_channel_)
      ipv4_channel_->SendTo(std::move(buffer), endpoint);
    return;
  }
  if (!ipv6_channel_) {
    ipv6_channel_ = std::make_unique<mavel::UdpAsyncChannel>(this);
    ipv6_channel_->Init(
        mav_net::IPEndPoint(mav_net::IPAddress::IPv6AllZeros(), 0));
  }
  ipv6_channel_->SendTo(std::move(buffer), endpoint);
}

uint64_t UdpNetworkChannel::GetSendCacheSize() {
  // Reports no backlog, whatever was sent.
  return 0;
}

void UdpNetworkChannel::OnError() {
  // Either socket ends up here, so the client learns the construction-time id but not which
  // address family failed.
  client_->OnChannelError(connection_id_, kTransportProtocolUdp);
}

void UdpNetworkChannel::OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                                         const mav_net::IPEndPoint& from,
                                         mav_base::TimeTicks arrival) {
  client_->OnPacketReceived(data, from, arrival);
}

mav_net::IPEndPoint UdpNetworkChannel::local_address() const {
  // Port 0 in Init lets the system choose, so the real port is known only from the socket.
  return ipv4_channel_ ? ipv4_channel_->local_address() : mav_net::IPEndPoint();
}

}  // namespace vexa
