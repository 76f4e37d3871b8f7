// UdpAsyncChannel: the engine's asynchronous datagram endpoint. It owns one
// UDP socket bound to a local endpoint, keeps a read loop running that hands
// each datagram to the client with its sender and arrival time, sends with
// a FIFO queue for datagrams that arrive while a send is pending, replaces
// its socket after hard errors (at most once every 4 seconds on the tick
// clock) and can carry every datagram through a SOCKS5 UDP relay that it
// negotiates over a TCP control connection (RFC 1928 UDP ASSOCIATE).
//
// Through the relay, only datagrams that come from the relay endpoint with
// FRAG 0 are taken; the sender is the address of their relay header. When
// the proxy ends the control connection the relay is gone: sends drop
// until the client rebuilds the channel, and the client hears OnError.
//
// The send queue holds at most kMaxQueuedBytes; past it new datagrams drop
// with a throttled warning.
//
// Lives on one sequence, the thread whose IO pump watches its sockets; no
// locks. The client and the tick clock outlive the channel. Destroying the
// channel destroys its sockets first, so no completion reaches it after.
#ifndef MAVEL_BASE_UDP_ASYNC_CHANNEL_H_
#define MAVEL_BASE_UDP_ASYNC_CHANNEL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "base/containers/circular_deque.h"
#include "base/functional/callback.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/socket/resettable_datagram_socket.h"
#include "mavel_base/socket/socks5_proxy_config.h"
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/socks5_client_socket.h"
#include "net/socket/stream_socket.h"

namespace mavel {

class UdpAsyncChannel {
 public:
  class Client {
   public:
    virtual void OnPacketReceived(const CopyOnWriteBuffer& data,
                                  const mav_net::IPEndPoint& from,
                                  mav_base::TimeTicks arrival) = 0;
    // The SOCKS5 control connection or its handshake failed or ended.
    virtual void OnError() = 0;

   protected:
    virtual ~Client() = default;
  };

  // The datagram socket the channel drives; UDPServerSocket by default,
  // scripted in tests.
  using DatagramSocket = mavel::DatagramSocket;
  using DatagramSocketFactory = ResettableDatagramSocket::Factory;
  using StreamSocketFactory =
      mav_base::RepeatingCallback<std::unique_ptr<mav_net::StreamSocket>(
          const mav_net::AddressList&)>;

  static constexpr int kUdpReadBufferSize = 65536;
  static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;
  static constexpr int kReceiveBufferSize = 1048576;
  static constexpr int kSendBufferSize = 65536;

  // Reads the relay header (RFC 1928 section 7) of a datagram from the
  // relay: false for a fragment or a datagram with nothing behind its
  // header; otherwise the sender it names and the header's length.
  static bool ParseSocks5Datagram(const uint8_t* data,
                                  size_t size,
                                  mav_net::IPEndPoint* sender,
                                  size_t* header_size);

  // A null `clock` reads the system's monotonic clock.
  explicit UdpAsyncChannel(Client* client,
                           const mav_base::TickClock* clock = nullptr);
  UdpAsyncChannel(Client* client,
                  const mav_base::TickClock* clock,
                  DatagramSocketFactory datagram_factory,
                  StreamSocketFactory stream_factory);
  UdpAsyncChannel(const UdpAsyncChannel&) = delete;
  UdpAsyncChannel& operator=(const UdpAsyncChannel&) = delete;
  ~UdpAsyncChannel();

  // Opens the socket on `local` and starts reading (and, with a proxy
  // configured, the control connection). Whether the socket is open.
  bool Init(const mav_net::IPEndPoint& local);
  // Never reports a result.
  void SendTo(scoped_refptr<mav_net::IOBufferWithSize> data,
              const mav_net::IPEndPoint& destination);
  // Destroys the sockets; queued datagrams stay until destruction.
  void Close();

  // Whether datagrams can go out: direct mode, or the relay negotiated.
  bool IsReady() const { return !enable_socks5_ || handshake_done_; }
  const mav_net::IPEndPoint& relay_endpoint() const { return relay_endpoint_; }
  // The bound endpoint of the current socket; empty before Init.
  const mav_net::IPEndPoint& local_address() const { return bound_address_; }
  size_t queued_packets_for_testing() const { return send_queue_.size(); }

 private:
  struct PendingPacket {
    scoped_refptr<mav_net::IOBufferWithSize> buffer;
    mav_net::IPEndPoint address;
  };

  mav_base::TimeTicks Now() const;
  bool ResetSocket();
  bool ResetSocketIfSuitable(int result, bool restart_read);
  bool Connect();
  void OnSocketConnected(int result);
  void OnSocks5Handshake(int result);
  void DoTcpRead();
  void OnTcpReadCompleted(int result);
  void HandleTcpReadResult(int result);
  scoped_refptr<mav_net::IOBufferWithSize> BuildSocks5Packet(
      const char* data,
      int size,
      const mav_net::IPEndPoint& destination) const;
  bool DoSend(const PendingPacket& packet);
  void OnSendCompleted(int result);
  bool HandleSendResult(int result);
  void DoRead();
  void OnReadCompleted(int result);
  bool HandleReadResult(int result);
  void OnPacketReceived(const CopyOnWriteBuffer& data,
                        const mav_net::IPEndPoint& from,
                        mav_base::TimeTicks arrival);

  const mav_base::TickClock* const clock_;
  Throtter send_failure_throttle_;
  Throtter queue_full_throttle_;
  Client* const client_;
  StreamSocketFactory stream_factory_;
  mav_net::AddressList socks5_local_address_list_;
  bool enable_socks5_ = false;
  bool handshake_done_ = false;
  Socks5ProxyConfig config_;
  mav_net::IPEndPoint relay_endpoint_;
  std::unique_ptr<mav_net::SOCKS5ClientSocket> socks5_socket_;
  std::unique_ptr<mav_net::StreamSocket> tcp_socket_;
  scoped_refptr<mav_net::IOBufferWithSize> read_buffer_;
  mav_net::IPEndPoint recv_from_address_;
  bool send_pending_ = false;
  mav_base::circular_deque<PendingPacket> send_queue_;
  size_t queued_bytes_ = 0;
  mav_base::TimeTicks last_reset_;
  mav_net::IPEndPoint local_address_;
  mav_net::IPEndPoint bound_address_;
  scoped_refptr<mav_net::IOBuffer> control_read_buffer_;
  ResettableDatagramSocket socket_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_UDP_ASYNC_CHANNEL_H_
