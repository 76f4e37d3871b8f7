// ResettableDatagramSocket: the current datagram socket of an endpoint that
// keeps itself usable, shared by the engine's UDP channel and the ping
// tool's ICMP socket. It makes the socket from a factory, listens on the
// local endpoint and sizes its buffers; sends once more at once after a
// transient error; and tells its owner when a hard error calls for a new
// socket, at most once every 4 seconds on the tick clock. The owner keeps
// its read loop and its send queue.
//
// Lives on its owner's sequence, the thread whose IO pump watches the
// socket; no locks. The tick clock outlives it.
#ifndef MAVEL_BASE_SOCKET_RESETTABLE_DATAGRAM_SOCKET_H_
#define MAVEL_BASE_SOCKET_RESETTABLE_DATAGRAM_SOCKET_H_

#include <stdint.h>

#include <memory>
#include <utility>

#include "base/functional/callback.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/base/net_errors.h"
#include "net/socket/completion_once_callback.h"

namespace mavel {

// The datagram socket an endpoint drives; the calls are those of the
// socket layer's server sockets, so that tests can script them.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  virtual int Listen(const mav_net::IPEndPoint& address) = 0;
  virtual int RecvFrom(mav_net::IOBuffer* buf,
                       int buf_len,
                       mav_net::IPEndPoint* address,
                       mav_net::CompletionOnceCallback callback) = 0;
  virtual int SendTo(mav_net::IOBuffer* buf,
                     int buf_len,
                     const mav_net::IPEndPoint& address,
                     mav_net::CompletionOnceCallback callback) = 0;
  virtual int SetReceiveBufferSize(int32_t size) = 0;
  virtual int SetSendBufferSize(int32_t size) = 0;
  // Sockets that cannot tell their bound address need not.
  virtual int GetLocalAddress(mav_net::IPEndPoint* address) const {
    return mav_net::ERR_NOT_IMPLEMENTED;
  }
};

// A DatagramSocket over one of the socket layer's server sockets.
template <typename Socket>
class ServerDatagramSocket : public DatagramSocket {
 public:
  int Listen(const mav_net::IPEndPoint& address) override {
    socket_.UseNonBlockingIO();
    return socket_.Listen(address);
  }
  int RecvFrom(mav_net::IOBuffer* buf,
               int buf_len,
               mav_net::IPEndPoint* address,
               mav_net::CompletionOnceCallback callback) override {
    return socket_.RecvFrom(buf, buf_len, address, std::move(callback));
  }
  int SendTo(mav_net::IOBuffer* buf,
             int buf_len,
             const mav_net::IPEndPoint& address,
             mav_net::CompletionOnceCallback callback) override {
    return socket_.SendTo(buf, buf_len, address, std::move(callback));
  }
  int SetReceiveBufferSize(int32_t size) override {
    return socket_.SetReceiveBufferSize(size);
  }
  int SetSendBufferSize(int32_t size) override {
    return socket_.SetSendBufferSize(size);
  }
  int GetLocalAddress(mav_net::IPEndPoint* address) const override {
    if constexpr (requires { socket_.GetLocalAddress(address); })
      return socket_.GetLocalAddress(address);
    else
      return DatagramSocket::GetLocalAddress(address);
  }

 private:
  Socket socket_;
};

class ResettableDatagramSocket {
 public:
  using Factory =
      mav_base::RepeatingCallback<std::unique_ptr<DatagramSocket>()>;

  // The least time between two sockets made for errors.
  static constexpr int64_t kMinResetIntervalUs = 4000000;

  // A null `clock` reads the system's monotonic clock.
  ResettableDatagramSocket(Factory factory, const mav_base::TickClock* clock);
  ResettableDatagramSocket(const ResettableDatagramSocket&) = delete;
  ResettableDatagramSocket& operator=(const ResettableDatagramSocket&) = delete;
  ~ResettableDatagramSocket();

  // Errors after which the same send is tried once more, and for which a
  // read loop keeps going.
  static bool IsTransientError(int result);

  // Replaces the socket with a fresh one listening on `local` and sizes its
  // buffers (a refused size is logged only). The listen result, ERR_FAILED
  // when the factory made none; a socket that failed to listen stays until
  // the owner drops it.
  int Open(const mav_net::IPEndPoint& local,
           int receive_buffer_size,
           int send_buffer_size);
  // Whether a read or send that ended with `result` calls for a new socket
  // now: a hard error, and the last socket made over 4 s ago.
  bool IsResetDue(int result) const;
  // SendTo on the socket, once more at once after a transient error.
  int SendTo(mav_net::IOBuffer* buf,
             int buf_len,
             const mav_net::IPEndPoint& address,
             const mav_net::CompletionRepeatingCallback& callback);

  DatagramSocket* get() const { return socket_.get(); }
  DatagramSocket* operator->() const { return socket_.get(); }
  explicit operator bool() const { return socket_ != nullptr; }
  void reset() { socket_.reset(); }

 private:
  mav_base::TimeTicks Now() const;

  const Factory factory_;
  const mav_base::TickClock* const clock_;
  std::unique_ptr<DatagramSocket> socket_;
  mav_base::TimeTicks last_reset_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_SOCKET_RESETTABLE_DATAGRAM_SOCKET_H_
