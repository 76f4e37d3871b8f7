// UdpNetworkChannel: the datagram path every UDP connection of a transport
// channel shares: one IPv4 socket bound to any address and a free port,
// and an IPv6 one made on the first IPv6 send. Socket errors go to the
// client as the connection's UDP error.
//
// Owned by the transport channel; lives on the engine's network thread.
#ifndef VEXA_TRANSPORT_UDP_NETWORK_CHANNEL_H_
#define VEXA_TRANSPORT_UDP_NETWORK_CHANNEL_H_

#include <stdint.h>

#include <memory>

#include "mavel_base/udp_async_channel.h"
#include "vexa/transport/network_channel.h"

namespace vexa {

class UdpNetworkChannel : public NetworkChannel,
                          public mavel::UdpAsyncChannel::Client {
 public:
  UdpNetworkChannel(uint32_t connection_id, NetworkChannel::Client* client);
  UdpNetworkChannel(const UdpNetworkChannel&) = delete;
  UdpNetworkChannel& operator=(const UdpNetworkChannel&) = delete;
  ~UdpNetworkChannel() override;

  // NetworkChannel:
  void Init() override;
  void Close() override;
  void Send(scoped_refptr<mav_net::IOBufferWithSize> buffer,
            const mav_net::IPEndPoint& endpoint) override;
  uint64_t GetSendCacheSize() override;

  // mavel::UdpAsyncChannel::Client:
  void OnError() override;
  void OnPacketReceived(const mavel::CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override;

  uint32_t connection_id() const { return connection_id_; }
  // The bound IPv4 endpoint; empty before Init.
  mav_net::IPEndPoint local_address() const;

 private:
  const uint32_t connection_id_;
  NetworkChannel::Client* const client_;
  std::unique_ptr<mavel::UdpAsyncChannel> ipv4_channel_;
  std::unique_ptr<mavel::UdpAsyncChannel> ipv6_channel_;
};

}  // namespace vexa

#endif  // VEXA_TRANSPORT_UDP_NETWORK_CHANNEL_H_
