// TransportChannel: the room engine's door to the network. It owns the
// network channels of every server connection, keyed by connection id: the
// UDP connections share one UdpNetworkChannel, each TCP connection has its
// own TcpNetworkChannel, and with the app's own transport no socket is
// made and every packet goes to that delegate. Received datagrams are
// counted, sorted by kind and handed to the delegate (signal and media);
// traffic counters, rate meters and the receive bandwidth estimator are
// kept here.
//
// Made on the engine's main queue; socket work, sends and every change of
// the connection map run on the network task runner. The posting
// operations and the getters may be called on any thread. `lock_` guards
// the map, the traffic record, the rate meters and the estimator; the
// network thread looks connections up without it since only it changes
// the map. Posted tasks hold a plain pointer: the owner stops the network
// thread before destroying the channel. Delegates are called outside the
// lock.
#ifndef VEXA_TRANSPORT_TRANSPORT_CHANNEL_H_
#define VEXA_TRANSPORT_TRANSPORT_CHANNEL_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/tick_clock.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/rate_statistics.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/bwe/bandwidth_estimator.h"
#include "vexa/common/loggable.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/engine/engine.h"
#include "vexa/transport/network_channel.h"

namespace vexa {

class UdpNetworkChannel;

class TransportChannel : public NetworkChannel::Client, public Loggable {
 public:
  class Delegate {
   public:
    virtual void OnSignalPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                        const mav_net::IPEndPoint& from,
                                        mav_base::TimeTicks arrival) = 0;
    virtual void OnMediaPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                                       const mav_net::IPEndPoint& from,
                                       mav_base::TimeTicks arrival) = 0;
    virtual void OnChannelError(uint32_t connection_id,
                                TransportProtocol protocol) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  struct ChannelInfo {
    ChannelInfo();
    ChannelInfo(ChannelInfo&&);
    ChannelInfo& operator=(ChannelInfo&&);
    ~ChannelInfo();

    TransportProtocol protocol = kTransportProtocolUnknown;
    mav_net::IPEndPoint endpoint;
    // TCP only.
    std::unique_ptr<NetworkChannel> channel;
  };

  // Traffic counters; media means packet kinds 2 and 3. Rates in bits per
  // second, each packet counted with 28 bytes of IP and UDP header.
  struct TrafficStats {
    uint64_t sent_bytes = 0;
    uint64_t media_sent_bytes = 0;
    uint64_t sent_packets = 0;
    uint64_t media_sent_packets = 0;
    uint64_t send_rate = 0;
    uint64_t recv_bytes = 0;
    uint64_t media_recv_bytes = 0;
    uint64_t recv_packets = 0;
    uint64_t media_recv_packets = 0;
    uint64_t recv_rate = 0;
  };

  static constexpr int64_t kRateWindowMs = 1000;

  // `external_transport` may be null (the engine's own sockets). A null
  // `clock` reads the default tick clock; it times the rate meters and the
  // estimator.
  TransportChannel(Delegate* delegate,
                   Engine::TransportDelegate* external_transport,
                   scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner,
                   scoped_refptr<mavel::OnlineLogger> logger,
                   const mav_base::TickClock* clock = nullptr);
  TransportChannel(const TransportChannel&) = delete;
  TransportChannel& operator=(const TransportChannel&) = delete;
  ~TransportChannel() override;

  void Init();
  void Close();
  // The new connection's id, at once; the connection is made on the
  // network thread.
  uint32_t CreateChannel(const mav_net::IPEndPoint& endpoint,
                         TransportProtocol protocol,
                         scoped_refptr<mavel::OnlineLogger> logger);
  void DestroyChannel(uint32_t connection_id);
  // `packet_type` is a vexa::PacketType value (1 signal, 2 and 3 media).
  void SendPacket(uint32_t connection_id,
                  int packet_type,
                  const mavel::CopyOnWriteBuffer& buffer);

  // NetworkChannel::Client (network thread; the engine also hands in
  // packets of the app's transport here):
  void OnPacketReceived(const mavel::CopyOnWriteBuffer& buffer,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival) override;
  void OnChannelError(uint32_t connection_id,
                      TransportProtocol protocol) override;

  // Loggable:
  std::string ToString() const override;

  TrafficStats GetStats();
  uint32_t GetEstimatedBandwidth();
  // Bytes waiting in the connection's TCP channel; empty for UDP, for an
  // unknown id and with the app's transport.
  std::optional<uint64_t> GetSendCacheSize(uint32_t connection_id);

  // Network thread. The shared UDP socket's local endpoint; empty without.
  mav_net::IPEndPoint udp_local_address_for_testing() const;

 private:
  int64_t NowMs() const;
  void RenewUdpChannel(uint32_t id);
  void DoCreateChannel(uint32_t id,
                       mav_net::IPEndPoint endpoint,
                       TransportProtocol protocol,
                       scoped_refptr<mavel::OnlineLogger> logger);
  void DoDestroyChannel(uint32_t id);
  void DoSendOnNetworkThread(uint32_t id,
                             int packet_type,
                             scoped_refptr<mav_net::IOBufferWithSize> buffer);
  void DoClose();

  Delegate* const delegate_;
  Engine::TransportDelegate* const external_transport_;
  const scoped_refptr<mav_base::SingleThreadTaskRunner> network_runner_;
  const mav_base::TickClock* const clock_;
  // Network thread.
  scoped_refptr<mavel::OnlineLogger> logger_;

  mav_base::Lock lock_;
  TrafficStats stats_;
  mavel::RateStatistics send_rate_;
  mavel::RateStatistics recv_rate_;
  BandwidthEstimator estimator_;
  std::unordered_map<uint32_t, ChannelInfo> channels_;

  std::atomic<uint32_t> id_counter_{0};
  // Network thread.
  std::unique_ptr<UdpNetworkChannel> udp_channel_;
  bool udp_error_ = false;
};

}  // namespace vexa

#endif  // VEXA_TRANSPORT_TRANSPORT_CHANNEL_H_
