// IcmpPacketSocket: the ping tool's ICMP endpoint. It keeps a read loop
// running that hands every datagram to the client, queues datagrams given
// while a send is pending, retries a send that fails with a transient error
// once at once, and re-creates the socket after errors, at most once every
// 4 seconds.
//
// The client always sees an IPv4 datagram with its header: where the
// system's unprivileged ICMP socket delivers the bare message, a 20-byte
// IPv4 header naming the sender as source is put before it.
//
// Lives on one sequence (the ping thread), whose IO pump watches the
// socket; all calls and completions run there, no locks. Completions are
// bound without a reference: destroying the object destroys the socket
// first, so none can run after. The client and the clock outlive it.
#ifndef VEXA_PING_ICMP_PACKET_SOCKET_H_
#define VEXA_PING_ICMP_PACKET_SOCKET_H_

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
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "vexa/common/io_buffer_from_copy_on_write.h"

namespace vexa {

class IcmpPacketSocket {
 public:
  class Client {
   public:
    virtual void OnPacketReceived(mavel::CopyOnWriteBuffer data,
                                  const mav_net::IPEndPoint& from,
                                  mav_base::TimeTicks received) = 0;

   protected:
    virtual ~Client() = default;
  };

  // The socket driven here; mav_net::ICMPServerSocket by default, scripted
  // in tests.
  using DatagramSocket = mavel::DatagramSocket;
  using SocketFactory = mavel::ResettableDatagramSocket::Factory;

  static constexpr int kReadBufferSize = 65536;
  static constexpr int kSocketBufferSize = 65536;
  static constexpr int kIpv4HeaderSize = 20;

  // A null `clock` reads the default tick clock; a null `factory` makes
  // ICMP sockets of the socket layer.
  explicit IcmpPacketSocket(Client* client,
                            const mav_base::TickClock* clock = nullptr,
                            SocketFactory factory = SocketFactory());
  IcmpPacketSocket(const IcmpPacketSocket&) = delete;
  IcmpPacketSocket& operator=(const IcmpPacketSocket&) = delete;
  ~IcmpPacketSocket();

  // Whether the socket is open (and reading).
  bool Init(const mav_net::IPEndPoint& local);
  void SendTo(scoped_refptr<mav_net::IOBufferWithSize> data,
              const mav_net::IPEndPoint& destination);
  int Close();

  size_t queued_packets_for_testing() const { return pending_.size(); }

 private:
  struct PendingPacket {
    scoped_refptr<mav_net::IOBufferWithSize> buffer;
    mav_net::IPEndPoint destination;
  };

  mav_base::TimeTicks Now() const;
  bool ResetSocket();
  bool ResetSocketIfSuitable(int error, bool restart_read);
  void DoRead();
  void OnReadCompleted(int result);
  bool HandleReadResult(int result);
  bool DoSend(const PendingPacket& packet);
  void OnSendCompleted(int result);
  bool HandleSendResult(int result);

  const mav_base::TickClock* const clock_;
  mavel::Throtter send_failure_gate_;
  Client* const client_;
  mavel::ResettableDatagramSocket socket_;
  scoped_refptr<IOBufferFromCopyOnWrite> read_buffer_;
  mav_net::IPEndPoint recv_from_;
  bool send_blocked_ = false;
  mav_base::circular_deque<PendingPacket> pending_;
  mav_net::IPEndPoint local_;
};

}  // namespace vexa

#endif  // VEXA_PING_ICMP_PACKET_SOCKET_H_
