#include "mavel_base/socket/resettable_datagram_socket.h"

#include "base/logging.h"

namespace mavel {

ResettableDatagramSocket::ResettableDatagramSocket(
    Factory factory,
    const mav_base::TickClock* clock)
    : factory_(std::move(factory)), clock_(clock) {}

ResettableDatagramSocket::~ResettableDatagramSocket() = default;

// static
bool ResettableDatagramSocket::IsTransientError(int result) {
  switch (result) {
    case mav_net::ERR_ADDRESS_UNREACHABLE:
    case mav_net::ERR_ADDRESS_INVALID:
    case mav_net::ERR_INTERNET_DISCONNECTED:
    case mav_net::ERR_CONNECTION_RESET:
    case mav_net::ERR_OUT_OF_MEMORY:
    case mav_net::ERR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

mav_base::TimeTicks ResettableDatagramSocket::Now() const {
  return clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
}

int ResettableDatagramSocket::Open(const mav_net::IPEndPoint& local,
                                   int receive_buffer_size,
                                   int send_buffer_size) {
  last_reset_ = Now();
  socket_ = factory_.Run();
  const int rv = socket_ ? socket_->Listen(local) : mav_net::ERR_FAILED;
  if (rv != mav_net::OK) {
    LOG(ERROR) << "socket listen failed " << mav_net::ErrorToString(rv);
    return rv;
  }
  if (socket_->SetReceiveBufferSize(receive_buffer_size) != mav_net::OK) {
    LOG(WARNING) << "Failed to set socket receive buffer size to "
                 << receive_buffer_size;
  }
  if (socket_->SetSendBufferSize(send_buffer_size) != mav_net::OK) {
    LOG(WARNING) << "Failed to set socket send buffer size to "
                 << send_buffer_size;
  }
  return rv;
}

bool ResettableDatagramSocket::IsResetDue(int result) const {
  if (result >= mav_net::ERR_IO_PENDING)
    return false;
  if ((Now() - last_reset_).InMicroseconds() <= kMinResetIntervalUs)
    return false;
  LOG(WARNING) << "socket error:" << mav_net::ErrorToString(result)
               << ",reset socket now!";
  return true;
}

int ResettableDatagramSocket::SendTo(
    mav_net::IOBuffer* buf,
    int buf_len,
    const mav_net::IPEndPoint& address,
    const mav_net::CompletionRepeatingCallback& callback) {
  int rv = socket_->SendTo(buf, buf_len, address, callback);
  if (IsTransientError(rv))
    rv = socket_->SendTo(buf, buf_len, address, callback);
  return rv;
}

}  // namespace mavel
